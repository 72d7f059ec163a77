// The operator base and the table operator over real tables: finding
// columns, choosing and naming result columns, reading values, the
// condition in the scan, sort indexes, opening errors and locks.
#include "engine/sql/operators/table_operator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/engine_error_checks.h"
#include "tests/support/sql_database_test.h"

namespace roz::testing {
namespace table_operator_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// The tests rely on the numbers and rows of ITEMS: ID is column 0, CODE 1, NAME 2 and QTY 3.
class TableOperatorTest : public SqlDatabaseTest {
 protected:
  void SetUp() override {
    SqlDatabaseTest::SetUp();
    // Only ID has an index, so a sort by ID can use it while a sort by NAME has to make one.
    CreateTable("ITEMS", {{"ID", "INTEGER"}, {"CODE", "STRING", 10}, {"NAME", "STRING", 20}, {"QTY", "INTEGER"}},
                {{"IDX_ID", {"ID"}}});
    // Row 2 has a null QTY, which the tests of conditions and of computed columns depend on.
    Fill("ITEMS", {{"1", "b", "pen", "5"}, {"2", "a", "ink", "NULL"}, {"3", "b", "cap", "7"}, {"4", "c", "box", "1"}});
  }

  // A projection over the table operator, as plans put one over a table.
  std::unique_ptr<TABSAOTableExpr> ProjectionOverItems(const std::string& alias = "I") {
    // The projection relays the table's columns under the same numbers, so the flags of both
    // operators can be compared directly.
    return std::make_unique<TABSAOTableExpr>(TableOp("ITEMS", alias));
  }

  static std::vector<bool> HiddenFlags(const TABSAO& op) {
    std::vector<bool> flags;
    for (const TABSFieldLink& link : op.Columns) flags.push_back(link.Hidden);
    return flags;
  }
};

TEST_F(TableOperatorTest, EveryColumnStartsHiddenAndReadsTheTableInPlace) {
  auto op = TableOp("ITEMS");
  EXPECT_TRUE(op->IsTable);
  EXPECT_TRUE(op->Materialized);
  ASSERT_EQ(op->ColumnCount(), 4);
  EXPECT_THAT(HiddenFlags(*op), ElementsAre(true, true, true, true));
  EXPECT_EQ(op->Columns[2].Name, "NAME");
  EXPECT_EQ(op->Columns[2].Size, 20);
  EXPECT_EQ(op->Columns[2].Dataset, op->ResultTable.get());
  // Asks for column 2 before column 0, so the rows must follow the select list and not the table.
  std::vector<TABSSelectListItem> items = {Item("NAME"), Item("ID")};
  op->SetResultFields(items, false);
  Run(*op);
  EXPECT_THAT(Read(*op), ElementsAre(ElementsAre("pen", "1"), ElementsAre("ink", "2"), ElementsAre("cap", "3"),
                                     ElementsAre("box", "4")));
  // No temporary table was made: the rows came straight from ITEMS although the operator counts as
  // materialized.
  EXPECT_EQ(TempTables().size(), 0U);
}

// Name lookups over a projection above a table operator.
TEST_F(TableOperatorTest, FindingColumns) {
  struct Case {
    const char* Title;
    std::string Field;
    std::string Table;
    TFindFieldsOptions Options;
    bool HideFirst;  // columns hidden again before the lookup
    int32_t Count;
    std::vector<int32_t> Found;
    std::vector<bool> Hidden;  // the projection's columns afterwards
  };
  const std::vector<bool> all_hidden = {true, true, true, true};
  // Names and qualifiers match without regard to case, and a qualifier may be the table name or
  // the alias. KeepHidden wins over Unhide: the column is found but its flag stays. A star counts
  // as one match per column, here 4.
  const std::vector<Case> cases = {
      {"by table name", "NAME", "ITEMS", {.Unhide = true}, false, 1, {2}, {true, true, false, true}},
      {"by alias", "name", "i", {.Unhide = true}, false, 1, {2}, {true, true, false, true}},
      {"unqualified", "QTY", "", {.Unhide = true}, false, 1, {3}, {true, true, true, false}},
      {"wrong qualifier", "QTY", "X", {.Unhide = true}, false, 0, {}, all_hidden},
      {"hidden, skipped", "ID", "", {.SkipHidden = true}, false, 0, {}, all_hidden},
      {"hidden, found", "ID", "", {}, false, 1, {0}, all_hidden},
      {"kept hidden", "ID", "", {.KeepHidden = true, .Unhide = true}, false, 1, {0}, all_hidden},
      {"star", "*", "", {.Unhide = true}, false, 4, {0, 1, 2, 3}, {false, false, false, false}},
      {"qualified star", "*", "I", {.Unhide = true}, false, 4, {0, 1, 2, 3}, {false, false, false, false}},
      {"star of another table", "*", "X", {.Unhide = true}, false, 0, {}, all_hidden},
      {"unknown", "NOPE", "", {.Unhide = true}, false, 0, {}, all_hidden},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Title);
    // Made anew for each case, because a lookup with Unhide changes the flags that the next case
    // expects to be set.
    auto op = ProjectionOverItems();
    std::vector<int32_t> found;
    EXPECT_EQ(op->FindFields(c.Field, c.Table, c.Options, &found), c.Count);
    EXPECT_EQ(found, c.Found);
    EXPECT_EQ(HiddenFlags(*op), c.Hidden);
    // The table operator below is unhidden with the projection.
    if (c.Options.Unhide && !c.Options.KeepHidden) {
      EXPECT_EQ(HiddenFlags(*op->Left), c.Hidden);
    }
  }
}

