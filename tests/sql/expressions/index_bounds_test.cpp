// An index may only make a query faster: comparisons whose bound an integer
// column cannot hold as it is (a fraction, a value beyond the column's
// range, a text, a NULL from the enclosing row) select the same rows from
// a table with indexes as from the same rows without any.
#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <vector>

#include "tests/support/sql_query_test.h"

namespace roz::testing {
namespace index_bounds_test {

constexpr const char* kColumns[] = {"I", "S", "L", "W"};

class IndexBoundsTest : public SqlQueryTest {
 protected:
  void SetUp() override {
    SqlQueryTest::SetUp();
    // PLAIN has no index; INDEXED the same rows under an ascending and a
    // descending index per column. WORD holds no negative numbers.
    std::string rows = "start transaction;";
    for (int round = 0; round < 3; ++round) {
      for (int v = -40; v <= 40; ++v) {
        const std::string n = std::to_string(v);
        rows += "insert into PLAIN values (" + n + ", " + n + ", " + n + ", " + std::to_string(v + 40) + ");";
      }
    }
    Run("create table PLAIN (I integer, S smallint, L largeint, W word)");
    Run(rows + "insert into PLAIN values (NULL, NULL, NULL, NULL); commit");
    Run("select * into INDEXED from PLAIN");
    Run("create index XI on INDEXED (I); create index XS on INDEXED (S desc); create index XL on INDEXED (L);"
        "create index XW on INDEXED (W desc)");
  }

  // The rows of a query, each its fields as text joined by blanks, or the
  // error it raised.
  std::vector<std::string> Answer(const std::string& sql) {
    query_->Close();
    query_->SQL().SetText(sql);
    try {
      query_->Open();
    } catch (const std::exception& error) {
      return {std::string("error ") + error.what()};
    }
    std::vector<std::string> rows;
    for (query_->MoveFirst(); !query_->Eof(); query_->MoveNext()) {
      std::string& row = rows.emplace_back();
      for (int32_t i = 0; i < query_->FieldCount(); ++i) {
        const platform::Field& field = query_->Fields(i);
        row += (i > 0 ? " " : "") + (field.IsNull() ? std::string("NULL") : field.AsString());
      }
    }
    query_->Close();
    return rows;
  }

  // The query on both tables, "%T" standing for the table.
  void ExpectSameAnswer(const std::string& query) {
    const auto on = [&](const std::string& table) {
      std::string text = query;
      for (size_t at = text.find("%T"); at != std::string::npos; at = text.find("%T", at)) text.replace(at, 2, table);
      return text;
    };
    EXPECT_EQ(Answer(on("INDEXED")), Answer(on("PLAIN"))) << query;
  }
};

// A negative constant is an expression, never an index bound: the enclosing
// row's values below bring negative bounds to the index.
TEST_F(IndexBoundsTest, ConstantBoundsOfEveryKind) {
  const char* const bounds[] = {"13.25", "12.5",         "0.5",    "13.0",       "1e20", "100000", "70000",
                                "4294967296.5", "9.3e18", "5000000000", "'13'", "'13.5'", "NULL"};
  for (const char* column : kColumns) {
    const std::string c = column;
    for (const std::string op : {"<", "<=", ">", ">=", "="}) {
      for (const char* bound : bounds) {
        ExpectSameAnswer("select count(*) as c from %T where " + c + " " + op + " " + bound);
      }
    }
    ExpectSameAnswer("select count(*) as c from %T where " + c + " between 12.5 and 20.5");
    ExpectSameAnswer("select count(*) as c from %T where " + c + " > 3.5 and " + c + " < 7.5");
    ExpectSameAnswer("select count(*) as c from %T where " + c + " >= 3.5 and " + c + " <= 3.7");
    ExpectSameAnswer("select count(*) as c from %T where 13.25 > " + c);
  }
}

// A bound from the enclosing row reaches the index as it is, negative
// numbers and NULL included.
TEST_F(IndexBoundsTest, BoundsFromTheEnclosingRow) {
  Run("create table BV (V float)");
  for (const char* v : {"13.25", "-12.5", "-13.75", "-0.5", "-13", "1e20", "-1e20", "-70000", "-5000000000", "NULL"}) {
    Run(std::string("insert into BV values (") + v + ")");
  }
  for (const char* column : kColumns) {
    const std::string c = column;
    for (const std::string op : {"<", "<=", ">", ">=", "="}) {
      ExpectSameAnswer("select BV.V, (select count(*) from %T where %T." + c + " " + op + " BV.V) as c from BV");
    }
    // The value on the left turns the operator.
    for (const std::string op : {"<", ">="}) {
      ExpectSameAnswer("select BV.V, (select count(*) from %T where BV.V " + op + " %T." + c + ") as c from BV");
    }
  }
}

}  // namespace index_bounds_test
}  // namespace roz::testing
