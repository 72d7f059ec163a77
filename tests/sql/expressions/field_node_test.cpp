/*
 * Checks how a field reference finds its column and then delivers a value. A node is bound either
 * to a cursor, where it reads a record buffer at the offset of the field, or to a plan operator,
 * which it asks for the value; the other pointer is then null. A fake operator and a cursor with
 * renamed visible columns stand in for the two sources. The cases go from name lookup and outer
 * references through alias replacement to reading each storage type from a buffer. Binding comes
 * first throughout, since type, offset and value all depend on it.
 */
#include "engine/sql/expressions/expression.h"
#include "engine/sql/expressions/field_node.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/core/containers/bit_array.h"
#include "engine/sql/expressions/algebra_operator.h"
#include "engine/sql/expressions/enclosing_row.h"
#include "engine/sql/expressions/select_list_item.h"
#include "platform/text/case_mapping.h"
#include "tests/core/fixtures/fake_cursor.h"
#include "tests/support/engine_error_checks.h"

namespace roz {
namespace field_node_test {

using ::testing::ElementsAre;

// ---- a fake plan operator ----

struct FakeColumn {
  std::string Name;
  std::string Table;
  TABSAdvancedType Type = atInteger;
  int32_t Size = 0;
  int32_t Precision = 0;
  // FindFields may clear this, so a lookup can change the column for the lookups after it.
  bool Hidden = false;
  // Handed out as a 32-bit integer whatever Type says, which keeps the checks on values simple.
  int32_t Value = 0;
};

class FakeOperator : public IAlgebraOperator {
 public:
  explicit FakeOperator(std::vector<FakeColumn> columns) : columns(std::move(columns)) {}

  int32_t FindFields(std::string_view field_name, std::string_view table_name, TFindFieldsOptions options,
                     std::vector<int32_t>* result_list) override {
    // Kept from the latest call, matching or not, so a test can see how the node asked.
    last_options = options;
    int32_t count = 0;
    for (size_t i = 0; i < columns.size(); ++i) {
      FakeColumn& column = columns[i];
      // Names compare without regard to case, and an empty table name fits every table. With the
      // columns t.A and u.A, asking for "a" counts two, and asking for "u", "a" counts one.
      if (platform::UpperCase(column.Name) != platform::UpperCase(field_name)) continue;
      if (!table_name.empty() && platform::UpperCase(column.Table) != platform::UpperCase(table_name)) continue;
      if (options.SkipHidden && column.Hidden) continue;
      ++count;
      if (result_list != nullptr) result_list->push_back(static_cast<int32_t>(i));
      // With KeepHidden set as well, the column stays hidden even though Unhide was asked for.
      if (options.Unhide && !options.KeepHidden) column.Hidden = false;
    }
    return count;
  }
  // The prefix exists only here, so a node whose LinkName starts with it must have got the name
  // from the operator.
  std::string GetLinkName(int32_t field_no) const override { return "LINK_" + At(field_no).Name; }
  TABSAdvancedType GetFieldType(int32_t field_no) const override { return At(field_no).Type; }
  int32_t GetFieldSize(int32_t field_no) const override { return At(field_no).Size; }
  int32_t GetFieldPrecision(int32_t field_no) const override { return At(field_no).Precision; }
  void GetFieldValue(TABSVariant& value, int32_t field_no, bool allow_hidden) override {
    // A node has to ask with hidden columns allowed, since it may be bound to one; any other call
    // fails the test.
    EXPECT_TRUE(allow_hidden);
    value.SetAsInt32(At(field_no).Value);
  }

  // The condition is accepted and destroyed on return; no test here looks at it.
  void AddCondition(std::unique_ptr<TABSExpression> /*condition*/) override {}

  std::vector<FakeColumn> columns;
  TFindFieldsOptions last_options;