TEST_F(TableOperatorTest, AMatchInTwoColumnsKeepsTheFirst) {
  auto op = ProjectionOverItems();
  // A second column of the same name, as a join relays them.
  op->AddColumnFromInput(2, false);
  std::vector<int32_t> found;
  // Both column 2 and the added one are called NAME, so the count is 2. The count tells a caller
  // about the ambiguity; SetResultFields below does not refuse it and takes the first match.
  EXPECT_EQ(op->FindFields("NAME", "", {.Unhide = true}, &found), 2);
  std::vector<TABSSelectListItem> items = {Item("NAME")};
  op->SetResultFields(items, false);
  EXPECT_THAT(op->Projection, ElementsAre(2));
}

TEST_F(TableOperatorTest, ChoosingResultColumns) {
  auto op = ProjectionOverItems();
  // List moves the items in, since the two computed ones own their expressions. The four cover a
  // plain name, a qualified name with an alias, an expression without an alias and one with an
  // alias.
  std::vector<TABSSelectListItem> items =
      List(Item("Name"), Item("ID", "I", "Number"), ExprItem("QTY"), ExprItem("'x'", "Letter"));
  op->SetResultFields(items, false);
  ASSERT_EQ(op->Projection.size(), 4U);
  EXPECT_EQ(op->Columns[static_cast<size_t>(op->Projection[0])].DisplayName, "Name");
  EXPECT_EQ(op->Columns[static_cast<size_t>(op->Projection[1])].DisplayName, "Number");
  // A reference into Columns that is still used after Run, so nothing in between may add columns
  // to the operator.
  const TABSFieldLink& computed = op->Columns[static_cast<size_t>(op->Projection[2])];
  EXPECT_THAT(computed.Name, MatchesRegex("Expr\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}"));
  // "Expr" has 4 characters and the braced GUID 38: 32 hex digits, 4 hyphens and 2 braces.
  EXPECT_EQ(computed.Name.size(), 4U + 38U);
  EXPECT_EQ(computed.DisplayName, computed.Name);
  EXPECT_TRUE(computed.OwnsExpression);
  // The computed column takes its type from the expression, here the INTEGER column QTY; the size
  // of Letter below is the length of 'x'.
  EXPECT_EQ(computed.FieldType, atInteger);
  EXPECT_EQ(op->Columns[static_cast<size_t>(op->Projection[3])].Name, "Letter");
  EXPECT_EQ(op->Columns[static_cast<size_t>(op->Projection[3])].Size, 1);
  // Taken over: the items are plain names of the new columns now.
  EXPECT_FALSE(items[2].Expression);
  EXPECT_FALSE(items[2].IsExpression);
  // The item now carries the generated name, so it can be looked up like an ordinary column.
  EXPECT_EQ(items[2].FieldName, computed.Name);
  EXPECT_TRUE(op->HasComputedColumns);
  EXPECT_TRUE(op->ResultFieldsSet);

  Run(*op);
  EXPECT_THAT(OutputNames(*op), ElementsAre("Name", "Number", computed.Name, "Letter"));
  // The null QTY of row 2 stays null through the expression, while the constant 'x' appears in
  // each row.
  EXPECT_THAT(Read(*op), ElementsAre(ElementsAre("pen", "1", "5", "x"), ElementsAre("ink", "2", "NULL", "x"),
                                     ElementsAre("cap", "3", "7", "x"), ElementsAre("box", "4", "1", "x")));
}

