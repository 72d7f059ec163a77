// Which markers a statement stores into which columns, and which texts
// change the structure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/data/statement_scan.h"

namespace app::statement_scan_test {

// Flattens what the scan finds into short strings, so one comparison covers a whole statement. A
// stored parameter becomes Table.Column=Param, or Table.#N=Param when its Position is zero or
// more, as for an insert without a column list. The lists are compared element by element, so
// order counts too. The structure cases need no such form and test the bool from ChangesStructure
// directly.
std::vector<std::string> Stored(const std::string& sql) {
  std::vector<std::string> out;
  for (const StoredParam& p : FindStoredParams(sql)) {
    out.push_back(p.Table + "." + (p.Position >= 0 ? "#" + std::to_string(p.Position) : p.Column) + "=" + p.Param);
  }
  return out;
}

TEST(StatementScanTest, MarkersStoredIntoColumns) {
  struct Case {
    const char* Sql;
    std::vector<std::string> Expected;
  };
  // A marker counts only when it is the whole value: upper(:y), :x || '-' and (:x) give nothing,
  // nor do markers in conditions, literals or comments. Skipped values still take a place: in
  // select :x, f(:y, 1), :z the comma inside f splits nothing, so :z is #2.
  const std::vector<Case> cases = {
      {"insert into T(a,b,c) values(:x, 1, :y)", {"T.a=x", "T.c=y"}},
      {"INSERT INTO T (a, b) VALUES (:x, upper(:y))", {"T.a=x"}},
      {"insert into T values(:x,:y)", {"T.#0=x", "T.#1=y"}},
      {"insert into T(a,b,c) select :x,b,:y from U where c=:z", {"T.a=x", "T.c=y"}},
      {"insert into T select :x, f(:y, 1), :z from U", {"T.#0=x", "T.#2=z"}},
      {"insert into T(a) select distinct :x from U", {"T.a=x"}},
      {"insert into T(a,b) select (select :x from V), :y", {"T.b=y"}},
      {"update T set a=:x, b = :y where c=:z", {"T.a=x", "T.b=y"}},
      {"update T set a=:x || '-' where c=:z", {}},
      {"update T set a=(:x), b=:y", {"T.b=y"}},
      {"delete from T where a=:x", {}},
      {"select * from T where a=:x", {}},
      {"insert into T(a) values('x,:y'); update U set b=:z", {"U.b=z"}},
      {"-- insert into T(a) values(:x)\nupdate U set b=:z", {"U.b=z"}},
      {"insert into [my table](a) values(:x)", {"my table.a=x"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Stored(c.Sql), c.Expected) << c.Sql;
}

TEST(StatementScanTest, StructureStatements) {
  for (const char* sql : {"create table t (a integer)", " ALTER TABLE t add (b integer)", "drop table t",
                          "create index i on t (a)", "select * into t2 from t where 1=2",
                          "insert into t(a) values(1); drop table u", "rename table t to u"}) {
    EXPECT_TRUE(ChangesStructure(sql)) << sql;
  }
  // A structure word inside a literal, or a subselect in a condition, must not count.
  for (const char* sql : {"select * from t", "insert into t(a) values(1)", "update t set a=1",
                          "select 'create' from t", "delete from t where a in (select a from u)"}) {
    EXPECT_FALSE(ChangesStructure(sql)) << sql;
  }
}

}  // namespace app::statement_scan_test
