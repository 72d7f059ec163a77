// Joins through SQL text against a nested loop over the same rows, and the
// join operator's own checks with key lists built in code.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/sql/operators/join_operator.h"
#include "tests/support/sql_database_test.h"

namespace roz::testing {
namespace join_operator_test {

// Columns of the random tables: ID (unique), K, K2, S.
constexpr size_t kId = 0;
constexpr size_t kK = 1;
constexpr size_t kK2 = 2;
constexpr size_t kS = 3;

bool Eq(const CellValue& a, const CellValue& b) { return a && b && std::stoi(*a) == std::stoi(*b); }
bool Lt(const CellValue& a, const CellValue& b) { return a && b && std::stoi(*a) < std::stoi(*b); }
bool SameText(const CellValue& a, const CellValue& b) { return a && b && *a == *b; }

using Match = std::function<bool(const CellRow&, const CellRow&)>;

// An ON condition and the same test written out for the nested loop.
struct JoinCondition {
  std::string On;
  Match Test;
};

enum class Kind { Inner, Left, Right, Full };

// What a nested loop gives: the two IDs of every pair, and padded rows.
Rows NestedLoop(const std::vector<CellRow>& left, const std::vector<CellRow>& right, Kind kind, const Match& match) {
  Rows rows;
  std::vector<bool> right_used(right.size(), false);
  for (const CellRow& l : left) {
    bool matched = false;
    for (size_t j = 0; j < right.size(); ++j) {
      if (!match(l, right[j])) continue;
      matched = true;
      right_used[j] = true;
      rows.push_back({*l[kId], *right[j][kId]});
    }
    if (!matched && (kind == Kind::Left || kind == Kind::Full)) rows.push_back({*l[kId], "NULL"});
  }
  if (kind == Kind::Right || kind == Kind::Full) {
    for (size_t j = 0; j < right.size(); ++j) {
      if (!right_used[j]) rows.push_back({"NULL", *right[j][kId]});
    }
  }
  return rows;
}

class JoinTest : public SqlDatabaseTest {
 protected:
  // A table of 0 to 30 rows (or exactly count): unique IDs, few distinct
  // keys, NULLs and duplicates.
  std::vector<CellRow> RandomTable(const std::string& name, RandomValues& random, int32_t count = -1) {
    if (count < 0) count = random.Count(30);
    std::vector<CellRow> rows;
    for (int32_t i = 1; i <= count; ++i) {
      rows.push_back({std::to_string(i), random.Key(4, 5), random.Key(3, 4), random.Word(6)});
    }
    MakeTable(name, {{"ID", "INTEGER"}, {"K", "INTEGER"}, {"K2", "INTEGER"}, {"S", "STRING", 5}}, rows);
    return rows;
  }

  // The outer table's indexes led by K, for the outer walks.
  static const std::vector<std::string>& OuterLayouts() {
    static const std::vector<std::string> layouts = {"index XL on %s (K)", "index XL on %s (K desc)",
                                                     "index XL on %s (K, K2)"};
    return layouts;
  }