// A read-only plan gives the select list to the table operator and then
// to the copy over it; swapped aliases must not swap the columns.
TEST_F(TableOperatorTest, ACopyTakesSwappedAliasesByTheirColumns) {
  auto op = TableOp("ITEMS", "I");
  std::vector<TABSSelectListItem> first = List(Item("NAME", "", "CODE"), Item("CODE", "", "NAME"));
  // Column 2 (NAME) is now displayed as CODE and column 1 (CODE) as NAME, so each display name
  // equals the other column's real name.
  op->SetResultFields(first, false);
  auto copy = std::make_unique<TABSAOTableExpr>(std::move(op));
  std::vector<TABSSelectListItem> second = List(Item("NAME", "", "CODE"), Item("CODE", "", "NAME"));
  // The same list must find the real names again. A match by display name would take NAME for
  // column 1 and give "b", "pen" for the first row instead of "pen", "b".
  copy->SetResultFields(second, false);
  Run(*copy);
  EXPECT_THAT(OutputNames(*copy), ElementsAre("CODE", "NAME"));
  EXPECT_THAT(Read(*copy), ElementsAre(ElementsAre("pen", "b"), ElementsAre("ink", "a"), ElementsAre("cap", "b"),
                                       ElementsAre("box", "c")));
}

TEST_F(TableOperatorTest, BadReferencesAreRefused) {
  {
    // Without a qualifier the lookup itself fails, which gives the plain "cannot find field"
    // error.
    auto op = ProjectionOverItems();
    std::vector<TABSSelectListItem> items = {Item("NOPE")};
    test::ExpectEngineError([&] { op->SetResultFields(items, false); }, 10305, "Cannot find field NOPE");
  }
  const std::vector<TABSSelectListItem> wrong = {Item("ID", "x"), Item("*", "x")};
  for (const TABSSelectListItem& bad : wrong) {
    auto op = TableOp("ITEMS", "i");
    // The qualifier is checked before the name is looked at.
    std::vector<TABSSelectListItem> items = {bad};
    // NOPE does not exist either, so getting 30327 and not 10305 shows which check comes first.
    // The message has the alias and the qualifier in upper case although both were given in lower
    // case.
    items[0].FieldName = bad.AllFields ? "" : "NOPE";
    test::ExpectEngineError([&] { op->SetResultFields(items, false); }, 30327,
                            "Invalid table name in reference. Table name = ITEMS, table alias = I, tname = X");
  }
}

TEST_F(TableOperatorTest, AQualifiedStarOnTheTableChoosesTheWholeTable) {
  auto op = TableOp("ITEMS", "i");
  std::vector<TABSSelectListItem> items = {Item("*", "I")};
  op->SetResultFields(items, false);
  // A star over the whole table does not count as a chosen list, so the flag stays false; the copy
  // above still sees the four columns in table order.
  EXPECT_FALSE(op->ResultFieldsSet);
  auto copy = std::make_unique<TABSAOTableExpr>(std::move(op));
  std::vector<TABSSelectListItem> all = {Item("*")};
  copy->SetResultFields(all, false);
  Run(*copy);
  EXPECT_THAT(OutputNames(*copy), ElementsAre("ID", "CODE", "NAME", "QTY"));
  EXPECT_EQ(Read(*copy).size(), 4U);
}

TEST_F(TableOperatorTest, BuildFieldNamesMakesClashingNamesUnique) {
  struct Case {
    std::vector<std::pair<std::string, bool>> Columns;  // name, hidden
    std::vector<std::string> Names;
  };
  // A clash first adds "_1" and then one more digit per further clash: the fourth ID tries ID_1
  // and ID_12 before ID_123 is free. Names are compared without regard to case, and a hidden
  // column takes part too, so "id" after "ID" becomes id_1.
  const std::vector<Case> cases = {
      {{{"ID", false}, {"ID", false}, {"ID", false}, {"ID", false}}, {"ID", "ID_1", "ID_12", "ID_123"}},
      {{{"ID", false}, {"id", true}}, {"ID", "id_1"}},
      // Hidden columns are named first, so a visible clash moves.
      {{{"A", true}, {"A", true}, {"A_1", false}}, {"A", "A_1", "A_1_1"}},
      {{{"X", false}, {"Y", false}}, {"X", "Y"}},
  };
  for (const Case& c : cases) {
    TABSAOTableExpr op(TableOp("ITEMS"));
    // The columns of ITEMS are replaced by bare links, so just the name and the hidden flag of
    // each case decide the result.
    op.Columns.clear();
    for (const auto& [name, hidden] : c.Columns) {
      TABSFieldLink link;
      link.Name = name;
      link.Hidden = hidden;
      op.Columns.push_back(std::move(link));
    }
    op.BuildFieldNames();
    std::vector<std::string> names;
    for (const TABSFieldLink& link : op.Columns) names.push_back(link.Name);
    EXPECT_EQ(names, c.Names);
  }
}