 private:
  // The checked access throws on a wrong number, including -1, which turns into a huge index,
  // instead of reading outside the list.
  const FakeColumn& At(int32_t field_no) const { return columns.at(static_cast<size_t>(field_no)); }
};

// ---- a cursor over fake records ----

void AddField(TABSFieldDefs& fields, const char* name, TABSAdvancedType type, int32_t size = 0) {
  TABSFieldDef& field = fields.AddCreated();
  field.SetName(name);
  field.SetDataType(type, size);
}

// ID INTEGER, NAME STRING(10), PRICE FLOAT, shown as COST (PRICE) and ID.
class ProjectedCursor : public testing::FakeCursor {
 public:
  ProjectedCursor() {
    // The fields have to be added before Open, and RecordBufferSize is read only after it. The
    // buffer gets its final size before its address is handed to the cursor, because a later
    // resize could move it.
    AddField(table_fields, "ID", atInteger);
    AddField(table_fields, "NAME", atString, 10);
    AddField(table_fields, "PRICE", atFloat);
    Open();
    // The second list holds the aliases, where an empty one leaves the name alone. So PRICE is
    // visible as COST and ID as itself, while NAME is in the table but not visible.
    SetProjection({"PRICE", "ID"}, {"COST", ""});
    buffer.resize(static_cast<size_t>(RecordBufferSize));
    CurrentRecordBuffer = buffer.data();
  }
  std::vector<uint8_t> buffer;
};

TEST(FieldNodeTest, ResolvesAllFieldsThenVisibleAliasesThenTheLinkName) {
  ProjectedCursor cursor;
  struct Case {
    const char* field_name;
    const char* link_name;
    int32_t field_no;  // -1: 30115
  };
  // The numbers are those of the table, not of the projection: COST is the first visible column,
  // yet gives 2, the place of PRICE. The name "name" is found although it is not visible. The link
  // name counts only when the field name fails, so name with link price gives 1 and other with
  // link price gives 2.
  const Case cases[] = {
      {"name", "", 1},          {"ID", "", 0},        {"Price", "", 2},     {"cost", "", 2},
      {"other", "price", 2},    {"other", "COST", 2}, {"other", "", -1},    {"other", "none", -1},
      {"name", "price", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field_name) + "/" + c.link_name);
    // Built without a cursor, so the binding checked below can come only from AssignCursor.
    TABSExprNodeField node(nullptr, "", c.field_name);
    node.LinkName = c.link_name;
    if (c.field_no < 0) {
      test::ExpectEngineError([&] { node.AssignCursor(&cursor, nullptr, nullptr); }, 30115,
                              std::string("Field '") + c.field_name + "' not found");
      continue;
    }
    node.AssignCursor(&cursor, nullptr, nullptr);
    EXPECT_EQ(node.Cursor, &cursor);
    EXPECT_EQ(node.FieldNo, c.field_no);
    const TABSFieldDef& field = cursor.TableFieldDefs.GetItem(c.field_no);
    EXPECT_EQ(node.Offset, field.BufferOffset);
    EXPECT_EQ(node.DataType, field.AdvancedFieldType);
    EXPECT_EQ(node.BaseType, field.BaseFieldType);
    EXPECT_EQ(node.GetDataType(), field.AdvancedFieldType);
    EXPECT_EQ(node.RecordBuffer, cursor.CurrentRecordBuffer);
  }
  TABSExprNodeField sized(&cursor, "", "NAME");
  // Given a cursor, the constructor binds at once; the size is the declared one of STRING(10).
  EXPECT_EQ(sized.GetDataSize(), 10);
}

// An enclosing cursor with one column, OUTERCOL, standing on a record.
struct OuterCursorOnARecord {
  OuterCursorOnARecord() {
    // The same order as above: the field, then Open, then a buffer of the size that Open has
    // settled.
    AddField(cursor.table_fields, "OUTERCOL", atSmallInt);
    cursor.Open();
    buffer.resize(static_cast<size_t>(cursor.RecordBufferSize));
    cursor.CurrentRecordBuffer = buffer.data();
  }
  testing::FakeCursor cursor;
  std::vector<uint8_t> buffer;
};

TEST(FieldNodeTest, AssignCursorCasesAndErrors) {
  ProjectedCursor inner;
  OuterCursorOnARecord outer_record;
  testing::FakeCursor& outer = outer_record.cursor;
  FakeOperator op({{.Name = "OPCOL", .Table = "t", .Type = atLargeInt, .Size = 8, .Value = 5}});

  TABSExprNodeField node(nullptr, "", "name");
  test::ExpectEngineError([&] { node.AssignCursor(nullptr, nullptr, nullptr); }, 30202, "Value is Null");

  // A reference of the query itself: its cursor, else the outer cursor.
  TABSExprNodeField in_outer(nullptr, "", "outercol");
  in_outer.AssignCursor(&inner, nullptr, &outer);
  // The inner cursor has no such column, so the outer one is used, and its record buffer comes
  // along with it.
  EXPECT_EQ(in_outer.Cursor, &outer);
  EXPECT_EQ(in_outer.RecordBuffer, outer.CurrentRecordBuffer);
  EXPECT_EQ(in_outer.DataType, atSmallInt);
  // The operator does know opcol, but a reference that is not outer never turns to it, so the
  // lookup still ends in 30115.
  test::ExpectEngineError([&] { TABSExprNodeField(nullptr, "", "opcol").AssignCursor(&inner, &op, &outer); },
                          30115, "Field 'opcol' not found");

  // An outer reference: the outer cursor, else the operator, else unbound
  // without an error.
  TABSExprNodeField outer_ref(nullptr, "", "outercol");
  outer_ref.IsOuter = true;
  outer_ref.AssignCursor(&inner, &op, &outer);
  // Found in the outer cursor, so the operator is not needed and AO stays null.
  EXPECT_EQ(outer_ref.Cursor, &outer);
  EXPECT_EQ(outer_ref.AO, nullptr);
  EXPECT_EQ(outer_ref.RecordBuffer, outer.CurrentRecordBuffer);

  TABSExprNodeField via_operator(nullptr, "", "opcol");
  via_operator.IsOuter = true;
  via_operator.AssignCursor(&inner, &op, &outer);
  EXPECT_EQ(via_operator.AO, &op);
  EXPECT_EQ(via_operator.Cursor, nullptr);
  EXPECT_EQ(via_operator.GetValue().GetAsInt32(), 5);

  TABSExprNodeField unbound(nullptr, "", "nowhere");
  unbound.IsOuter = true;
  // Zero stands for no error: an outer reference that nobody knows is left unbound, and the
  // failure comes only when its value or type is wanted.
  EXPECT_EQ(test::NativeErrorOf([&] { unbound.AssignCursor(&inner, &op, &outer); }), 0);
  EXPECT_EQ(unbound.Cursor, nullptr);
  EXPECT_EQ(unbound.AO, nullptr);
  test::ExpectEngineError([&] { unbound.GetValue(); }, 30196, "Dataset and AO not assigned");
  std::vector<uint8_t> buffer(16);
  // Side 1 is the side of outer references. Having a buffer is still not enough to read, because
  // the node has no field to look for in it.
  unbound.AssignRecordBuffer(buffer.data(), 1);
  test::ExpectEngineError([&] { unbound.GetValue(); }, 30196, "Dataset and AO not assigned");
  test::ExpectEngineError([&] { unbound.GetDataType(); }, 30284, "Cannot determine expression type");
}

// A kept plan binds its conditions to the enclosing row at every run, and
// a reference keeps what a row answered for its name. A row made later in
// the same place is another row: it is asked anew.
TEST(FieldNodeTest, AnOuterReferenceAsksEveryEnclosingRowAnew) {
  ProjectedCursor inner;
  OuterCursorOnARecord outer_record;
  testing::FakeCursor& outer = outer_record.cursor;
  // The enclosing query without the column; the operator named further has it, and so has the
  // outer cursor. That cursor would give a SMALLINT, so the type and the value 9 tell which source
  // was used.
  FakeOperator without(std::vector<FakeColumn>{{.Name = "OTHER", .Table = "t"}});
  FakeOperator with({{.Name = "OUTERCOL", .Table = "t", .Type = atSmallInt, .Value = 7}});
  FakeOperator further({{.Name = "OUTERCOL", .Table = "f", .Type = atLargeInt, .Size = 8, .Value = 9}});

  TABSExprNodeField node(nullptr, "", "outercol");
  node.IsOuter = true;
  // One place for two rows in turn, so that the second sits where the
  // first did.
  alignas(TABSEnclosingRow) std::byte place[sizeof(TABSEnclosingRow)];
  // Known only to the query further out: read from that query's row, never
  // from the enclosing cursor's column of the same name; so at every run.
  TABSEnclosingRow* row = new (place) TABSEnclosingRow(without, &further);
  // The second run repeats the binding with the same row and must come to the same answer, even
  // though an outer cursor with a fitting column is on offer.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    node.AssignCursor(&inner, row, &outer);
    EXPECT_EQ(node.AO, row);
    EXPECT_EQ(node.Cursor, nullptr);
    EXPECT_EQ(node.DataType, atLargeInt);
    EXPECT_EQ(node.GetValue().GetAsInt32(), 9);
  }
  // The row the next plan stands for sits where the last one did, and
  // knows the name as the enclosing query's own column.
  row->~TABSEnclosingRow();
  // The address is the same as before, so a node that recognised a row by its address alone would
  // keep the old answer, the LARGEINT from further. The new row knows the name itself, and the
  // node has to turn to the outer cursor. The 7 in the operator is not what it reads.
  row = new (place) TABSEnclosingRow(with, &further);
  node.AssignCursor(&inner, row, &outer);
  EXPECT_EQ(node.Cursor, &outer);
  EXPECT_EQ(node.AO, nullptr);
  EXPECT_EQ(node.DataType, atSmallInt);
  EXPECT_EQ(node.RecordBuffer, outer.CurrentRecordBuffer);
  // Objects built by placement new must be ended by hand; the bytes under them are freed with the
  // stack frame.
  row->~TABSEnclosingRow();
}

