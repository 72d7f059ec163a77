// Execution into result tables: the projection with computed columns,
// ORDER BY and DISTINCT, the TOP window, result table fields and names,
// cleanup of TEMP, SELECT INTO and table locks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/sql/expressions/expr_node.h"
#include "tests/support/engine_error_checks.h"
#include "tests/support/sql_database_test.h"

namespace roz::testing {
namespace execution_test {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Gives each test the same seven-row ITEMS table and a builder for small operator trees. Tests run
// a tree, read its result table and then check that TEMP is empty once the operators are gone.
class ExecutionTest : public SqlDatabaseTest {
 protected:
  void SetUp() override {
    SqlDatabaseTest::SetUp();
    // The only index is on ID, so a sort on NAME or CODE has no index to lean on.
    CreateTable("ITEMS", {{"ID", "AUTOINC"}, {"CODE", "STRING", 10}, {"NAME", "STRING", 20}, {"QTY", "INTEGER"}},
                {{"IDX_ID", {"ID"}}});
    // The values are picked for the tests: CODE repeats b and a with other rows between them,
    // holds both a and A, and has two NULLs. NAME in sorted order (box, cap, ink, nib, pad, pen,
    // tag) differs from the ID order, so a missing sort shows up.
    Fill("ITEMS", {{"1", "b", "pen", "5"},
                   {"2", "a", "ink", "NULL"},
                   {"3", "b", "cap", "7"},
                   {"4", "A", "box", "1"},
                   {"5", "NULL", "nib", "2"},
                   {"6", "a", "pad", "9"},
                   {"7", "NULL", "tag", "3"}});
  }

  // TOP (optional) over a projection over ITEMS, as plans build them.
  struct Plan {
    bool Distinct = false;
    std::string Order{};   // sort field names; empty: none
    std::string Filter{};  // condition on the projection
    // The marker is -2 because -1 is itself a start value that the Windows test passes to a real
    // TOP operator.
    int64_t First = -2;  // -2: no TOP operator
    int64_t Count = 0;
  };