// An operator whose left side an outer join pads with NULL.
class PaddingOperator : public TABSAO {
 public:
  // Has no right input and relays column 0 of the left one. Not being materialized, it reads
  // through to that input, and the test sets LeftIsNull by hand as a join would for a row without
  // a match.
  explicit PaddingOperator(std::unique_ptr<TABSAO> left) : TABSAO(std::move(left), nullptr, "", "") {
    Materialized = false;
    AddColumnFromInput(0, false);
  }
};

TEST_F(TableOperatorTest, ReadingValues) {
  auto op = TableOp("ITEMS");
  ASSERT_TRUE(op->OpenTables());
  // A value is read from the current row, so the operator must stand on one first.
  op->ResultFirst();
  TABSVariant value;
  test::ExpectEngineError([&] { op->GetFieldValue(value, 4, true); }, 10307,
                          "Invalid field number - FieldNo = 4, FieldCount = 4");
  test::ExpectEngineError([&] { op->GetFieldValue(value, -1, true); }, 10307,
                          "Invalid field number - FieldNo = -1, FieldCount = 4");
  // Columns start hidden, so a read without the hidden-allowed flag is refused; the read of column
  // 2 further down passes true and succeeds.
  test::ExpectEngineError([&] { op->GetFieldValue(value, 1, false); }, 10310,
                          "Cannot access hidden field: table name = ITEMS, field name = CODE, display name = , "
                          "FieldNo = 1");
  // Each getter has its own error code, but they share the range 0 to 3 and name the field count.
  const std::vector<std::pair<int32_t, std::function<void()>>> numbers = {
      {10306, [&] { op->GetFieldName(7, false); }},   {10306, [&] { op->GetLinkName(-1); }},
      {10376, [&] { op->GetFieldType(4); }},          {10377, [&] { op->GetFieldSize(-1); }},
      {10378, [&] { op->GetFieldPrecision(4); }},
  };
  for (const auto& [code, action] : numbers) test::ExpectEngineError(action, code, HasSubstr("FieldCount = 4"));
  // The argument counts from 0 and the message from 1 as in SQL, so 0 is reported as 1 and -1 as
  // 0. No result column has been chosen yet, so even 0 is out of range.
  test::ExpectEngineError([&] { op->GetOrderByFieldName(0); }, 20243, "Invalid field number in ORDER BY clause: 1");
  test::ExpectEngineError([&] { op->GetOrderByFieldName(-1); }, 20243, "Invalid field number in ORDER BY clause: 0");
  op->GetFieldValue(value, 2, true);
  EXPECT_EQ(value.GetAsString(), "pen");

  TABSFieldLink unlinked;
  unlinked.Name = "LOOSE";
  // With a fifth column number 4 passes the range check, so the read gets as far as the missing
  // link and raises 10309 instead of 10307.
  op->Columns.push_back(std::move(unlinked));
  test::ExpectEngineError([&] { op->GetFieldValue(value, 4, true); }, 10309,
                          "Invalid field link: table name = ITEMS, FieldNo = 4");
  // Removed again so that the padding operator gets an input with its four linked columns.
  op->Columns.pop_back();

  // Takes the operator over; from here on it is reached through padded.Left.
  PaddingOperator padded(std::move(op));
  padded.Left->ResultFirst();
  padded.GetFieldValue(value, 0, true);
  EXPECT_EQ(value.GetAsString(), "1");
  padded.LeftIsNull = true;
  // The input is not touched: its table is closed.
  padded.Left->ResultTable->Close();
  padded.GetFieldValue(value, 0, true);
  EXPECT_TRUE(value.IsNull());
  int32_t field_no = 0;
  // A padded side has no physical field behind it, so the lookup gives no table to read from.
  EXPECT_EQ(TABSAO::ResolvePhysicalField(&padded, field_no), nullptr);
}