TEST(FieldNodeTest, AssignAOResolvesInTheFirstThenTheSecondOperator) {
  // Both operators have a column A, and they differ in table, type and value, so a binding to the
  // wrong one shows.
  FakeOperator first({{.Name = "A", .Table = "t", .Type = atInteger, .Size = 4, .Precision = 0, .Value = 1},
                      {.Name = "B", .Table = "t", .Type = atFloat, .Size = 8, .Precision = 3, .Value = 2}});
  FakeOperator second({{.Name = "C", .Table = "u", .Type = atString, .Size = 30, .Value = 3},
                       {.Name = "A", .Table = "u", .Type = atSmallInt, .Value = 4}});
  ProjectedCursor outer;

  TABSExprNodeField b(nullptr, "", "b");
  b.AssignAO(&first, &second, nullptr);
  EXPECT_EQ(b.AO, &first);
  EXPECT_EQ(b.FieldNo, 1);
  // The operator supplies the link name, size, precision and type. The offset stays 0, as the
  // value is asked for and not read from a buffer.
  EXPECT_EQ(b.LinkName, "LINK_B");
  EXPECT_EQ(b.Offset, 0);
  EXPECT_EQ(b.DataType, atFloat);
  EXPECT_EQ(b.BaseType, btFloat);
  EXPECT_EQ(b.GetDataSize(), 8);
  EXPECT_EQ(b.Precision, 3);
  EXPECT_EQ(b.GetDataType(), atFloat);
  // The column is declared as FLOAT, but the fake hands out its plain integer; the binding is what
  // counts here.
  EXPECT_EQ(b.GetValue().GetAsInt32(), 2);

  TABSExprNodeField c(nullptr, "u", "C");
  c.AssignAO(&first, &second, nullptr);
  EXPECT_EQ(c.AO, &second);
  EXPECT_EQ(c.GetValue().GetAsInt32(), 3);
  // A qualified name passes over the first operator's column of that name.
  TABSExprNodeField ua(nullptr, "u", "a");
  ua.AssignAO(&first, &second, nullptr);
  EXPECT_EQ(ua.AO, &second);
  // Numbered within the operator that was found: A is the second column there, hence 1. An
  // unqualified "a" would have stopped at the first operator with 0.
  EXPECT_EQ(ua.FieldNo, 1);

  // These messages put table and field together with a dot, which stays even without a table, as
  // in '.z' below. The error 30115 from binding to a cursor names the field alone.
  test::ExpectEngineError([&] { TABSExprNodeField(nullptr, "v", "a").AssignAO(&first, &second, nullptr); }, 30197,
                          "Field 'v.a' not found");
  test::ExpectEngineError([&] { TABSExprNodeField(nullptr, "", "z").AssignAO(&first, nullptr, nullptr); }, 30197,
                          "Field '.z' not found");

  // A rebinding that fails leaves no earlier binding standing.
  TABSExprNodeField rebound(nullptr, "", "C");
  rebound.AssignAO(&second, nullptr, nullptr);
  // The node was bound to the second operator just before. When the first one does not know C, AO
  // has to be null afterwards, not still the old operator.
  test::ExpectEngineError([&] { rebound.AssignAO(&first, nullptr, nullptr); }, 30197);
  EXPECT_EQ(rebound.AO, nullptr);

  // An outer reference that no operator knows goes to the outer cursor.
  TABSExprNodeField outer_ref(nullptr, "", "cost");
  outer_ref.IsOuter = true;
  outer_ref.AssignAO(&first, &second, &outer);
  EXPECT_EQ(outer_ref.Cursor, &outer);
  EXPECT_EQ(outer_ref.AO, nullptr);
  // The alias COST leads to PRICE, the third field of the table, just as in a direct binding to
  // the cursor.
  EXPECT_EQ(outer_ref.FieldNo, 2);
  TABSExprNodeField lost(nullptr, "", "z");
  lost.IsOuter = true;
  // With no operator match and no outer cursor the error is the one for a null value, 30202; only
  // a cursor that was really searched leads to 30197.
  test::ExpectEngineError([&] { lost.AssignAO(&first, &second, nullptr); }, 30202, "Value is Null");
  test::ExpectEngineError([&] { lost.AssignAO(&first, &second, &outer); }, 30197, "Field '.z' not found");
}