  // Builds from the bottom up: the projection gets its filter, columns and sort first, and only
  // then goes under a TOP operator. The list is taken by value, so each call hands over its own
  // items.
  std::unique_ptr<TABSAO> Build(const Plan& plan, std::vector<TABSSelectListItem> items) {
    std::unique_ptr<TABSAO> top = std::make_unique<TABSAOTableExpr>(TableOp("ITEMS"));
    if (!plan.Filter.empty()) top->AddCondition(Condition(plan.Filter));
    top->SetResultFields(items, plan.Distinct);
    if (!plan.Order.empty()) top->SetSortSpecification(plan.Order, "", "");
    if (plan.First != -2) {
      // The projection becomes the input (Left) of the new root, so the window on the next line is
      // set on TOP and not on the projection.
      top = std::make_unique<TABSAOSQLTopRowCount>(std::move(top));
      top->SetRowWindow(plan.First, plan.Count);
    }
    return top;
  }
};

TEST_F(ExecutionTest, TheProjectionCopiesIntoATemporaryResultTable) {
  auto op = std::make_unique<TABSAOTableExpr>(TableOp("ITEMS"));
  auto items = List(Item("ID"), ExprItem("NAME", "N"), Item("QTY"));
  op->SetResultFields(items, false);
  EXPECT_FALSE(op->Materialized);
  Run(*op);
  EXPECT_TRUE(op->Materialized);
  // Once the rows are copied the operator no longer holds its input; everything is read from the
  // result table.
  EXPECT_EQ(op->Left, nullptr);
  EXPECT_THAT(op->ResultTable->TableName(), StartsWith("TEMPORARY_TABLE_{"));
  // TEMPORARY_TABLE_ has 16 characters; the other 38 start with the brace.
  EXPECT_EQ(op->ResultTable->TableName().size(), 16U + 38U);
  EXPECT_EQ(op->ResultTable->DatabaseName(), "TEMP");
  EXPECT_THAT(TempTables(), ElementsAre(op->ResultTable->TableName()));
  EXPECT_EQ(op->ResultRecordCount(), 7);
  const Rows rows = Read(*op);
  ASSERT_EQ(rows.size(), 7U);
  EXPECT_THAT(rows[1], ElementsAre("2", "ink", "NULL"));
  EXPECT_THAT(rows[6], ElementsAre("7", "tag", "3"));
  // Every visible column reads from the result table now.
  for (const TABSFieldLink& link : op->Columns) {
    if (!link.Hidden) {
      EXPECT_EQ(link.Dataset, op->ResultTable.get());
    }
  }
  // The operator owns its temporary table, so destroying it is what empties TEMP.
  op.reset();
  EXPECT_THAT(TempTables(), IsEmpty());
}

TEST_F(ExecutionTest, ResultFieldsArePlainAndHiddenColumnsStayOut) {
  auto op = std::make_unique<TABSAOTableExpr>(TableOp("ITEMS"));
  auto items = List(Item("ID"), Item("NAME"));
  op->SetResultFields(items, false);
  Run(*op);
  const TABSFieldDefs& fields = op->ResultTable->Cursor()->TableFieldDefs;
  ASSERT_EQ(fields.GetCount(), 2);
  // ID is AUTOINC in ITEMS but a plain integer in the result, so the copy keeps the source numbers
  // instead of generating new ones.
  EXPECT_EQ(fields.GetItem(0).AdvancedFieldType, atInteger);
  EXPECT_EQ(fields.GetItem(1).AdvancedFieldType, atString);
  EXPECT_EQ(fields.GetItem(1).FieldSize, 20);
  EXPECT_THAT(Read(*op)[3], ElementsAre("4", "box"));
}

TEST_F(ExecutionTest, TwoPlansAliveUseTwoTables) {
  auto items_a = List(Item("ID"));
  auto items_b = List(Item("ID"));
  auto a = Build({}, std::move(items_a));
  auto b = Build({}, std::move(items_b));
  Run(*a);
  Run(*b);
  // Both operators are still alive here, so a shared name would make their tables collide.
  EXPECT_NE(a->ResultTable->TableName(), b->ResultTable->TableName());
  EXPECT_EQ(TempTables().size(), 2U);
  a.reset();
  b.reset();
  EXPECT_THAT(TempTables(), IsEmpty());
}

TEST_F(ExecutionTest, OrderByAColumnNotShownAndByADisplayName) {
  {
    auto op = std::make_unique<TABSAOTableExpr>(TableOp("ITEMS"));
    auto items = List(Item("ID"));
    op->SetResultFields(items, false);
    // NAME is not in the select list: it has to be available for sorting and still be absent from
    // the output names.
    op->SetSortSpecification("NAME", "", "");
    Run(*op);
    EXPECT_THAT(OutputNames(*op), ElementsAre("ID"));
    EXPECT_THAT(Read(*op), ElementsAre(ElementsAre("4"), ElementsAre("3"), ElementsAre("2"), ElementsAre("5"),
                                       ElementsAre("6"), ElementsAre("1"), ElementsAre("7")));
  }
  {
    // A sort the table cannot serve by an index moves up to the copy.
    auto table = TableOp("ITEMS");
    auto items = List(Item("NAME", "", "Label"), Item("ID"));
    table->SetResultFields(items, false);
    // Naming Label in the second argument as well makes it sort descending, which is why tag comes
    // first and box last below.
    table->SetSortSpecification("Label", "Label", "");
    TABSAOTableExpr op(std::move(table));
    auto copy = List(Item("NAME", "", "Label"), Item("ID"));
    op.SetResultFields(copy, false);
    Run(op);
    EXPECT_THAT(OutputNames(op), ElementsAre("Label", "ID"));
    const Rows rows = Read(op);
    ASSERT_EQ(rows.size(), 7U);
    EXPECT_THAT(rows.front(), ElementsAre("tag", "7"));
    EXPECT_THAT(rows.back(), ElementsAre("box", "4"));
  }
  EXPECT_THAT(TempTables(), IsEmpty());
}

TEST_F(ExecutionTest, DistinctRemovesDuplicatesNearAndFar) {
  // Expected is compared in order. Without a sort, DISTINCT keeps the first row of each value: b
  // from ID 1, a from 2, A from 4 and NULL from 5. With QTY added all seven pairs differ, so no
  // row is dropped.
  struct Case {
    const char* Title;
    std::vector<std::string> Fields;
    std::string Order;
    Rows Expected;
  };
  const std::vector<Case> cases = {
      // b, a, b, A, NULL, a, NULL: far-apart b and a, two NULLs, and 'a'
      // and 'A' as two rows.
      {"one column", {"CODE"}, "", {{"b"}, {"a"}, {"A"}, {"NULL"}}},
      {"sorted", {"CODE"}, "CODE", {{"NULL"}, {"a"}, {"A"}, {"b"}}},
      {"two columns", {"CODE", "QTY"}, "", {{"b", "5"}, {"a", "NULL"}, {"b", "7"}, {"A", "1"}, {"NULL", "2"},
                                            {"a", "9"}, {"NULL", "3"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Title);
    std::vector<TABSSelectListItem> items;
    for (const std::string& field : c.Fields) items.push_back(Item(field));
    auto op = Build({.Distinct = true, .Order = c.Order}, std::move(items));
    Run(*op);
    EXPECT_EQ(Read(*op), c.Expected);
  }
  EXPECT_THAT(TempTables(), IsEmpty());
}

TEST_F(ExecutionTest, DistinctOverOneTableGivesDistinctRowsAlsoWhenLiveWasAsked) {
  // The table operator takes the list without DISTINCT, and a projection
  // above it takes it with DISTINCT: a read-only copy.
  auto table = TableOp("ITEMS");
  auto plain = List(Item("CODE"));
  table->SetResultFields(plain, false);
  TABSAOTableExpr op(std::move(table));
  auto items = List(Item("CODE"));
  op.SetResultFields(items, true);
  Run(op);
  EXPECT_EQ(Read(op), (Rows{{"b"}, {"a"}, {"A"}, {"NULL"}}));
}

TEST_F(ExecutionTest, ComputedColumnsAreEvaluatedPerRowAndTheirStringsGetASize) {
  auto op = std::make_unique<TABSAOTableExpr>(TableOp("ITEMS"));
  // Both columns are expressions, so their values come from evaluation for each row; a NULL CODE,
  // as in rows 5 and 7, has to come through as NULL.
  auto items = List(ExprItem("CODE", "C"), ExprItem("ID"));
  op->SetResultFields(items, false);
  Run(*op);
  EXPECT_EQ(Read(*op), (Rows{{"b", "1"}, {"a", "2"}, {"b", "3"}, {"A", "4"}, {"NULL", "5"}, {"a", "6"},
                             {"NULL", "7"}}));
}

// Windows over TOP -> projection -> table, each compared with the slice of
// the full result in the same order.
TEST_F(ExecutionTest, Windows) {
  struct Case {
    int64_t First;
    int64_t Count;
    bool Sorted;
    bool Distinct;
    bool Filtered;
  };
  std::vector<Case> cases;
  for (const int64_t first : {-1, 0, 1, 2, 3, 6, 9}) {
    for (const int64_t count : {-1, 0, 1, 2, 4, 10}) {
      // Shape 0 is plain, 1 sorted, 2 distinct, and 3 both sorted and filtered, as its low bit is
      // set too.
      for (int shape = 0; shape < 4; ++shape) {
        cases.push_back({first, count, (shape & 1) != 0, shape == 2, shape == 3});
      }
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "first " << c.First << " count " << c.Count << " sorted " << c.Sorted
                                      << " distinct " << c.Distinct << " filtered " << c.Filtered);
    const Plan whole{.Distinct = c.Distinct, .Order = c.Sorted ? "NAME" : "", .Filter = c.Filtered ? "ID > 2" : ""};
    // ID is unique, so a window that is off by one row can't match the expected slice by chance.
    // It also means that DISTINCT keeps all seven rows.
    auto full = Build(whole, List(Item(c.Distinct ? "CODE" : "NAME"), ExprItem("ID")));
    Run(*full);
    const Rows all = Read(*full);
    // The copy differs from the full plan only in its window; the full plan keeps First at -2 and
    // so has no TOP operator.
    Plan windowed = whole;
    windowed.First = c.First;
    windowed.Count = c.Count;
    auto op = Build(windowed, List(Item(c.Distinct ? "CODE" : "NAME"), ExprItem("ID")));
    Run(*op);
    // First counts from 1, and -1 and 0 act like 1. A start past the end gives an empty slice:
    // First 9 over seven rows becomes min(8, 7) = 7.
    const int64_t begin = std::min<int64_t>(std::max<int64_t>(c.First, 1) - 1, static_cast<int64_t>(all.size()));
    // A negative Count means no limit, and 0 gives no rows. First 6 with Count 4 over seven rows
    // runs from 5 to min(9, 7) = 7, so two rows remain.
    const int64_t end =
        c.Count < 0 ? static_cast<int64_t>(all.size()) : std::min<int64_t>(begin + c.Count, static_cast<int64_t>(all.size()));
    EXPECT_EQ(Read(*op), Rows(all.begin() + begin, all.begin() + end));
  }
  EXPECT_THAT(TempTables(), IsEmpty());
}

// Cutting rows before a sort or duplicate removal has seen all of them would give the wrong ones,
// so such an operator leaves both fields at -1, meaning no window. A plain operator accepts the
// window and raises a start below 1 to 1.
TEST_F(ExecutionTest, AWindowOnASortedOrDistinctOperatorIsIgnored) {
  for (const bool distinct : {false, true}) {
    auto op = Build({.Distinct = distinct, .Order = distinct ? "" : "NAME"}, List(Item("CODE")));
    op->SetRowWindow(2, 1);
    EXPECT_EQ(op->TopCount, -1);
    EXPECT_EQ(op->FirstRow, -1);
  }
  auto op = Build({}, List(Item("CODE")));
  op->SetRowWindow(-5, 3);
  EXPECT_EQ(op->TopCount, 3);
  EXPECT_EQ(op->FirstRow, 1);
}

TEST_F(ExecutionTest, TheTopOperatorHandsItsInputALimitOnly) {
  auto op = Build({.First = 3, .Count = 2}, List(Item("NAME"), ExprItem("ID")));
  EXPECT_EQ(op->FirstRow, 3);
  EXPECT_EQ(op->TopCount, 2);
  // The input must deliver rows 1 to 4, as 3 + 2 - 1 = 4, and TOP itself skips the first two. If
  // the input skipped them as well, they would be skipped twice.
  EXPECT_EQ(op->Left->FirstRow, 1);
  EXPECT_EQ(op->Left->TopCount, 4);
  Run(*op);
  EXPECT_EQ(Read(*op), (Rows{{"cap", "3"}, {"box", "4"}}));
}

// A node that raises on its third evaluation, as a division by zero does.
class FailingNode : public TABSExprNode {
 public:
  FailingNode() : TABSExprNode(TCaseInsensitive::No, TPartialCompare::No) {}
  TABSVariant& GetValue() override {
    // Calls one and two return 1 and 2, so rows have already been produced when the error comes.
    if (++calls_ == 3) throw EABSException(30999, "Division by zero");
    Value.SetAsInt32(calls_);
    return Value;
  }
  TABSAdvancedType GetDataType() override { return atInteger; }

 private:
  int32_t calls_ = 0;
};

TEST_F(ExecutionTest, TempHoldsNoTableAfterFailures) {
  {
    auto op = std::make_unique<TABSAOTableExpr>(TableOp("ITEMS"));
    TABSSelectListItem failing;
    failing.IsExpression = true;
    failing.Expression = std::make_unique<TABSExpression>(std::make_unique<FailingNode>());
    auto items = List(Item("ID"), std::move(failing));
    op->SetResultFields(items, false);
    // Opening is asserted apart from execution, so the error caught next can only come from
    // Execute.
    ASSERT_TRUE(op->OpenTables());
    EXPECT_EQ(test::NativeErrorOf([&] { op->Execute(true, {}); }), 30999);
    // The failed run leaves its result table in TEMP while the operator lives; leaving this scope
    // destroys the operator and the table with it.
    EXPECT_EQ(TempTables().size(), 1U);
  }
  EXPECT_THAT(TempTables(), IsEmpty());
  {
    // A build that fails halfway.
    auto op = std::make_unique<TABSAOTableExpr>(TableOp("ITEMS"));
    auto items = List(Item("ID"), Item("NOPE"));
    // The unknown field is reported while the column list is set, before anything is opened or
    // run.
    EXPECT_EQ(test::NativeErrorOf([&] { op->SetResultFields(items, false); }), 10305);
  }
  EXPECT_THAT(TempTables(), IsEmpty());
}

TEST_F(ExecutionTest, IntoMemoryImmediateKeepsItsTable) {
  {
    auto op = Build({}, List(Item("ID"), Item("NAME")));
    op->SetIntoTable(true, true, "KEPT", "MEMORY");
    Run(*op);
    EXPECT_EQ(op->ResultTable->TableName(), "KEPT");
    EXPECT_THAT(TempTables(), IsEmpty());
  }
  // The operator is already destroyed here, so finding all seven rows shows that an INTO table
  // outlives the plan that filled it, unlike a temporary one.
  auto kept = Table("KEPT", true);
  kept->Open();
  EXPECT_EQ(kept->RecordCount(), 7);
  kept->Close();
  {
    // Below the root the INTO target is dropped: the copy goes to TEMP.
    auto op = Build({.First = 1, .Count = 2}, List(Item("ID")));
    // Left is the projection under TOP. Its target is ignored, so the query still yields its two
    // rows and no table named NOT_HERE appears.
    op->Left->SetIntoTable(true, true, "NOT_HERE", "MEMORY");
    Run(*op);
    EXPECT_EQ(Read(*op).size(), 2U);
    EXPECT_FALSE(Table("NOT_HERE", true)->Exists());
  }
  EXPECT_THAT(TempTables(), IsEmpty());
}

}  // namespace execution_test
}  // namespace roz::testing