  // Random tables <prefix>L<tag> (0 rows where `empty`) with the index of
  // the layout, and <prefix>R<tag> with one on K.
  struct OuterPair {
    std::string LeftName;
    std::string RightName;
    std::vector<CellRow> Left;
    std::vector<CellRow> Right;
  };
  OuterPair MakeOuterPair(const std::string& prefix, const std::string& tag, const std::string& layout,
                          RandomValues& random, bool empty) {
    OuterPair pair{prefix + "L" + tag, prefix + "R" + tag, {}, {}};
    database_->StartTransaction();
    pair.Left = RandomTable(pair.LeftName, random, empty ? 0 : -1);
    pair.Right = RandomTable(pair.RightName, random);
    database_->Commit();
    const size_t at = layout.find("%s");
    EXPECT_EQ(Exec("create " + layout.substr(0, at) + pair.LeftName + layout.substr(at + 2)), "ok 0");
    EXPECT_EQ(Exec("create index XR on " + pair.RightName + " (K)"), "ok 0");
    return pair;
  }
};

// The ON conditions of the outer walks: a range of the inner index per
// outer row, and a key pair.
std::vector<JoinCondition> OuterWalkConditions() {
  const auto num = [](const CellValue& v) { return std::stoi(*v); };
  return {
      {"R.K = L.K + 1",
       [num](const CellRow& l, const CellRow& r) { return l[kK] && r[kK] && num(r[kK]) == num(l[kK]) + 1; }},
      {"R.K = L.K", [](const CellRow& l, const CellRow& r) { return Eq(l[kK], r[kK]); }},
  };
}

const char* KindText(Kind kind) {
  switch (kind) {
    case Kind::Inner: return "join";
    case Kind::Left: return "left join";
    case Kind::Right: return "right join";
    case Kind::Full: return "full join";
  }
  return "";
}

TEST_F(JoinTest, EveryKindMatchesANestedLoop) {
  const std::vector<JoinCondition> conditions = {
      {"L.K = R.K", [](const CellRow& l, const CellRow& r) { return Eq(l[kK], r[kK]); }},
      // A remaining condition over both sides: one key group holds rows that
      // fail it for one outer row and pass it for the next.
      {"L.K = R.K and L.K2 < R.K2",
       [](const CellRow& l, const CellRow& r) { return Eq(l[kK], r[kK]) && Lt(l[kK2], r[kK2]); }},
      {"R.K = L.K and L.K2 + 1 > R.K2",
       [](const CellRow& l, const CellRow& r) {
         return Eq(l[kK], r[kK]) && l[kK2] && r[kK2] && std::stoi(*l[kK2]) + 1 > std::stoi(*r[kK2]);
       }},
      // Two pairs, one of them text compared with its case.
      {"L.K = R.K and L.S = R.S",
       [](const CellRow& l, const CellRow& r) { return Eq(l[kK], r[kK]) && SameText(l[kS], r[kS]); }},
      {"L.K2 = R.K and R.K2 = L.K",
       [](const CellRow& l, const CellRow& r) { return Eq(l[kK2], r[kK]) && Eq(r[kK2], l[kK]); }},
      // No pair: a nested loop inside the operator too.
      {"L.K2 < R.K2", [](const CellRow& l, const CellRow& r) { return Lt(l[kK2], r[kK2]); }},
  };
  for (uint32_t seed = 0; seed < 14; ++seed) {
    RandomValues random(seed * 7919 + 1);
    const std::string l_name = "L" + std::to_string(seed);
    const std::string r_name = "R" + std::to_string(seed);
    // Empty inputs on either side and on both come first.
    const std::vector<CellRow> left = RandomTable(l_name, random, seed == 0 || seed == 2 ? 0 : -1);
    const std::vector<CellRow> right = RandomTable(r_name, random, seed == 1 || seed == 2 ? 0 : -1);
    for (const JoinCondition& condition : conditions) {
      for (const Kind kind : {Kind::Inner, Kind::Left, Kind::Right, Kind::Full}) {
        const std::string sql = "select L.ID, R.ID from " + l_name + " L " + KindText(kind) + " " + r_name +
                                " R on " + condition.On;
        SCOPED_TRACE(sql);
        EXPECT_EQ(Sorted(Run(sql)), Sorted(NestedLoop(left, right, kind, condition.Test)));
      }
    }
    const auto key = [](const CellRow& l, const CellRow& r) { return Eq(l[kK], r[kK]); };
    const std::string from = " from " + l_name + " L, " + r_name + " R";
    EXPECT_EQ(Sorted(Run("select L.ID, R.ID" + from)),
              Sorted(NestedLoop(left, right, Kind::Inner, [](const CellRow&, const CellRow&) { return true; })));
    EXPECT_EQ(Sorted(Run("select L.ID, R.ID from " + l_name + " L cross join " + r_name + " R")),
              Sorted(Run("select L.ID, R.ID" + from)));
    EXPECT_EQ(Sorted(Run("select L.ID, R.ID" + from + " where L.K = R.K and L.K2 > 1 and R.K2 <> 2")),
              Sorted(NestedLoop(left, right, Kind::Inner, [](const CellRow& l, const CellRow& r) {
                return Eq(l[kK], r[kK]) && l[kK2] && std::stoi(*l[kK2]) > 1 && r[kK2] && *r[kK2] != "2";
              })));
    EXPECT_EQ(Sorted(Run("select L.ID, R.ID from " + l_name + " L join " + r_name + " R using (K)")),
              Sorted(NestedLoop(left, right, Kind::Inner, key)));
    EXPECT_EQ(Sorted(Run("select L.ID, R.ID from " + l_name + " L left join " + r_name + " R using (K, K2)")),
              Sorted(NestedLoop(left, right, Kind::Left, [](const CellRow& l, const CellRow& r) {
                return Eq(l[kK], r[kK]) && Eq(l[kK2], r[kK2]);
              })));
    // A derived table as an input, and a join nested in another.
    EXPECT_EQ(Sorted(Run("select L.ID, D.ID from " + l_name + " L join (select ID, K from " + r_name +
                         " where K2 is not null) D on L.K = D.K")),
              Sorted(NestedLoop(left, right, Kind::Inner,
                                [](const CellRow& l, const CellRow& r) { return Eq(l[kK], r[kK]) && r[kK2]; })));
  }
}

TEST_F(JoinTest, AnOuterJoinOverAnInnerJoinKeepsTheWhereEqualityAbove) {
  for (uint32_t seed = 0; seed < 6; ++seed) {
    RandomValues random(seed + 100);
    const std::string n = std::to_string(seed);
    const std::vector<CellRow> p = RandomTable("P" + n, random);
    const std::vector<CellRow> q = RandomTable("Q" + n, random);
    const std::vector<CellRow> r = RandomTable("RR" + n, random);
    // p left join (q join r on q.ID = r.K) on p.K = q.K where q.K2 = r.K2
    Rows expected;
    for (const CellRow& pr : p) {
      bool matched = false;
      for (const CellRow& qr : q) {
        for (const CellRow& rr : r) {
          if (!Eq(qr[kId], rr[kK]) || !Eq(pr[kK], qr[kK])) continue;
          matched = true;
          if (Eq(qr[kK2], rr[kK2])) expected.push_back({*pr[kId], *qr[kId], *rr[kId]});
        }
      }
      // A padded row has NULL on both sides of the equality: never kept.
      (void)matched;
    }
    const std::string sql = "select P.ID, Q.ID, R.ID from P" + n + " P left join (Q" + n + " Q join RR" + n +
                            " R on Q.ID = R.K) on P.K = Q.K where Q.K2 = R.K2";
    SCOPED_TRACE(sql);
    EXPECT_EQ(Sorted(Run(sql)), Sorted(expected));
  }
}

TEST_F(JoinTest, DistinctOverJoinsKeepsRowsThatDifferInHiddenColumns) {
  for (uint32_t seed = 0; seed < 6; ++seed) {
    RandomValues random(seed + 200);
    const std::string n = std::to_string(seed);
    const std::vector<CellRow> left = RandomTable("DL" + n, random);
    const std::vector<CellRow> right = RandomTable("DR" + n, random);
    std::set<std::vector<std::string>> expected;
    for (const CellRow& l : left) {
      bool matched = false;
      for (const CellRow& r : right) {
        if (Eq(l[kK], r[kK]) && Lt(l[kK2], r[kK2])) {
          matched = true;
          expected.insert({Text(l[kK]), Text(r[kK2])});
        }
      }
      if (!matched) expected.insert({Text(l[kK]), "NULL"});
    }
    const std::string sql = "select distinct L.K, R.K2 from DL" + n + " L left join DR" + n +
                            " R on L.K = R.K and L.K2 < R.K2";
    SCOPED_TRACE(sql);
    EXPECT_EQ(Sorted(Run(sql)), Rows(expected.begin(), expected.end()));

    std::set<std::vector<std::string>> inner;
    for (const CellRow& l : left) {
      for (const CellRow& r : right) {
        if (Eq(l[kK], r[kK])) inner.insert({Text(l[kK]), Text(r[kS])});
      }
    }
    const Rows ordered =
        Run("select distinct L.K, R.S from DL" + n + " L join DR" + n + " R on L.K = R.K order by L.K");
    EXPECT_EQ(Sorted(ordered), Rows(inner.begin(), inner.end()));
    for (size_t i = 1; i < ordered.size(); ++i) EXPECT_LE(std::stoi(ordered[i - 1][0]), std::stoi(ordered[i][0]));
  }
}

TEST_F(JoinTest, NaturalJoinsPairSameNamedColumns) {
  for (uint32_t seed = 0; seed < 6; ++seed) {
    RandomValues random(seed + 300);
    const std::string n = std::to_string(seed);
    std::vector<CellRow> a;
    std::vector<CellRow> b;
    std::vector<CellRow> c;
    for (int32_t i = 1, count = random.Count(12); i <= count; ++i) a.push_back({random.Key(4, 5), std::to_string(i)});
    for (int32_t i = 1, count = random.Count(12); i <= count; ++i) b.push_back({std::to_string(i), random.Key(4, 5)});
    for (int32_t i = 1, count = random.Count(5); i <= count; ++i) c.push_back({std::to_string(i)});
    MakeTable("NA" + n, {{"K", "INTEGER"}, {"A", "INTEGER"}}, a);
    MakeTable("NB" + n, {{"B", "INTEGER"}, {"K", "INTEGER"}}, b);
    MakeTable("NC" + n, {{"C", "INTEGER"}}, c);
    Rows pairs;
    Rows padded;
    Rows product;
    for (const CellRow& x : a) {
      bool matched = false;
      for (const CellRow& y : b) {
        if (!Eq(x[0], y[1])) continue;
        matched = true;
        pairs.push_back({*x[1], *y[0], Text(x[0]), Text(y[1])});
      }
      if (!matched) padded.push_back({*x[1], "NULL", Text(x[0]), "NULL"});
      for (const CellRow& z : c) product.push_back({*x[1], *z[0]});
    }
    SCOPED_TRACE(n);
    EXPECT_EQ(Sorted(Run("select A, B, NA" + n + ".K, NB" + n + ".K from NA" + n + " natural join NB" + n)),
              Sorted(pairs));
    Rows left = pairs;
    left.insert(left.end(), padded.begin(), padded.end());
    EXPECT_EQ(Sorted(Run("select A, B, NA" + n + ".K, NB" + n + ".K from NA" + n + " natural left join NB" + n)),
              Sorted(left));
    // Both key columns are shown.
    EXPECT_EQ(RunNames("select * from NA" + n + " natural join NB" + n).size(), 4u);
    EXPECT_EQ(Sorted(Run("select A, C from NA" + n + " natural join NC" + n)), Sorted(product));
  }
}

// Searches the inner table wherever the inputs allow it while it lives.
struct SearchWheneverPossible {
  SearchWheneverPossible() { TABSAOJoin::SetDefaultIndexJoinChoice(TIndexJoinChoice::WhenSearchable); }
  ~SearchWheneverPossible() { TABSAOJoin::SetDefaultIndexJoinChoice(TIndexJoinChoice::ByCost); }
  SearchWheneverPossible(const SearchWheneverPossible&) = delete;
  SearchWheneverPossible& operator=(const SearchWheneverPossible&) = delete;
};

// The same joins where a table has an index led by the join column
// (ascending, led by the key and another column, or unique), searched per
// outer row whenever the inputs allow it: NULL keys, duplicate keys and
// outer rows without a match must come out as the merge gives them. A
// descending index alone leaves the merge.
TEST_F(JoinTest, JoinsThatSearchAnIndexedTableMatchANestedLoop) {
  const SearchWheneverPossible search;
  const std::vector<JoinCondition> conditions = {
      {"L.K = R.K", [](const CellRow& l, const CellRow& r) { return Eq(l[kK], r[kK]); }},
      {"L.K = R.K and L.K2 < R.K2",
       [](const CellRow& l, const CellRow& r) { return Eq(l[kK], r[kK]) && Lt(l[kK2], r[kK2]); }},
      // For the inner join the second conjunct is the searched table's own
      // condition, tested together with the key range.
      {"R.K = L.K and R.K2 = 2",
       [](const CellRow& l, const CellRow& r) { return Eq(l[kK], r[kK]) && r[kK2] && *r[kK2] == "2"; }},
      {"L.K = R.ID", [](const CellRow& l, const CellRow& r) { return Eq(l[kK], r[kId]); }},
  };
  struct Layout {
    std::string Left;   // index on L, or empty
    std::string Right;  // on R
  };
  const std::vector<Layout> layouts = {
      {"", "index XR on %s (K)"},         {"", "index XR on %s (K desc)"},
      {"index XL on %s (K)", "index XR on %s (K, K2)"}, {"", "unique index XR on %s (ID)"},
      {"index XL on %s (K)", ""},
  };
  const auto create = [this](const std::string& form, const std::string& table) {
    if (form.empty()) return;
    const size_t at = form.find("%s");
    ASSERT_EQ(Exec("create " + form.substr(0, at) + table + form.substr(at + 2)), "ok 0");
  };
  for (uint32_t seed = 0; seed < 6; ++seed) {
    for (size_t l = 0; l < layouts.size(); ++l) {
      RandomValues random(seed * 104729 + static_cast<uint32_t>(l) + 3);
      const std::string tag = std::to_string(seed) + "_" + std::to_string(l);
      const std::string l_name = "IL" + tag;
      const std::string r_name = "IR" + tag;
      // One transaction: a commit per row would wait for the disk each time.
      database_->StartTransaction();
      const std::vector<CellRow> left = RandomTable(l_name, random, seed == 0 ? 0 : -1);
      const std::vector<CellRow> right = RandomTable(r_name, random, seed == 1 ? 0 : -1);
      database_->Commit();
      create(layouts[l].Left, l_name);
      create(layouts[l].Right, r_name);
      for (const JoinCondition& condition : conditions) {
        for (const Kind kind : {Kind::Inner, Kind::Left, Kind::Right, Kind::Full}) {
          const std::string sql = "select L.ID, R.ID from " + l_name + " L " + KindText(kind) + " " + r_name +
                                  " R on " + condition.On;
          SCOPED_TRACE(sql);
          EXPECT_EQ(Sorted(Run(sql)), Sorted(NestedLoop(left, right, kind, condition.Test)));
        }
      }
      const auto key = [](const CellRow& a, const CellRow& b) { return Eq(a[kK], b[kK]); };
      const std::string sql = "select L.ID, R.ID from " + r_name + " R, " + l_name + " L where L.K = R.K";
      SCOPED_TRACE(sql);
      EXPECT_EQ(Sorted(Run(sql)), Sorted(NestedLoop(left, right, Kind::Inner, key)));
    }
  }
}

// Joins on an expression or a range of the other table's row, where the
// table with the compared column has an index led by it (ascending,
// descending, led by it and another column) or none: whether it reads
// ranges of that index per row or every row, the pairs are those of a
// nested loop, NULLs and duplicates included.
TEST_F(JoinTest, JoinsOnARangeOfTheOtherRowMatchANestedLoop) {
  const SearchWheneverPossible search;
  const auto num = [](const CellValue& v) { return std::stoi(*v); };
  const std::vector<JoinCondition> conditions = {
      {"R.K = L.K + 1",
       [&](const CellRow& l, const CellRow& r) { return l[kK] && r[kK] && num(r[kK]) == num(l[kK]) + 1; }},
      {"R.K between L.K and L.K + 1",
       [&](const CellRow& l, const CellRow& r) {
         return l[kK] && r[kK] && num(r[kK]) >= num(l[kK]) && num(r[kK]) <= num(l[kK]) + 1;
       }},
      {"R.K >= L.K2 and R.K < L.K and R.K2 <> 1",
       [&](const CellRow& l, const CellRow& r) {
         return l[kK] && l[kK2] && r[kK] && r[kK2] && num(r[kK]) >= num(l[kK2]) && num(r[kK]) < num(l[kK]) &&
                num(r[kK2]) != 1;
       }},
      {"L.K * 2 > R.K + 1 and L.ID = L.ID",
       [&](const CellRow& l, const CellRow& r) { return l[kK] && r[kK] && num(l[kK]) * 2 > num(r[kK]) + 1; }},
      {"R.K = L.K * 2 - 3",
       [&](const CellRow& l, const CellRow& r) { return l[kK] && r[kK] && num(r[kK]) == num(l[kK]) * 2 - 3; }},
  };
  const std::vector<std::string> layouts = {"", "index XR on %s (K)", "index XR on %s (K desc)",
                                            "index XR on %s (K, K2)"};
  for (uint32_t seed = 0; seed < 5; ++seed) {
    for (size_t l = 0; l < layouts.size(); ++l) {
      RandomValues random(seed * 7919 + static_cast<uint32_t>(l) + 11);
      const std::string tag = std::to_string(seed) + "_" + std::to_string(l);
      const std::string l_name = "RL" + tag;
      const std::string r_name = "RR" + tag;
      database_->StartTransaction();
      const std::vector<CellRow> left = RandomTable(l_name, random, seed == 0 ? 0 : -1);
      const std::vector<CellRow> right = RandomTable(r_name, random, seed == 1 ? 0 : -1);
      database_->Commit();
      if (!layouts[l].empty()) {
        const size_t at = layouts[l].find("%s");
        ASSERT_EQ(Exec("create " + layouts[l].substr(0, at) + r_name + layouts[l].substr(at + 2)), "ok 0");
      }
      for (const JoinCondition& condition : conditions) {
        for (const Kind kind : {Kind::Inner, Kind::Left}) {
          const std::string sql = "select L.ID, R.ID from " + l_name + " L " + KindText(kind) + " " + r_name +
                                  " R on " + condition.On;
          SCOPED_TRACE(sql);
          EXPECT_EQ(Sorted(Run(sql)), Sorted(NestedLoop(left, right, kind, condition.Test)));
        }
        const std::string sql = "select L.ID, R.ID from " + r_name + " R, " + l_name + " L where " + condition.On;
        SCOPED_TRACE(sql);
        EXPECT_EQ(Sorted(Run(sql)), Sorted(NestedLoop(left, right, Kind::Inner, condition.Test)));
      }
    }
  }
}

// The join of the plan a text ran last, found under the root; nil
// without one.
const TABSAOJoin* FindJoin(const TABSAO* op) {
  if (op == nullptr) return nullptr;
  if (const auto* join = dynamic_cast<const TABSAOJoin*>(op)) return join;
  const TABSAOJoin* left = FindJoin(op->Left.get());
  return left != nullptr ? left : FindJoin(op->Right.get());
}

// The outer table of a search (index or range walk) under a WHERE on a
// column an index of it leads with (ascending, descending, or with
// another column after it): where one range of that index answers the
// WHERE alone (equalities, open and closed ranges, an empty one), the join
// may walk that range itself; where none does, the table's cursor reads.
// Either way the pairs are those of a nested loop, NULL keys and duplicate
// keys included.
TEST_F(JoinTest, AnOuterTableReadAlongItsRangeMatchesANestedLoop) {
  const SearchWheneverPossible search;
  const auto num = [](const CellValue& v) { return std::stoi(*v); };
  struct Filter {
    std::string Where;
    std::function<bool(const CellRow&)> Test;
    bool Walked;
  };
  const std::vector<Filter> filters = {
      {"L.K <= 2", [&](const CellRow& l) { return l[kK] && num(l[kK]) <= 2; }, true},
      {"L.K between 1 and 3", [&](const CellRow& l) { return l[kK] && num(l[kK]) >= 1 && num(l[kK]) <= 3; }, true},
      {"L.K > 1", [&](const CellRow& l) { return l[kK] && num(l[kK]) > 1; }, true},
      {"L.K = 2", [&](const CellRow& l) { return l[kK] && num(l[kK]) == 2; }, true},
      {"L.K < -5", [](const CellRow&) { return false; }, true},
      {"L.K >= 1 and L.K2 = 1",
       [&](const CellRow& l) { return l[kK] && l[kK2] && num(l[kK]) >= 1 && num(l[kK2]) == 1; }, false},
  };
  const std::vector<JoinCondition> conditions = OuterWalkConditions();
  const std::vector<std::string>& layouts = OuterLayouts();
  // Which input drives depends on the rows: each layout is walked somewhere.
  std::vector<int32_t> walked(layouts.size(), 0);
  for (uint32_t seed = 0; seed < 4; ++seed) {
    for (size_t l = 0; l < layouts.size(); ++l) {
      RandomValues random(seed * 6007 + static_cast<uint32_t>(l) + 5);
      const OuterPair tables =
          MakeOuterPair("O", std::to_string(seed) + "_" + std::to_string(l), layouts[l], random, seed == 0);
      const std::string& l_name = tables.LeftName;
      const std::string& r_name = tables.RightName;
      const std::vector<CellRow>& left = tables.Left;
      const std::vector<CellRow>& right = tables.Right;
      for (const Filter& filter : filters) {
        std::vector<CellRow> passing;
        for (const CellRow& row : left) {
          if (filter.Test(row)) passing.push_back(row);
        }
        for (const JoinCondition& condition : conditions) {
          for (const Kind kind : {Kind::Inner, Kind::Left}) {
            const std::string sql = "select L.ID, R.ID from " + l_name + " L " + KindText(kind) + " " + r_name +
                                    " R on " + condition.On + " where " + filter.Where;
            SCOPED_TRACE(sql);
            EXPECT_EQ(Sorted(Run(sql)), Sorted(NestedLoop(passing, right, kind, condition.Test)));
            auto* command = dynamic_cast<TABSSQLCursorCommand*>(processor_->CurrentCommand());
            const TABSAOJoin* join = command != nullptr ? FindJoin(command->Plan.get()) : nullptr;
            ASSERT_NE(join, nullptr);
            if (join->OuterWalked()) {
              EXPECT_TRUE(filter.Walked);
              ++walked[l];
            }
          }
        }
      }
    }
  }
  for (size_t l = 0; l < layouts.size(); ++l) EXPECT_GT(walked[l], 0) << layouts[l];
}

// The outer table of a search read whole, of which the join reads only the
// column an index of it leads with (ascending, descending, or with another
// column after it; NULL keys included): under a count and an integer sum
// the join may walk that whole index instead of the records; the answers
// are a nested loop's. Where the order shows (the rows themselves, or a
// float sum that rounds by it) the outer rows keep their records' order.
TEST_F(JoinTest, AWholeOuterTableWalkedAlongItsIndexMatchesANestedLoop) {
  const SearchWheneverPossible search;
  const std::vector<JoinCondition> conditions = OuterWalkConditions();
  const std::vector<std::string>& layouts = OuterLayouts();
  std::vector<int32_t> walked(layouts.size(), 0);
  for (uint32_t seed = 0; seed < 4; ++seed) {
    for (size_t l = 0; l < layouts.size(); ++l) {
      RandomValues random(seed * 4099 + static_cast<uint32_t>(l) + 3);
      const OuterPair tables =
          MakeOuterPair("W", std::to_string(seed) + "_" + std::to_string(l), layouts[l], random, seed == 0);
      for (const JoinCondition& condition : conditions) {
        for (const Kind kind : {Kind::Inner, Kind::Left}) {
          const Rows pairs = NestedLoop(tables.Left, tables.Right, kind, condition.Test);
          int64_t matched = 0;
          int64_t id_sum = 0;
          for (const auto& pair : pairs) {
            if (pair[1] == "NULL") continue;
            ++matched;
            id_sum += std::stoll(pair[1]);
          }
          const std::string from =
              " from " + tables.LeftName + " L " + KindText(kind) + " " + tables.RightName + " R on " + condition.On;
          const std::string counts = "select count(*), count(R.ID), sum(R.ID)" + from;
          SCOPED_TRACE(counts);
          const std::string sum = matched == 0 ? "NULL" : std::to_string(id_sum);
          EXPECT_EQ(Run(counts), (Rows{{std::to_string(pairs.size()), std::to_string(matched), sum}}));
          const auto last_join = [&] {
            auto* command = dynamic_cast<TABSSQLCursorCommand*>(processor_->CurrentCommand());
            return command != nullptr ? FindJoin(command->Plan.get()) : nullptr;
          };
          const TABSAOJoin* join = last_join();
          ASSERT_NE(join, nullptr);
          if (join->OuterWalked()) ++walked[l];
          // The range walk gives its outer rows in their records' order, the
          // nested loop's (a key pair's search reads them sorted by key).
          const auto outer_ids = [](const Rows& rows) {
            std::vector<std::string> ids;
            for (const auto& row : rows) ids.push_back(row[0]);
            return ids;
          };
          const std::string rows = "select L.ID, R.ID" + from;
          SCOPED_TRACE(rows);
          if (&condition != &conditions.front()) {
            EXPECT_EQ(Sorted(Run(rows)), Sorted(pairs));
            continue;
          }
          EXPECT_EQ(outer_ids(Run(rows)), outer_ids(pairs));
          Run("select count(*), sum(R.ID * 0.5)" + from);
          join = last_join();
          ASSERT_NE(join, nullptr);
          EXPECT_FALSE(join->OuterWalked());
        }
      }
    }
  }
  for (size_t l = 0; l < layouts.size(); ++l) EXPECT_GT(walked[l], 0) << layouts[l];
}

class JoinOperatorTest : public SqlDatabaseTest {
 protected:
  void SetUp() override {
    SqlDatabaseTest::SetUp();
    CreateTable("big", {{"ID", "INTEGER"}, {"K", "INTEGER"}, {"K2", "INTEGER"}});
    CreateTable("small", {{"ID", "INTEGER"}, {"K", "INTEGER"}});
    Rows big;
    for (int32_t i = 1; i <= 20; ++i) {
      big.push_back({std::to_string(i), i % 4 == 0 ? "NULL" : std::to_string(i % 5), std::to_string(i % 3)});
    }
    Fill("big", big);
    Fill("small", {{"1", "1"}, {"2", "3"}, {"3", "3"}, {"4", "NULL"}, {"5", "7"}});
  }