TEST(FieldNodeTest, TheHiddenOptionDecidesHowColumnsAreLookedUp) {
  // Two columns of the same name, the first of them hidden, so the number of the column found
  // tells whether hidden ones were passed over.
  FakeOperator op({{.Name = "A", .Table = "", .Type = atInteger, .Size = 0, .Precision = 0, .Hidden = true},
                   {.Name = "A", .Table = "t"}});
  TABSExprNodeField shown(nullptr, "", "a");
  // By default hidden columns take part. Both columns match, and the node takes the first without
  // complaining about the second, so it is bound to the hidden one.
  shown.AssignAO(&op, nullptr, nullptr);
  EXPECT_FALSE(op.last_options.SkipHidden);
  EXPECT_TRUE(op.last_options.KeepHidden);
  EXPECT_TRUE(op.last_options.Unhide);
  EXPECT_EQ(shown.FieldNo, 0);

  TABSExprNodeField skipping(nullptr, "", "a");
  skipping.HiddenOption = true;
  // Set once more so that this half does not depend on what the lookup above did to the column.
  op.columns[0].Hidden = true;
  skipping.AssignAO(&op, nullptr, nullptr);
  EXPECT_TRUE(op.last_options.SkipHidden);
  EXPECT_FALSE(op.last_options.Unhide);
  // Column 0 is skipped this time, which leaves the second one.
  EXPECT_EQ(skipping.FieldNo, 1);
}