TEST_F(TableOperatorTest, AnEmptyTableReadsAsNull) {
  CreateTable("EMPTY", {{"A", "INTEGER"}});
  auto op = TableOp("EMPTY");
  ASSERT_TRUE(op->OpenTables());
  op->ResultFirst();
  EXPECT_TRUE(op->ResultEof());
  TABSVariant value;
  // Set to 5 beforehand, so the check fails if the read leaves the old value in place instead of
  // making it null.
  value.SetAsInt32(5);
  op->GetFieldValue(value, 0, true);
  EXPECT_TRUE(value.IsNull());
}

TEST_F(TableOperatorTest, TheConditionIsEvaluatedInTheCursorsScan) {
  auto op = TableOp("ITEMS");
  // Conditions added one after the other must both hold. ID > 1 leaves rows 2, 3 and 4; QTY < 7
  // then drops row 2, whose QTY is null, and row 3 with 7, so row 4 with 1 remains.
  op->AddCondition(Condition("ID > 1"));
  op->AddCondition(Condition("QTY < 7"));
  std::vector<TABSSelectListItem> items = {Item("ID")};
  op->SetResultFields(items, false);
  Run(*op);
  // The cursor points to the operator's own expression, not to a copy, so the operator must keep
  // it alive while the cursor scans.
  EXPECT_EQ(op->ResultTable->Cursor()->ConditionExpression, op->Condition.get());
  EXPECT_THAT(Read(*op), ElementsAre(ElementsAre("4")));
}

TEST_F(TableOperatorTest, SortByAnExistingIndexMakesNoNewOne) {
  auto op = TableOp("ITEMS");
  std::vector<TABSSelectListItem> items = {Item("ID")};
  op->SetResultFields(items, false);
  op->SetSortSpecification("ID", "", "");
  std::unique_ptr<TABSSortLists> handed;
  // The table operator does not give the sort away: it meets it through an index when it runs.
  EXPECT_FALSE(op->HandOverSort(handed));
  Run(*op);
  EXPECT_EQ(op->ResultTable->IndexName(), "IDX_ID");
  // The definitions are read again before counting, so an index made during the run would show up
  // as a second one.
  op->ResultTable->UpdateIndexDefs();
  EXPECT_EQ(op->ResultTable->AdvIndexDefs.Count(), 1);
}

TEST_F(TableOperatorTest, SortByATemporaryIndexMakesItOnceForTwoPlans) {
  std::string first_index;
  // Keeps the first plan alive with its table while the second runs, so the second can find the
  // temporary index already made.
  std::vector<std::unique_ptr<TABSAOTable>> plans;
  for (int plan = 0; plan < 2; ++plan) {
    plans.push_back(TableOp("ITEMS"));
    TABSAOTable* op = plans.back().get();
    std::vector<TABSSelectListItem> items = {Item("NAME")};
    op->SetResultFields(items, false);
    // The second list names the fields sorted downwards, so the names come as pen, ink, cap, box.
    op->SetSortSpecification("NAME", "NAME", "");
    Run(*op);
    EXPECT_THAT(op->ResultTable->IndexName(), ::testing::StartsWith("TEMPORARY_INDEX_"));
    if (plan == 0) first_index = op->ResultTable->IndexName();
    EXPECT_EQ(op->ResultTable->IndexName(), first_index);
    EXPECT_THAT(Read(*op), ElementsAre(ElementsAre("pen"), ElementsAre("ink"), ElementsAre("cap"), ElementsAre("box")));
  }
}

TEST_F(TableOperatorTest, OpeningFailureNamesTheTableAndTheCause) {
  for (const bool memory : {false, true}) {
    // Made anew in each round, because the operator takes the table over even when its constructor
    // raises.
    auto table = Table("MISSING", memory);
    std::string message;
    EXPECT_EQ(test::NativeErrorOf([&] { TABSAOTable op("MISSING", "", nullptr, std::move(table)); }, &message),
              10303);
    // The message tells the kind of table as a digit, 0 for the database file and 1 for MEMORY,
    // and the cause follows after the colon.
    EXPECT_THAT(message, HasSubstr(std::string("Error on opening table \"MISSING\" (InMemory = ") +
                                   (memory ? "1" : "0") + ") in SQL query: "));
    EXPECT_THAT(message, HasSubstr("MISSING"));
  }
}

}  // namespace table_operator_test
}  // namespace roz::testing