  static TABSFields Keys(std::vector<TABSFields::Item> items) {
    TABSFields fields;
    fields.Items = std::move(items);
    return fields;
  }

  std::unique_ptr<TABSAOJoin> Join(TABSJoinKind kind, const TABSFields& left, const TABSFields& right,
                                   std::unique_ptr<TABSExpression> condition = nullptr) {
    return std::make_unique<TABSAOJoin>(TableOp("big"), TableOp("small"), kind, false, &left, &right,
                                        std::move(condition));
  }

  // "code: message" of what making the join raises.
  std::string JoinError(const TABSFields& left, const TABSFields& right) {
    try {
      Join(TABSJoinKind::Inner, left, right);
    } catch (const EABSException& error) {
      return std::to_string(error.NativeError()) + ": " + error.Message();
    }
    return "no error";
  }

  static Rows Sorted(Rows rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  // The ID pairs of a run.
  static Rows Ids(TABSAOJoin& join) {
    std::vector<TABSSelectListItem> items = List(Item("ID", "big"), Item("ID", "small"));
    join.SetResultFields(items, false);
    Run(join);
    return Read(join);
  }
};

TEST_F(JoinOperatorTest, KeyListsAreChecked) {
  struct Case {
    TABSFields Left;
    TABSFields Right;
    std::string Expected;  // the start of "code: message"
  };
  const std::vector<Case> cases = {
      {Keys({{"big", "NOPE"}}), Keys({{"small", "K"}}),
       "10331: Invalid field for join operation. Table name = 'big', FieldName = 'NOPE', i = 0, FieldExists = 0"},
      // An unqualified name that both inputs have.
      {Keys({{"", "K"}}), Keys({{"small", "K"}}),
       "10331: Invalid field for join operation. Table name = '', FieldName = 'K', i = 0, FieldExists = 2"},
      {Keys({{"big", "K"}, {"big", "ID"}}), Keys({{"small", "K"}, {"small", "NOPE"}}),
       "10332: Invalid field for join operation. Table name = 'small', FieldName = 'NOPE', i = 1, FieldExists = 0"},
      {Keys({{"big", "K"}}), Keys({{"big", "K2"}}),
       "10334: Both join fields are from the same table. Field1 = 'K', Field2 = 'K2', No1 = 1, No2 = 2."},
      {Keys({{"big", "K"}}), Keys({}), "10330: Error - different lists length. L1 = 1, L2 = 0"},
  };
  for (const Case& c : cases) {
    const std::string error = JoinError(c.Left, c.Right);
    EXPECT_EQ(error.substr(0, c.Expected.size()), c.Expected);
  }
}

TEST_F(JoinOperatorTest, APairWrittenRightToLeftIsTurnedRound) {
  auto join = Join(TABSJoinKind::Inner, Keys({{"small", "K"}}), Keys({{"big", "K"}}));
  ASSERT_EQ(join->KeyCount(), 1);
  EXPECT_EQ(join->Columns[static_cast<size_t>(join->LeftKeys()[0])].Source, join->Left.get());
  EXPECT_EQ(Sorted(Ids(*join)), Sorted(Rows{{"1", "1"}, {"6", "1"}, {"11", "1"}, {"3", "2"}, {"3", "3"},
                                           {"13", "2"}, {"13", "3"}, {"18", "2"}, {"18", "3"}}));
}

TEST_F(JoinOperatorTest, InnerAndFullJoinsLetTheSmallerInputDrive) {
  for (const TABSJoinKind kind : {TABSJoinKind::Inner, TABSJoinKind::Full, TABSJoinKind::Left}) {
    Rows results[2];
    for (const bool allow : {true, false}) {
      auto join = Join(kind, Keys({{"big", "K"}}), Keys({{"small", "K"}}));
      join->AllowSwap = allow;
      results[allow ? 1 : 0] = Sorted(Ids(*join));
      EXPECT_EQ(join->InputsSwapped(), allow && kind != TABSJoinKind::Left);
    }
    EXPECT_EQ(results[0], results[1]);
  }
}

TEST_F(JoinOperatorTest, TheInnerInputIsNeverRescanned) {
  // Outer keys above every inner key, outer keys between inner groups, and
  // outer groups whose rows fail the remaining condition: the inner input
  // moves at most once past each row, plus one return per repeated outer
  // key to the first row of its group.
  CreateTable("outer_rows", {{"ID", "INTEGER"}, {"K", "INTEGER"}});
  CreateTable("inner_rows", {{"ID", "INTEGER"}, {"K", "INTEGER"}});
  Rows outer_rows;
  Rows inner_rows;
  for (int32_t i = 1; i <= 300; ++i) {
    outer_rows.push_back({std::to_string(i), std::to_string(i % 3 == 0 ? 1000 + i : i / 2)});
  }
  for (int32_t i = 1; i <= 200; ++i) inner_rows.push_back({std::to_string(i), std::to_string(i * 2)});
  Fill("outer_rows", outer_rows);
  Fill("inner_rows", inner_rows);
  for (const TABSJoinKind kind : {TABSJoinKind::Left, TABSJoinKind::Inner, TABSJoinKind::Full}) {
    const TABSFields left = Keys({{"outer_rows", "K"}});
    const TABSFields right = Keys({{"inner_rows", "K"}});
    auto join = std::make_unique<TABSAOJoin>(TableOp("outer_rows"), TableOp("inner_rows"), kind, false, &left, &right,
                                             Condition("outer_rows.ID > inner_rows.ID + 1000"));
    join->AllowSwap = false;
    std::vector<TABSSelectListItem> items = List(Item("ID", "outer_rows"), Item("ID", "inner_rows"));
    join->SetResultFields(items, false);
    Run(*join);
    // Every outer row comes out padded: the condition never holds.
    EXPECT_EQ(join->ResultRecordCount(), kind == TABSJoinKind::Inner ? 0 : kind == TABSJoinKind::Left ? 300 : 500);
    // 200 steps through the inner rows (and 200 more for the full join's
    // pass), plus one return for each outer row that repeats a key.
    EXPECT_LE(join->InnerMoves(), (kind == TABSJoinKind::Full ? 400 : 200) + 300);
  }
}

TEST_F(JoinOperatorTest, ACrossJoinCountsItsRowsBeforeRunning) {
  TABSFields none;
  auto join = Join(TABSJoinKind::Inner, none, none);
  EXPECT_EQ(join->JoinKind(), TABSJoinKind::Cross);
  ASSERT_TRUE(join->OpenTables());
  EXPECT_EQ(join->GetRecordCount(), 100);
}

TEST_F(JoinOperatorTest, AnIndexedInnerTableIsSearchedOncePerOuterRow) {
  // A few outer rows (a repeated key, NULLs, a key between the inner keys
  // and one above them all) over 2,400 inner rows, 24 per key, with an
  // index on the inner key: every kind gives what the merge gives, and the
  // kinds whose inner side is that table search it. A descending index
  // alone, which does not give the merge's order, is searched too, in its
  // own order, rather than the table copied and sorted.
  CreateTable("probe_outer", {{"ID", "INTEGER"}, {"K", "INTEGER"}});
  CreateTable("probe_inner", {{"ID", "INTEGER"}, {"K", "INTEGER"}});
  Fill("probe_outer",
       {{"1", "2"}, {"2", "2"}, {"3", "NULL"}, {"4", "5"}, {"5", "4000"}, {"6", "0"}, {"7", "198"}, {"8", "NULL"}});
  Rows inner_rows;
  for (int32_t i = 1; i <= 2400; ++i) inner_rows.push_back({std::to_string(i), std::to_string(i % 100 * 2)});
  database_->StartTransaction();  // one wait for the disk, not one per row
  Fill("probe_inner", inner_rows);
  database_->Commit();
  ASSERT_EQ(Exec("create index probe_inner_desc on probe_inner (K desc)"), "ok 0");
  for (const TABSJoinKind kind : {TABSJoinKind::Inner, TABSJoinKind::Left}) {
    Rows results[2];
    for (const bool allow : {false, true}) {
      const TABSFields left = Keys({{"probe_outer", "K"}});
      const TABSFields right = Keys({{"probe_inner", "K"}});
      TABSAOJoin join(TableOp("probe_outer"), TableOp("probe_inner"), kind, false, &left, &right, nullptr);
      join.IndexJoinChoice = allow ? TIndexJoinChoice::WhenSearchable : TIndexJoinChoice::Never;
      std::vector<TABSSelectListItem> items = List(Item("ID", "probe_outer"), Item("ID", "probe_inner"));
      join.SetResultFields(items, false);
      Run(join);
      EXPECT_EQ(join.IndexJoin(), allow);
      results[allow ? 1 : 0] = Sorted(Read(join));
    }
    EXPECT_EQ(results[0].size(), kind == TABSJoinKind::Inner ? 96u : 100u);
    EXPECT_EQ(results[0], results[1]);
  }
  ASSERT_EQ(Exec("create index probe_inner_k on probe_inner (K)"), "ok 0");
  for (const TABSJoinKind kind : {TABSJoinKind::Inner, TABSJoinKind::Left, TABSJoinKind::Right, TABSJoinKind::Full}) {
    Rows results[2];
    for (const bool allow : {false, true}) {
      const TABSFields left = Keys({{"probe_outer", "K"}});
      const TABSFields right = Keys({{"probe_inner", "K"}});
      auto join = std::make_unique<TABSAOJoin>(TableOp("probe_outer"), TableOp("probe_inner"), kind, false, &left,
                                               &right, nullptr);
      join->IndexJoinChoice = allow ? TIndexJoinChoice::WhenSearchable : TIndexJoinChoice::Never;
      std::vector<TABSSelectListItem> items = List(Item("ID", "probe_outer"), Item("ID", "probe_inner"));
      join->SetResultFields(items, false);
      Run(*join);
      results[allow ? 1 : 0] = Sorted(Read(*join));
      // A right join's inner side is the small table; a full join merges.
      const bool searched = allow && (kind == TABSJoinKind::Inner || kind == TABSJoinKind::Left);
      EXPECT_EQ(join->IndexJoin(), searched);
      // One search per outer key that is not NULL, one step per match.
      if (searched) {
        EXPECT_LE(join->InnerMoves(), 6 + 4 * 24);
      }
    }
    // 96 pairs; a left join adds the 4 outer rows without one, a right
    // join the 2,400 - 72 inner rows no pair used (keys 2, 0 and 198).
    EXPECT_EQ(results[0].size(), kind == TABSJoinKind::Inner   ? 96u
                                 : kind == TABSJoinKind::Left  ? 100u
                                 : kind == TABSJoinKind::Right ? 96u + 2400u - 72u
                                                               : 100u + 2400u - 72u);
    EXPECT_EQ(results[0], results[1]);
  }
  // By the cost rule a search pays once the outer input is sixteen times
  // smaller than the table searched, by a unique index or by one whose
  // first keys give few rows: eight outer rows over 2,400 (24 per key) are
  // searched, 160 (the same keys and 152 that match nothing) are merged.
  ASSERT_EQ(Exec("create unique index probe_inner_id on probe_inner (ID)"), "ok 0");
  for (const int32_t outer_rows : {8, 160}) {
    if (outer_rows == 160) {
      Rows more;
      for (int32_t i = 9; i <= 160; ++i) more.push_back({std::to_string(i), std::to_string(10000 + i)});
      database_->StartTransaction();
      Fill("probe_outer", more);
      database_->Commit();
    }
    for (const bool unique : {false, true}) {
      SCOPED_TRACE(std::to_string(outer_rows) + (unique ? " outer rows, unique index" : " outer rows"));
      const TABSFields left = Keys({{"probe_outer", "K"}});
      const TABSFields right = Keys({{"probe_inner", unique ? "ID" : "K"}});
      TABSAOJoin join(TableOp("probe_outer"), TableOp("probe_inner"), TABSJoinKind::Inner, false, &left, &right,
                      nullptr);
      join.IndexJoinChoice = TIndexJoinChoice::ByCost;
      std::vector<TABSSelectListItem> items = List(Item("ID", "probe_outer"), Item("ID", "probe_inner"));
      join.SetResultFields(items, false);
      Run(join);
      EXPECT_EQ(join.IndexJoin(), outer_rows == 8);
      EXPECT_EQ(join.ResultRecordCount(), unique ? 4 : 96);  // keys 2, 2, 5 and 198 are IDs
    }
  }
  // Eight keys that each have 300 of the 2,400 rows: the search would reach
  // every row of the table at a few merge steps each, so the merge stays,
  // and the table counted for the choice is read whole by it.
  CreateTable("probe_many", {{"ID", "INTEGER"}, {"K", "INTEGER"}});
  Rows many_rows;
  for (int32_t i = 1; i <= 2400; ++i) many_rows.push_back({std::to_string(i), std::to_string(i % 8 + 100)});
  database_->StartTransaction();
  Fill("probe_many", many_rows);
  database_->Commit();
  ASSERT_EQ(Exec("create index probe_many_k on probe_many (K)"), "ok 0");
  Exec("delete from probe_outer where ID > 8");
  ASSERT_EQ(Exec("update probe_outer set K = ID + 99"), "ok 8");
  for (const TIndexJoinChoice choice : {TIndexJoinChoice::ByCost, TIndexJoinChoice::WhenSearchable}) {
    const TABSFields left = Keys({{"probe_outer", "K"}});
    const TABSFields right = Keys({{"probe_many", "K"}});
    TABSAOJoin join(TableOp("probe_outer"), TableOp("probe_many"), TABSJoinKind::Inner, false, &left, &right, nullptr);
    join.IndexJoinChoice = choice;
    std::vector<TABSSelectListItem> items = List(Item("ID", "probe_outer"), Item("ID", "probe_many"));
    join.SetResultFields(items, false);
    Run(join);
    EXPECT_EQ(join.IndexJoin(), choice == TIndexJoinChoice::WhenSearchable);
    EXPECT_EQ(join.ResultRecordCount(), 2400);
  }
}

TEST_F(JoinOperatorTest, AscendingOuterKeysDescendOnlyWhereTheLastGroupDidNotEnd) {
  // Inner keys 10 to 50, three rows each, and two NULLs, on an ascending
  // index. The outer keys come sorted: NULL, 5, 10, 10, 20, 25, 30, 60.
  // The join's own walk along the index descends once, for 5 (missing):
  // every later key lies a few entries from where the walk stands, back
  // for the repeated 10, on for the others, 60 past the end.
  CreateTable("walk_outer", {{"ID", "INTEGER"}, {"K", "INTEGER"}});
  CreateTable("walk_inner", {{"ID", "INTEGER"}, {"K", "INTEGER"}});
  Fill("walk_outer", {{"1", "30"}, {"2", "10"}, {"3", "NULL"}, {"4", "60"}, {"5", "20"}, {"6", "5"}, {"7", "10"},
                      {"8", "25"}});
  Rows inner_rows = {{"100", "NULL"}, {"101", "NULL"}};
  for (int32_t i = 1; i <= 15; ++i) inner_rows.push_back({std::to_string(i), std::to_string((i + 2) / 3 * 10)});
  Fill("walk_inner", inner_rows);
  ASSERT_EQ(Exec("create index walk_inner_k on walk_inner (K)"), "ok 0");
  for (const TABSJoinKind kind : {TABSJoinKind::Inner, TABSJoinKind::Left}) {
    Rows results[2];
    for (const bool allow : {false, true}) {
      const TABSFields left = Keys({{"walk_outer", "K"}});
      const TABSFields right = Keys({{"walk_inner", "K"}});
      auto join = std::make_unique<TABSAOJoin>(TableOp("walk_outer"), TableOp("walk_inner"), kind, false, &left,
                                               &right, nullptr);
      join->IndexJoinChoice = allow ? TIndexJoinChoice::WhenSearchable : TIndexJoinChoice::Never;
      std::vector<TABSSelectListItem> items = List(Item("ID", "walk_outer"), Item("ID", "walk_inner"));
      join->SetResultFields(items, false);
      Run(*join);
      results[allow ? 1 : 0] = Sorted(Read(*join));
      EXPECT_EQ(join->IndexJoin(), allow);
      if (allow) {
        EXPECT_EQ(join->Seeks(), 1);
      }
    }
    // Keys 10 (twice), 20 and 30 have three rows each; a left join adds
    // the outer rows of NULL, 5, 25 and 60.
    EXPECT_EQ(results[0].size(), kind == TABSJoinKind::Inner ? 12u : 16u);
    EXPECT_EQ(results[0], results[1]);
  }
}

TEST_F(JoinOperatorTest, ALargeTableLooksUpTheSmallUniqueSideInStorageOrder) {
  // 400 rows (keys -1 to 7, every tenth NULL) over 5 rows with a unique
  // index on their key (0 to 3 and 99): the large table is read as it
  // lies and each row finds its one match, if any, in the small one.
  // Either side of the join may be the small one; the result is the
  // merge's.
  CreateTable("lk_large", {{"ID", "INTEGER"}, {"K", "INTEGER"}});
  CreateTable("lk_small", {{"ID", "INTEGER"}, {"NAME", "STRING", 8}});
  Rows large_rows;
  for (int32_t i = 1; i <= 400; ++i) {
    large_rows.push_back({std::to_string(i), i % 10 == 0 ? "NULL" : std::to_string(i % 9 - 1)});
  }
  database_->StartTransaction();  // one wait for the disk, not one per row
  Fill("lk_large", large_rows);
  database_->Commit();
  Fill("lk_small", {{"2", "b"}, {"0", "z"}, {"99", "x"}, {"1", "a"}, {"3", "c"}});
  ASSERT_EQ(Exec("create unique index lk_small_id on lk_small (ID)"), "ok 0");
  Rows expected;
  for (int32_t i = 1; i <= 400; ++i) {
    const int32_t key = i % 9 - 1;
    if (i % 10 != 0 && key >= 0 && key <= 3) expected.push_back({std::to_string(i), std::to_string(key)});
  }
  for (const bool small_first : {false, true}) {
    Rows results[2];
    for (const TIndexJoinChoice choice : {TIndexJoinChoice::Never, TIndexJoinChoice::ByCost}) {
      SCOPED_TRACE(std::string(small_first ? "small first" : "large first") +
                   (choice == TIndexJoinChoice::ByCost ? ", by cost" : ", merged"));
      const TABSFields large_key = Keys({{"lk_large", "K"}});
      const TABSFields small_key = Keys({{"lk_small", "ID"}});
      auto join = small_first ? std::make_unique<TABSAOJoin>(TableOp("lk_small"), TableOp("lk_large"),
                                                             TABSJoinKind::Inner, false, &small_key, &large_key,
                                                             nullptr)
                              : std::make_unique<TABSAOJoin>(TableOp("lk_large"), TableOp("lk_small"),
                                                             TABSJoinKind::Inner, false, &large_key, &small_key,
                                                             nullptr);
      join->IndexJoinChoice = choice;
      std::vector<TABSSelectListItem> items = List(Item("ID", "lk_large"), Item("ID", "lk_small"));
      join->SetResultFields(items, false);
      Run(*join);
      EXPECT_EQ(join->IndexJoin(), choice == TIndexJoinChoice::ByCost);
      results[choice == TIndexJoinChoice::ByCost ? 1 : 0] = Sorted(Read(*join));
    }
    EXPECT_EQ(results[0], Sorted(expected));
    EXPECT_EQ(results[1], results[0]);
  }
  // Through SQL, with the small side's other columns and a grouping above.
  EXPECT_EQ(Run("select S.NAME, count(*) as N from lk_large L join lk_small S on L.K = S.ID group by S.NAME"),
            (Rows{{"a", "40"}, {"b", "40"}, {"c", "40"}, {"z", "40"}}));
}

TEST_F(JoinOperatorTest, OnlyAnIntegerKeyOfAnIndexedBaseTableIsSearched) {
  CreateTable("texts_a", {{"ID", "INTEGER"}, {"S", "STRING", 8}, {"F", "FLOAT"}});
  CreateTable("texts_b", {{"ID", "INTEGER"}, {"S", "STRING", 8}, {"F", "FLOAT"}, {"L", "LARGEINT"}});
  Fill("texts_a", {{"1", "a", "1"}, {"2", "A", "2"}, {"3", "b", "2"}});
  Rows b_rows = {{"1", "a", "1", "1"}, {"2", "b", "2", "3"}, {"3", "B", "2", "2"}};
  for (int32_t i = 4; i <= 64; ++i) {
    b_rows.push_back({std::to_string(i), "x" + std::to_string(i), std::to_string(100 + i), std::to_string(1000 + i)});
  }
  Fill("texts_b", b_rows);
  for (const char* index : {"unique index b_S on texts_b (S)", "index b_F on texts_b (F)",
                            "unique index b_L on texts_b (L)", "unique index b_ID on texts_b (ID)"}) {
    ASSERT_EQ(Exec(std::string("create ") + index), "ok 0");
  }
  struct Case {
    const char* LeftField;
    const char* RightField;
    bool Searched;
    Rows Expected;
  };
  const std::vector<Case> cases = {
      {"S", "S", false, {{"1", "1"}, {"2", "NULL"}, {"3", "2"}}},  // text: merged, case-sensitive
      {"F", "F", false, {{"1", "1"}, {"2", "2"}, {"2", "3"}, {"3", "2"}, {"3", "3"}}},
      {"ID", "L", false, {{"1", "1"}, {"2", "3"}, {"3", "2"}}},  // INTEGER with LARGEINT
      {"ID", "ID", true, {{"1", "1"}, {"2", "2"}, {"3", "3"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.LeftField) + " = " + c.RightField);
    const TABSFields left = Keys({{"texts_a", c.LeftField}});
    const TABSFields right = Keys({{"texts_b", c.RightField}});
    auto join = std::make_unique<TABSAOJoin>(TableOp("texts_a"), TableOp("texts_b"), TABSJoinKind::Left, false, &left,
                                             &right, nullptr);
    join->IndexJoinChoice = TIndexJoinChoice::WhenSearchable;
    std::vector<TABSSelectListItem> items = List(Item("ID", "texts_a"), Item("ID", "texts_b"));
    join->SetResultFields(items, false);
    Run(*join);
    EXPECT_EQ(join->IndexJoin(), c.Searched);
    EXPECT_EQ(Sorted(Read(*join)), Sorted(c.Expected));
  }
}

TEST_F(JoinOperatorTest, AFilteredOuterTableIsChosenByItsIndexEstimate) {
  // 3,000 rows, six per value of S (indexed) and spread over 400 keys K,
  // over 400 rows with a unique key. Under a condition one index range
  // serves, the outer side is estimated at a few rows without being
  // counted, so the cost rule searches; the walk then reads it along that
  // range. Other conditions (a list of keys, a range, an unindexed test)
  // may choose either way: every one gives the merge's rows.
  CreateTable("est_outer", {{"ID", "INTEGER"}, {"S", "INTEGER"}, {"K", "INTEGER"}, {"A", "INTEGER"}});
  CreateTable("est_inner", {{"ID", "INTEGER"}, {"P", "INTEGER"}});
  Rows outer_rows;
  for (int32_t i = 1; i <= 3000; ++i) {
    outer_rows.push_back({std::to_string(i), std::to_string(i % 500), i % 50 == 0 ? "NULL" : std::to_string(i * 7 % 410),
                          std::to_string(i % 9)});
  }
  Rows inner_rows;
  for (int32_t i = 1; i <= 400; ++i) inner_rows.push_back({std::to_string(i), std::to_string(i * 3)});
  database_->StartTransaction();  // one wait for the disk, not one per row
  Fill("est_outer", outer_rows);
  Fill("est_inner", inner_rows);
  database_->Commit();
  for (const char* index : {"index est_outer_s on est_outer (S)", "index est_outer_k on est_outer (K)",
                            "unique index est_inner_id on est_inner (ID)"}) {
    ASSERT_EQ(Exec(std::string("create ") + index), "ok 0");
  }
  struct Case {
    const char* Where;
    bool Searched;  // by the cost rule
  };
  const std::vector<Case> cases = {
      {"S = 7", true},
      {"S = 7 and A > 2", true},
      {"S in (3, 5, 7)", true},
      {"S between 10 and 60", false},
      {"A = 4", false},
  };
  for (const Case& c : cases) {
    for (const TABSJoinKind kind : {TABSJoinKind::Inner, TABSJoinKind::Left}) {
      Rows results[2];
      for (const TIndexJoinChoice choice : {TIndexJoinChoice::Never, TIndexJoinChoice::ByCost}) {
        SCOPED_TRACE(std::string(c.Where) + (kind == TABSJoinKind::Inner ? ", inner" : ", left") +
                     (choice == TIndexJoinChoice::ByCost ? ", by cost" : ", merged"));
        const TABSFields left = Keys({{"est_outer", "K"}});
        const TABSFields right = Keys({{"est_inner", "ID"}});
        std::unique_ptr<TABSAOTable> outer = TableOp("est_outer");
        outer->AddCondition(Condition(c.Where));
        TABSAOJoin join(std::move(outer), TableOp("est_inner"), kind, false, &left, &right, nullptr);
        join.IndexJoinChoice = choice;
        std::vector<TABSSelectListItem> items =
            List(Item("ID", "est_outer"), Item("K", "est_outer"), Item("P", "est_inner"));
        join.SetResultFields(items, false);
        Run(join);
        EXPECT_EQ(join.IndexJoin(), choice == TIndexJoinChoice::ByCost && c.Searched);
        results[choice == TIndexJoinChoice::ByCost ? 1 : 0] = Sorted(Read(join));
      }
      EXPECT_FALSE(results[0].empty());
      EXPECT_EQ(results[1], results[0]);
    }
  }
}

// A join without keys whose condition bounds an indexed integer column of
// one input by the other input's row reads only that range per outer row
// (one search each, none for a NULL bound), with the rows of the plain
// nested loop; without an ascending index led by the column it reads every
// row as before.
TEST_F(JoinOperatorTest, AConditionOnARangeOfTheOuterRowSearchesTheInnerIndex) {
  CreateTable("range_inner", {{"ID", "INTEGER"}, {"K", "INTEGER"}});
  Rows inner_rows;
  for (int32_t i = 1; i <= 300; ++i) {
    inner_rows.push_back({std::to_string(i), i % 50 == 0 ? "NULL" : std::to_string(i / 3)});
  }
  database_->StartTransaction();  // one wait for the disk, not one per row
  Fill("range_inner", inner_rows);
  database_->Commit();
  struct Case {
    const char* On;
    size_t Pairs;
  };
  // small.K: 1, 3, 3, NULL, 7; three inner rows per key but for the NULLs.
  const std::vector<Case> cases = {
      {"range_inner.K = small.K + 1", 12},
      {"range_inner.K between small.K and small.K + 1", 24},
      {"range_inner.K > small.K * 10 and range_inner.K <= small.K * 10 + 2 and range_inner.ID > 0", 24},
      {"small.K + 0.5 > range_inner.K and range_inner.K >= small.K", 12},
  };
  for (const bool indexed : {false, true}) {
    if (indexed) {
      ASSERT_EQ(Exec("create index range_inner_k on range_inner (K)"), "ok 0");
    }
    for (const Case& c : cases) {
      Rows results[2];
      for (const TIndexJoinChoice choice : {TIndexJoinChoice::Never, TIndexJoinChoice::ByCost}) {
        SCOPED_TRACE(std::string(c.On) + (indexed ? ", indexed" : "") +
                     (choice == TIndexJoinChoice::ByCost ? ", by cost" : ", nested loop"));
        TABSAOJoin join(TableOp("small"), TableOp("range_inner"), TABSJoinKind::Cross, false, nullptr, nullptr,
                        nullptr);
        join.AddCondition(Condition(c.On));
        join.IndexJoinChoice = choice;
        std::vector<TABSSelectListItem> items = List(Item("ID", "small"), Item("ID", "range_inner"));
        join.SetResultFields(items, false);
        Run(join);
        const bool searched = indexed && choice == TIndexJoinChoice::ByCost;
        EXPECT_EQ(join.RangeSeeks(), searched ? 4 : 0);
        if (searched) {
          EXPECT_LT(join.InnerMoves(), 5 + 2 * static_cast<int64_t>(c.Pairs) + 10);
        }
        results[choice == TIndexJoinChoice::ByCost ? 1 : 0] = Sorted(Read(join));
      }
      EXPECT_EQ(results[0].size(), c.Pairs);
      EXPECT_EQ(results[1], results[0]);
    }
  }
}

}  // namespace join_operator_test
}  // namespace roz::testing