TEST(FieldNodeTest, CanEvaluateAtAOStepByStep) {
  // The bare name b fits two columns of the first operator, which is no clear answer, but just one
  // of the outer operator. That is why the same name gives true or false depending on what else is
  // passed.
  FakeOperator op({{.Name = "A", .Table = ""}, {.Name = "B", .Table = ""}, {.Name = "B", .Table = "t"}});
  FakeOperator outer_op({{.Name = "B", .Table = ""}, {.Name = "C", .Table = ""}});
  ProjectedCursor outer_cursor;
  struct Case {
    const char* name;
    bool with_op;
    bool with_outer_op;
    bool with_outer_cursor;
    bool result;
    bool outer;
  };
  const Case cases[] = {
      {"a", true, true, true, true, false},     // exactly one column at the operator
      {"b", true, true, true, true, true},      // two at the operator: the outer operator's one
      {"b", true, false, false, false, false},  // two, and nothing outside
      {"c", false, true, false, true, true},    // no operator given
      {"cost", true, true, true, true, true},   // only the outer cursor knows it
      {"d", true, true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TABSExprNodeField node(nullptr, "", c.name);
    // Starts as true, so the cases that expect false show that the call itself resets the flag
    // when the name is the operator's own or is found nowhere.
    node.IsOuter = true;
    EXPECT_EQ(node.CanEvaluateAtAO(c.with_op ? &op : nullptr, c.with_outer_op ? &outer_op : nullptr, true,
                                   c.with_outer_cursor ? &outer_cursor : nullptr),
              c.result);
    EXPECT_EQ(node.IsOuter, c.outer);
    // The call passes true for hidden columns, and the node takes that over only when it can be
    // evaluated; for "d" the option stays false.
    EXPECT_EQ(node.HiddenOption, c.result);
  }
  TABSExprNodeField node(nullptr, "", "a");
  // Asking whether a node can be evaluated must not change the operator, so Unhide is off. With
  // false as the third argument the other two options are off as well, and with true KeepHidden is
  // on.
  node.CanEvaluateAtAO(&op, nullptr, false, nullptr);
  EXPECT_FALSE(op.last_options.SkipHidden);
  EXPECT_FALSE(op.last_options.KeepHidden);
  EXPECT_FALSE(op.last_options.Unhide);
  node.CanEvaluateAtAO(&op, nullptr, true, nullptr);
  EXPECT_TRUE(op.last_options.KeepHidden);
}

TEST(FieldNodeTest, ReplacePseudonymsTakesTheFirstAliasOnce) {
  // The aliases form a chain that must not be followed: y stands for t.x, X is the alias of t.w,
  // and w that of u.v. Replacing again and again would take y all the way to u.v.
  const std::vector<TABSSelectListItem> items = {
      {.TableName = "t", .FieldName = "x", .IsExpression = false, .Alias = "y"},
      {.TableName = "", .FieldName = "", .IsExpression = true, .Alias = "z"},
      {.TableName = "t", .FieldName = "w", .IsExpression = false, .Alias = "X"},
      {.TableName = "u", .FieldName = "v", .IsExpression = false, .Alias = "w"},
  };
  struct Case {
    const char* table;
    const char* field;
    const char* expected;
  };
  const Case cases[] = {
      {"", "Y", "t.x"},   // y -> t.x, and t.x is no alias to follow again
      {"T", "y", "t.x"},  // a qualifier equal to the item's
      {"u", "y", "u.y"},  // a qualifier that differs
      {"", "z", ".z"},    // an expression's alias stays
      {"", "w", "u.v"},
      {"", "q", ".q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    TABSExprNodeField node(nullptr, c.table, c.field);
    node.ReplacePseudonyms(items);
    // Joined with a dot so that one comparison covers both parts; an empty table name shows as a
    // leading dot.
    EXPECT_EQ(node.TableName + "." + node.FieldName, c.expected);
  }
}

// SELECT n AS id, id AS n ... WHERE id = 1 tests the column n.
TEST(FieldNodeTest, ReplacePseudonymsOfSwappedAliases) {
  const std::vector<TABSSelectListItem> items = {
      {.TableName = "", .FieldName = "n", .IsExpression = false, .Alias = "id"},
      {.TableName = "", .FieldName = "id", .IsExpression = false, .Alias = "n"},
  };
  TABSExprNodeField by_first(nullptr, "", "ID");
  // ID matches the first alias and becomes n. The second item has n as its alias, so going on
  // through the list would turn it back into id.
  by_first.ReplacePseudonyms(items);
  EXPECT_EQ(by_first.FieldName, "n");
  TABSExprNodeField by_second(nullptr, "", "N");
  by_second.ReplacePseudonyms(items);
  EXPECT_EQ(by_second.FieldName, "id");
}

TEST(FieldNodeTest, FieldsInList) {
  TABSExprNodeField node(nullptr, "t", "fName");
  // The list is split at semicolons, spaces around a name are ignored, and case does not matter. A
  // name has to match whole: fnam is no match for fName. The table of the node plays no part.
  EXPECT_TRUE(node.FieldsInList("FNAME"));
  EXPECT_TRUE(node.FieldsInList("id; fname ;x"));
  EXPECT_FALSE(node.FieldsInList("id;fnam"));
  EXPECT_FALSE(node.FieldsInList(""));
}

// ---- reading a record buffer ----

// One field of every storage type read through the buffer path (MEMO and
// WIDEMEMO go through the stream, below).
class AllTypesCursor : public testing::FakeCursor {
 public:
  AllTypesCursor() {
    // Only types of variable length are given a size; the others pass 0. The fields are named F0
    // to F22, so the number in a name is also the field number.
    const std::pair<TABSAdvancedType, int32_t> types[] = {
        {atChar, 6},     {atWideChar, 4}, {atString, 12},   {atWideString, 5}, {atShortInt, 0},  {atSmallInt, 0},
        {atInteger, 0},  {atLargeInt, 0}, {atByte, 0},      {atWord, 0},       {atCardinal, 0},  {atSingle, 0},
        {atFloat, 0},    {atExtended, 0}, {atDate, 0},      {atTime, 0},       {atDateTime, 0},  {atLogical, 0},
        {atCurrency, 0}, {atBytes, 4},    {atVarBytes, 6},  {atBlob, 0},       {atAutoInc, 0},
    };
    int n = 0;
    for (const auto& [type, size] : types) AddField(table_fields, ("F" + std::to_string(n++)).c_str(), type, size);
    Open();
  }
};

// The unsigned samples lie above the signed range of their width, as 200 does for 8 bits, 60000
// for 16 and 4000000000 for 32, and the LARGEINT needs more than 32 bits. A reading with the wrong
// sign or width therefore gives a different number.
void FillValue(TABSVariant& value, TABSBaseType type) {
  switch (type) {
    case btChar: value.SetAsString("ab"); break;
    case btString: value.SetAsString("\xD6\xD0\xCE\xC4 text"); break;
    case btWideChar:
    case btWideString: value.SetAsWideString(u"\u4E2Dx"); break;
    case btShortInt: value.SetAsInt8(-7); break;
    case btSmallInt: value.SetAsInt16(-300); break;
    case btInteger: value.SetAsInt32(123456); break;
    case btLargeInt: value.SetAsInt64(-9876543210LL); break;
    case btByte: value.SetAsUInt8(200); break;
    case btWord: value.SetAsUInt16(60000); break;
    case btCardinal: value.SetAsUInt32(4000000000U); break;
    case btSingle: value.SetAsSingle(1.25F); break;
    case btFloat: value.SetAsDouble(-2.5e10); break;
    case btExtended: value.SetAsExtended(3.75L); break;
    case btDate: value.SetAsDateValue(738000); break;
    case btTime: value.SetAsTimeValue(45296789); break;
    case btDateTime: value.SetAsTimeStamp(45000.5); break;
    case btLogical: value.SetAsBoolean(-1); break;
    case btCurrency: value.SetAsCurrency(12.34); break;
    case btBytes:
    case btVarBytes: value.SetBuffer("\x01\x02\x03\x04", 4, type, CopyMode::Copy); break;
    // FAIL returns from this helper only; the calling test continues with a value that was not
    // filled.
    default: FAIL() << "no sample for type " << static_cast<int>(type);
  }
}

TEST(FieldNodeTest, ReadsEveryStorageTypeFromARecordBuffer) {
  AllTypesCursor cursor;
  // Filled with a byte other than zero, so that memory which nobody has set does not look like a
  // proper zero by chance.
  std::vector<uint8_t> buffer(static_cast<size_t>(cursor.RecordBufferSize), 0xEE);
  cursor.InitRecord(buffer.data(), TApplyDefaults::No);
  cursor.CurrentRecordBuffer = buffer.data();
  const int32_t count = cursor.TableFieldDefs.GetCount();
  std::vector<std::unique_ptr<TABSVariant>> written;
  for (int32_t i = 0; i < count; ++i) {
    const TABSFieldDef& field = cursor.TableFieldDefs.GetItem(i);
    written.push_back(std::make_unique<TABSVariant>());
    if (field.BaseFieldType == btBlob) {
      // The buffer holds the BLOB's reference; its bytes are the value.
      for (int32_t b = 0; b < field.DataSize; ++b) buffer[static_cast<size_t>(field.BufferOffset + b)] = uint8_t(b + 1);
      // Built from the same bytes 1, 2, 3 and so on that were just put in the slot, as the value
      // of this field is the slot itself.
      written.back()->SetBuffer(buffer.data() + field.BufferOffset, field.DataSize, btBlob, CopyMode::Copy);
      // The null flags lie at the start of the record buffer, one bit for each field, and a set
      // bit means NULL. Writing the slot by hand does not touch the flag, so it has to be cleared
      // here, or the field would read as NULL.
      SetBit(false, i, buffer.data());
      continue;
    }
    FillValue(*written.back(), field.BaseFieldType);
    cursor.SetFieldValue(*written.back(), i, TFieldNumbering::Table);
  }
  // Every field read twice through one node each: the holder is reused.
  for (int32_t i = 0; i < count; ++i) {
    const TABSFieldDef& field = cursor.TableFieldDefs.GetItem(i);
    SCOPED_TRACE(field.Name().str());
    // The node is bound on construction and takes over the current buffer of the cursor, which is
    // why that was set above.
    TABSExprNodeField node(&cursor, "", field.Name().str());
    for (int pass = 0; pass < 2; ++pass) {
      TABSVariant& value = node.GetValue();
      // The result is a reference to the holder inside the node, so the next GetValue on the same
      // node overwrites it.
      EXPECT_EQ(&value, &node.Value);
      ASSERT_FALSE(value.IsNull());
      EXPECT_EQ(value.BaseType(), field.BaseFieldType);
      const TABSVariant& expected = *written[static_cast<size_t>(i)];
      // The same bytes as the cursor's own reading of the field.
      TABSVariant reference;
      cursor.GetFieldValue(reference, i, TFieldNumbering::Table);
      ASSERT_EQ(value.DataSize(), reference.DataSize());
      EXPECT_EQ(std::memcmp(value.Data(), reference.Data(), static_cast<size_t>(value.DataSize())), 0);
      // Bytes fields are compared with the reading of the cursor only: a field of 6 was given 4
      // bytes, so its size need not be that of the sample.
      if (IsBytesAdvancedType(field.AdvancedFieldType)) continue;
      if (value.IsString()) {
        // A text reads with the rest of its field after the terminator.
        EXPECT_EQ(value.DataSize(), field.DataSize);
        // Sizes differ from the sample because of that rest, so the text and its length are
        // compared instead of raw bytes.
        EXPECT_EQ(value.GetAsWideString(), expected.GetAsWideString());
        EXPECT_EQ(value.GetStringLength(), expected.GetStringLength());
        continue;
      }
      EXPECT_EQ(value.DataSize(), expected.DataSize());
      EXPECT_EQ(std::memcmp(value.Data(), expected.Data(), static_cast<size_t>(value.DataSize())), 0);
    }
  }
  // A null bit gives NULL and leaves the buffer as it was.
  for (int32_t i = 0; i < count; ++i) SetBit(true, i, buffer.data());
  // Copied after the bits are set, so the comparison at the end sees only changes made by reading.
  const std::vector<uint8_t> before = buffer;
  for (int32_t i = 0; i < count; ++i) {
    TABSExprNodeField node(&cursor, "", cursor.TableFieldDefs.GetItem(i).Name().str());
    EXPECT_TRUE(node.GetValue().IsNull()) << i;
  }
  EXPECT_EQ(buffer, before);
}

TEST(FieldNodeTest, BuffersReachTheNodesOfTheirSideOnly) {
  ProjectedCursor cursor;
  TABSVariant value;
  std::vector<uint8_t> side0(cursor.buffer.size()), side1(cursor.buffer.size());
  for (auto* buffer : {&side0, &side1}) cursor.InitRecord(buffer->data(), TApplyDefaults::No);
  value.SetAsInt32(10);
  // The buffer is named in the call, so the write goes there and not to the current buffer of the
  // cursor.
  cursor.SetFieldValue(value, 0, TFieldNumbering::Table, side0.data());
  value.SetAsInt32(11);
  cursor.SetFieldValue(value, 0, TFieldNumbering::Table, side1.data());

  TABSExprNodeField inner(&cursor, "", "ID");
  TABSExprNodeField outer(nullptr, "", "ID");
  // Has to be set before AssignCursor, which chooses the source by it. Both nodes then use the
  // same cursor and column, so only the side can tell them apart.
  outer.IsOuter = true;
  outer.AssignCursor(&cursor, nullptr, &cursor);
  for (TABSExprNodeField* node : {&inner, &outer}) {
    // Both nodes are offered both buffers. The inner one gets side 1 last and must still read 10
    // from side 0, so a buffer for the other side has to be ignored, not stored. The outer one
    // takes side 1 and reads 11.
    node->AssignRecordBuffer(side0.data(), 0);
    node->AssignRecordBuffer(side1.data(), 1);
  }
  EXPECT_EQ(inner.GetValue().GetAsInt32(), 10);
  EXPECT_EQ(outer.GetValue().GetAsInt32(), 11);
}

}  // namespace field_node_test
}  // namespace roz
