// Field conversions between the framework's definitions, the dataset-level
// list and the engine's schema; the round trip goes through a stored table.
#include "engine/datasets/definitions/field_def_conversions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/errors/exception.h"
#include "tests/datasets/fixtures/bridge_fixture.h"
#include "platform/text/code_page.h"

namespace roz::testing {
namespace field_def_conversions_test {

// Tests the conversions between three forms of a field list: the framework's definitions with
// UTF-8 names, the dataset-level entries, and the engine's fields with separate constraints, where
// names are in the engine code page. Going to the engine, Required and the bounds of an entry turn
// into constraints; coming back, those constraints are folded into the entries again. The simpler
// tests compare results in memory, while the round-trip fixture creates a real table from the
// converted definitions and reads its cursor's definitions back. Several output lists start with a
// GONE entry, since a conversion must replace what the target held.
class ScopedGbk {
 public:
  ScopedGbk() : previous_(platform::EngineCodePage()) { platform::SetEngineCodePage(platform::CodePage::Gbk); }
  ~ScopedGbk() { platform::SetEngineCodePage(previous_); }

 private:
  platform::CodePage previous_;
};

// Runs the action and gives the engine error code it raised, or 0 if it raised nothing. Other
// exception types are not caught here, so they fail the test instead of passing for a code.
int32_t NativeErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EABSException& error) {
    return error.NativeError();
  }
  return 0;
}

TEST(FieldDefConversionTest, FrameworkDefinitionsBecomeEntriesAndBack) {
  ScopedGbk gbk;
  struct Case {
    const char* name;  // UTF-8
    platform::FieldType type;
    int32_t size;
    bool required;
    TABSAdvancedType declared;
  };
  const std::vector<Case> cases = {
      {"ID", platform::ftAutoInc, 0, true, atAutoInc},
      {"型号", platform::ftString, 40, false, atString},
      {"Price", platform::ftCurrency, 0, true, atCurrency},
      {"Note", platform::ftMemo, 0, false, atMemo},
      {"Wide", platform::ftWideString, 12, false, atWideChar},  // the first row of the type table
      {"Stamp", platform::ftDateTime, 0, false, atDateTime},
      {"Flag", platform::ftBoolean, 0, false, atLogical},
      {"Big", platform::ftLargeint, 0, false, atLargeInt},
  };
  platform::FieldDefs framework;
  for (const Case& c : cases) framework.Add(c.name, c.type, c.size, c.required);

  TABSAdvFieldDefs entries;
  entries.Add().Name = "GONE";
  FieldDefsToAdvFieldDefs(framework, entries);
  ASSERT_EQ(entries.Count(), static_cast<int32_t>(cases.size()));
  for (size_t i = 0; i < cases.size(); ++i) {
    const TABSAdvFieldDef& entry = entries.Items(static_cast<int32_t>(i));
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(entry.Name, platform::Utf8ToEngine(cases[i].name));
    EXPECT_EQ(entry.DataType, cases[i].declared);
    EXPECT_EQ(entry.Size, cases[i].size);
    EXPECT_EQ(entry.Required, cases[i].required);
    // A framework definition carries no engine field number, so FieldNo keeps its default of -1.
    EXPECT_EQ(entry.FieldNo, -1);
  }

  platform::FieldDefs back;
  back.Add("GONE", platform::ftString, 1);
  AdvFieldDefsToFieldDefs(entries, back);
  ASSERT_EQ(back.Count(), static_cast<int32_t>(cases.size()));
  for (size_t i = 0; i < cases.size(); ++i) {
    const platform::FieldDef& def = back[static_cast<int32_t>(i)];
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(def.Name, cases[i].name);
    // The type table must work both ways for these types: ftWideString becomes atWideChar and must
    // come back as ftWideString.
    EXPECT_EQ(def.DataType, cases[i].type);
    EXPECT_EQ(def.Size, cases[i].size);
    EXPECT_EQ(def.Required, cases[i].required);
  }
  // The lookup takes the name in UTF-8, ignores case and needs the whole name: price matches
  // Price, Pric does not.
  EXPECT_TRUE(FieldDefsHaveName(back, "型号"));
  EXPECT_TRUE(FieldDefsHaveName(back, "price"));
  EXPECT_FALSE(FieldDefsHaveName(back, "Pric"));
}

TEST(FieldDefConversionTest, AnUnknownFrameworkTypeIsRefused) {
  for (const platform::FieldType type : {platform::ftADT, platform::ftCursor, platform::ftUnknown}) {
    SCOPED_TRACE(std::string(platform::FieldTypeName(type)));
    platform::FieldDefs framework;
    // A good field comes first, so the conversion has to get past it and refuse the second one.
    framework.Add("A", platform::ftInteger);
    framework.Add("ODD", type);
    TABSAdvFieldDefs entries;
    EXPECT_EQ(NativeErrorOf([&] { FieldDefsToAdvFieldDefs(framework, entries); }), 30289);
    TABSFieldDefs engine;
    EXPECT_EQ(NativeErrorOf([&] { FieldDefsToEngineFieldDefs(framework, engine); }), 30289);
  }
}

TEST(FieldDefConversionTest, FrameworkDefinitionsBecomeEngineFields) {
  ScopedGbk gbk;
  platform::FieldDefs framework;
  framework.Add("名称", platform::ftString, 30);
  // Engine names hold at most 255 bytes, so the 300 letters must arrive cut to 255.
  framework.Add(std::string(300, 'N'), platform::ftInteger);
  framework.Add("G", platform::ftGuid, 38);
  TABSFieldDefs engine;
  engine.AddCreated().SetName("GONE");
  FieldDefsToEngineFieldDefs(framework, engine);
  ASSERT_EQ(engine.GetCount(), 3);
  EXPECT_EQ(engine.GetItem(0).Name().str(), platform::Utf8ToEngine("名称"));
  EXPECT_EQ(engine.GetItem(0).AdvancedFieldType, atString);
  EXPECT_EQ(engine.GetItem(0).FieldSize, 30);
  EXPECT_EQ(engine.GetItem(1).Name().str(), std::string(255, 'N'));
  EXPECT_EQ(engine.GetItem(1).AdvancedFieldType, atInteger);
  EXPECT_EQ(engine.GetItem(2).AdvancedFieldType, atGuid);
}

// Engine constraints from entries: which ones, their targets and names.
struct ConstraintCase {
  // Also becomes the last part of the test's name, so it must be unique and made of letters,
  // digits and underscores.
  const char* label;
  bool required;
  bool with_min;
  bool with_max;
  // Passed to the conversion as its temporary flag; when set, no constraints result, whatever the
  // three flags above say.
  bool temporary;
  std::vector<std::string> kinds;  // of the constraints, in order
};

class EntryConstraintTest : public ::testing::TestWithParam<ConstraintCase> {};

// Kinds are compared as words so that a failing case prints a readable list; an unexpected kind
// shows up as a question mark.
std::string KindName(uint8_t kind) {
  switch (kind) {
    case kConstraintPrimary: return "primary";
    case kConstraintUnique: return "unique";
    case kConstraintNotNull: return "notnull";
    case kConstraintCheck: return "check";
    default: return "?";
  }
}

// Required gives a not-null constraint and either bound gives a check, in that order. With both
// bounds the result is still a single check, and a temporary conversion gives none.
TEST_P(EntryConstraintTest, RequiredAndBoundsGiveConstraintsUnlessTemporary) {
  const ConstraintCase& c = GetParam();
  TABSAdvFieldDefs entries;
  TABSAdvFieldDef& entry = entries.Add();
  entry.Name = "QTY";
  entry.DataType = atInteger;
  entry.Required = c.required;
  if (c.with_min) entry.MinValue.SetAsInt32(1);
  if (c.with_max) entry.MaxValue.SetAsInt32(500);
  TABSIndexDefs no_indexes;
  TABSFieldDefs fields;
  TABSConstraintDefs constraints;
  // This older constraint must vanish: each constraint found below has to target QTY, and the
  // temporary case expects an empty list.
  constraints.AddNotNull().TargetName = "GONE";
  AdvFieldDefsToEngineDefs(entries, fields, no_indexes, c.temporary, constraints);
  ASSERT_EQ(fields.GetCount(), 1);
  std::vector<std::string> kinds;
  for (int32_t i = 0; i < constraints.GetCount(); ++i) {
    const TABSConstraintDef& constraint = constraints.GetItem(i);
    kinds.push_back(KindName(constraint.ConstraintKind));
    EXPECT_EQ(constraint.TargetName, "QTY");
    if (constraint.ConstraintKind == kConstraintCheck) {
      const auto& check = static_cast<const TABSConstraintDefCheck&>(constraint);
      // A bound that was not given must stay null in the check, so that max_only does not get a
      // lower limit.
      EXPECT_EQ(check.MinValue.IsNull(), !c.with_min);
      EXPECT_EQ(check.MaxValue.IsNull(), !c.with_max);
      if (c.with_min) {
        EXPECT_EQ(check.MinValue.GetAsInt32(), 1);
      }
      if (c.with_max) {
        EXPECT_EQ(check.MaxValue.GetAsInt32(), 500);
      }
    }
  }
  EXPECT_EQ(kinds, c.kinds);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EntryConstraintTest,
    ::testing::Values(ConstraintCase{"plain", false, false, false, false, {}},
                      ConstraintCase{"required", true, false, false, false, {"notnull"}},
                      ConstraintCase{"required_min", true, true, false, false, {"notnull", "check"}},
                      ConstraintCase{"max_only", false, false, true, false, {"check"}},
                      ConstraintCase{"both_bounds", false, true, true, false, {"check"}},
                      ConstraintCase{"temporary", true, true, true, true, {}}),
    [](const ::testing::TestParamInfo<ConstraintCase>& info) { return std::string(info.param.label); });

// Each primary or unique index gives a constraint named by a prefix and its columns joined with $;
// primary wins when both flags are set. A plain index gives none.
TEST(FieldDefConversionTest, KeyIndexesGiveNamedConstraintsCutOnACharacterBoundary) {
  ScopedGbk gbk;
  // "C_Unique$a" and 126 double-byte characters: byte 255 falls in the
  // middle of a character.
  std::string long_name = "a";
  // Each character adds two bytes, so the name has 1 + 126 * 2 = 253. With the 9 of C_Unique$ and
  // the 2 of $X the full constraint name would need 264.
  for (int i = 0; i < 126; ++i) long_name += platform::Utf8ToEngine("长");
  struct Case {
    bool primary;
    bool unique;
    std::vector<std::string> columns;
    std::string expected;  // "" when no constraint
  };
  const std::vector<Case> cases = {
      {true, false, {"Code", "Line"}, "C_PK$Code$Line"},
      {true, true, {"ID"}, "C_PK$ID"},
      {false, true, {"A", "B"}, "C_Unique$A$B"},
      {false, false, {"A"}, ""},
      {false, true, {long_name, "X"}, ""},
  };
  TABSAdvFieldDefs entries;
  // long_name gets no entry, and its index is still expected to yield a constraint.
  for (const char* name : {"Code", "Line", "ID", "A", "B", "X"}) {
    TABSAdvFieldDef& entry = entries.Add();
    entry.Name = name;
    entry.DataType = atInteger;
  }
  TABSIndexDefs indexes;
  for (size_t i = 0; i < cases.size(); ++i) {
    TABSIndexDef& index = indexes.AddCreated();
    index.SetName("IDX" + std::to_string(i));
    index.ObjectID = 40 + static_cast<int32_t>(i);
    index.Primary = cases[i].primary ? 1 : 0;
    index.Unique = cases[i].unique ? 1 : 0;
    index.SetColumnsFromLists(cases[i].columns, std::vector<std::string>(cases[i].columns.size()),
                              std::vector<std::string>(cases[i].columns.size()));
  }
  TABSFieldDefs fields;
  TABSConstraintDefs constraints;
  AdvFieldDefsToEngineDefs(entries, fields, indexes, false, constraints);
  ASSERT_EQ(constraints.GetCount(), 4);
  // The long one: cut to at most 255 bytes, never inside a character.
  const std::string cut = constraints.GetItem(3).Name().str();
  EXPECT_LE(cut.size(), 255u);
  // After the 10 bytes of C_Unique$a there is room for 245 more, which holds 122 characters in 244
  // bytes; the last byte stays unused.
  EXPECT_EQ(cut.size(), 254u);  // "C_Unique$a" and 122 whole characters
  // A name ending in half a character would not survive the trip through UTF-8 and back.
  EXPECT_EQ(platform::Utf8ToEngine(platform::EngineToUtf8(cut)), cut);
  // next counts constraints while i counts indexes. They part at index 3, which gives no
  // constraint, so index 4 is matched with constraint 3.
  int32_t next = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    if (!c.primary && !c.unique) continue;
    const TABSConstraintDef& constraint = constraints.GetItem(next++);
    EXPECT_EQ(constraint.ConstraintKind, c.primary ? kConstraintPrimary : kConstraintUnique);
    EXPECT_EQ(constraint.TargetName.str(), "IDX" + std::to_string(i));
    EXPECT_EQ(constraint.TargetObjectID, 40 + static_cast<int32_t>(i));
    if (!c.expected.empty()) {
      EXPECT_EQ(constraint.Name().str(), c.expected);
    }
  }
}

TEST(FieldDefConversionTest, EngineFieldsTakeTheEntrysSettings) {
  TABSAdvFieldDefs entries;
  TABSAdvFieldDef& blob = entries.Add();
  blob.Name = "DATA";
  blob.DataType = atBlob;
  blob.BlobCompressionAlgorithm = 2;
  blob.BlobCompressionMode = 7;
  blob.BlobBlockSize = 0;  // none given: the engine's default
  TABSAdvFieldDef& counter = entries.Add();
  counter.Name = "N";
  counter.DataType = atAutoIncInteger;
  counter.AutoincIncrement = 3;
  counter.AutoincInitialValue = 100;
  counter.AutoincMinValue = 50;
  counter.AutoincMaxValue = 900;
  counter.AutoincCycled = true;
  TABSAdvFieldDef& text = entries.Add();
  text.Name = "T";
  text.DataType = atString;
  text.Size = 16;
  text.DefaultValue.SetAsString("abc");
  TABSFieldDefs fields;
  TABSConstraintDefs constraints;
  AdvFieldDefsToEngineDefs(entries, fields, TABSIndexDefs{}, false, constraints);
  ASSERT_EQ(fields.GetCount(), 3);
  EXPECT_EQ(fields.GetItem(0).BlobCompressionAlgorithm, 2);
  EXPECT_EQ(fields.GetItem(0).BlobCompressionMode, 7);
  // The 0 became 102400, the same size a new entry starts with.
  EXPECT_EQ(fields.GetItem(0).BlobBlockSize, 102400);
  EXPECT_EQ(fields.GetItem(0).BaseFieldType, btBlob);
  const TABSFieldDef& n = fields.GetItem(1);
  EXPECT_EQ(n.AutoincIncrement, 3);
  EXPECT_EQ(n.AutoincInitialValue, 100);
  EXPECT_EQ(n.AutoincMinValue, 50);
  EXPECT_EQ(n.AutoincMaxValue, 900);
  EXPECT_EQ(n.AutoincCycled, 1);
  EXPECT_EQ(fields.GetItem(2).FieldSize, 16);
  EXPECT_EQ(fields.GetItem(2).DefaultValue.GetAsString(), "abc");
  // The counter's minimum 50 and maximum 900 belong to its own numbering and do not count as value
  // bounds, so no check constraint appears.
  EXPECT_EQ(constraints.GetCount(), 0);
}

// A constraint of a kind the conversion does not know.
class OddConstraint : public TABSConstraintDef {
 public:
  OddConstraint() : TABSConstraintDef(1, 0) {}
};

TEST(FieldDefConversionTest, ConstraintsOnMissingFieldsOrOfUnknownKindsAreRefused) {
  TABSFieldDefs all;
  TABSFieldDef& field = all.AddCreated();
  field.SetName("A");
  field.SetDataType(atInteger, 0);
  // Constraints point at a field by this id: 5 is found below, 6 and 99 are not.
  field.ObjectID = 5;
  TABSFieldDefs visible;
  visible.AddCreated().Assign(field);
  visible.GetItem(0).FieldNoReference = 0;
  struct Case {
    const char* label;
    std::function<void(TABSConstraintDefs&)> add;
    int32_t code;
  };
  // Not-null and check constraints need their field, and each reports a missing one with its own
  // code. A unique constraint passes even with target 99, as it sets nothing on a field's entry.
  const std::vector<Case> cases = {
      {"not null on a missing field", [](TABSConstraintDefs& c) { c.AddNotNull().TargetObjectID = 6; }, 30032},
      {"check on a missing field", [](TABSConstraintDefs& c) { c.AddCheck().TargetObjectID = 6; }, 30031},
      {"unknown kind", [](TABSConstraintDefs& c) { c.AddItem(std::make_unique<OddConstraint>()); }, 30039},
      {"not null on the field", [](TABSConstraintDefs& c) { c.AddNotNull().TargetObjectID = 5; }, 0},
      {"unique with any target", [](TABSConstraintDefs& c) { c.AddUnique().TargetObjectID = 99; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TABSConstraintDefs constraints;
    c.add(constraints);
    TABSAdvFieldDefs entries;
    EXPECT_EQ(NativeErrorOf([&] { EngineDefsToAdvFieldDefs(visible, all, constraints, entries); }), c.code);
  }
}

TEST(FieldDefConversionTest, TheStoredBlobAlgorithmIsMapped) {
  // Values 0 to 3 map to themselves, and the larger ones tried, 4 and 255, fall back to 0.
  const std::vector<std::pair<uint8_t, uint8_t>> cases = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {255, 0}};
  // The unary plus turns the uint8_t into an int, so a failure prints a number and not a
  // character.
  for (const auto& [stored, expected] : cases) EXPECT_EQ(AdvBlobCompressionAlgorithm(stored), expected) << +stored;
}

// The round trip through a table stored in a file and read back by a new
// connection.
class FieldRoundTripTest : public BridgeTest {
 protected:
  // A table of the entries in a memory database, left closed.
  std::unique_ptr<TABSLocalSession> CreatedInMemory(const char* table, const TABSAdvFieldDefs& entries) {
    TABSFieldDefs fields;
    TABSConstraintDefs constraints;
    AdvFieldDefsToEngineDefs(entries, fields, TABSIndexDefs{}, false, constraints);
    // The cursor uses this session through a plain pointer. It is declared later and so is
    // destroyed first; the caller then owns the session and must keep it alive while the table is
    // in use.
    auto session = Connected(Named("MEMORY"));
    TABSLocalCursor cursor;
    cursor.Session = session.get();
    cursor.TableName = table;
    cursor.CreateTable(fields, TABSIndexDefs{}, constraints);
    return session;
  }
};

// Carries entries to engine definitions, into a table file, and back through a second session;
// apart from FieldNo, each member must return as it was set.
TEST_F(FieldRoundTripTest, EntriesSurviveTheEngineAndComeBack) {
  TABSAdvFieldDefs entries;
  // Hands back a reference so each field can set more; the code finishes with one before adding
  // the next.
  auto add = [&entries](const char* name, TABSAdvancedType type, int32_t size) -> TABSAdvFieldDef& {
    TABSAdvFieldDef& entry = entries.Add();
    entry.Name = name;
    entry.DataType = type;
    entry.Size = size;
    return entry;
  };
  TABSAdvFieldDef& id = add("ID", atAutoIncInteger, 0);
  id.AutoincIncrement = 2;
  id.AutoincInitialValue = 10;
  id.AutoincMinValue = 5;
  id.AutoincMaxValue = 1000;
  id.AutoincCycled = true;
  TABSAdvFieldDef& code = add("CODE", atString, 24);
  code.Required = true;
  code.DefaultValue.SetAsString("none");
  TABSAdvFieldDef& qty = add("QTY", atInteger, 0);
  qty.Required = true;
  qty.MinValue.SetAsInt32(1);
  qty.MaxValue.SetAsInt32(500);
  TABSAdvFieldDef& tick = add("TICK", atLargeInt, 0);
  tick.DefaultValue.SetAsString("NEXT_TICK");  // an expression default stays text
  TABSAdvFieldDef& price = add("PRICE", atFloat, 0);
  price.MaxValue.SetAsDouble(99.5);
  TABSAdvFieldDef& photo = add("PHOTO", atGraphic, 0);
  photo.BlobCompressionAlgorithm = 1;
  photo.BlobCompressionMode = 6;
  photo.BlobBlockSize = 8192;
  // No block size is set here, so the default 102400 must come back, next to the 8192 chosen for
  // PHOTO.
  TABSAdvFieldDef& memo = add("MEMO", atMemo, 0);
  memo.BlobCompressionAlgorithm = 3;
  memo.BlobCompressionMode = 2;
  add("G", atGuid, 0);
  add("BYTES", atBytes, 9);

  platform::FieldDefs framework;
  AdvFieldDefsToFieldDefs(entries, framework);
  TABSIndexDefs indexes;
  TABSIndexDef& primary = indexes.AddCreated();
  primary.SetName("PK");
  primary.Primary = 1;
  // The other two lists run parallel to the columns, with one string per column, empty here.
  primary.SetColumnsFromLists({"CODE", "QTY"}, {"", ""}, {"", ""});
  TABSFieldDefs fields;
  TABSConstraintDefs constraints;
  AdvFieldDefsToEngineDefs(entries, fields, indexes, false, constraints);

  const std::string file = NewFile("round.db");
  {
    // The block ends the first session before the second one opens the file, so what is read back
    // comes from storage.
    auto session = Connected(OnFile(file));
    TABSLocalCursor cursor;
    cursor.Session = session.get();
    cursor.TableName = "T";
    cursor.CreateTable(fields, indexes, constraints);
  }
  auto session = Connected(OnFile(file));
  test::OpenedTable table(*session, "T");
  TABSAdvFieldDefs back;
  EngineDefsToAdvFieldDefs(table.cursor.VisibleFieldDefs, table.cursor.TableFieldDefs, table.cursor.ConstraintDefs,
                           back);
  ASSERT_EQ(back.Count(), entries.Count());
  for (int32_t i = 0; i < entries.Count(); ++i) {
    const TABSAdvFieldDef& want = entries.Items(i);
    const TABSAdvFieldDef& got = back.Items(i);
    SCOPED_TRACE(want.Name);
    EXPECT_EQ(got.Name, want.Name);
    // FieldNo is the stored field's ObjectID, so it is compared with the cursor and not with want,
    // which still has -1.
    EXPECT_EQ(got.FieldNo, table.cursor.TableFieldDefs.GetItem(i).ObjectID);
    EXPECT_GE(got.FieldNo, 0);
    EXPECT_EQ(got.DataType, want.DataType);
    EXPECT_EQ(got.Size, want.Size);
    EXPECT_EQ(got.Required, want.Required);
    EXPECT_EQ(got.DefaultValue.IsNull(), want.DefaultValue.IsNull());
    if (!want.DefaultValue.IsNull()) {
      EXPECT_EQ(got.DefaultValue.GetAsString(), want.DefaultValue.GetAsString());
    }
    EXPECT_EQ(got.MinValue.IsNull(), want.MinValue.IsNull());
    EXPECT_EQ(got.MaxValue.IsNull(), want.MaxValue.IsNull());
    // Comparing as text lets one check serve integer and floating bounds, such as 500 and 99.5.
    if (!want.MinValue.IsNull()) {
      EXPECT_EQ(got.MinValue.GetAsString(), want.MinValue.GetAsString());
    }
    if (!want.MaxValue.IsNull()) {
      EXPECT_EQ(got.MaxValue.GetAsString(), want.MaxValue.GetAsString());
    }
    EXPECT_EQ(got.AutoincIncrement, want.AutoincIncrement);
    EXPECT_EQ(got.AutoincInitialValue, want.AutoincInitialValue);
    EXPECT_EQ(got.AutoincMinValue, want.AutoincMinValue);
    EXPECT_EQ(got.AutoincMaxValue, want.AutoincMaxValue);
    EXPECT_EQ(got.AutoincCycled, want.AutoincCycled);
    EXPECT_EQ(got.BlobCompressionAlgorithm, want.BlobCompressionAlgorithm);
    EXPECT_EQ(got.BlobCompressionMode, want.BlobCompressionMode);
    EXPECT_EQ(got.BlobBlockSize, want.BlobBlockSize);
  }
  // The primary key lives with its index, not with a field.
  bool has_primary = false;
  for (int32_t i = 0; i < table.cursor.ConstraintDefs.GetCount(); ++i) {
    const TABSConstraintDef& constraint = table.cursor.ConstraintDefs.GetItem(i);
    if (constraint.ConstraintKind == kConstraintPrimary) {
      has_primary = true;
      // Built from the prefix and the index's columns in index order.
      EXPECT_EQ(constraint.Name(), "C_PK$CODE$QTY");
    }
  }
  EXPECT_TRUE(has_primary);
}

TEST_F(FieldRoundTripTest, AProjectionShowsConstraintsOnTheFieldsItShows) {
  TABSAdvFieldDefs entries;
  for (const char* name : {"A", "B", "C"}) {
    TABSAdvFieldDef& entry = entries.Add();
    entry.Name = name;
    entry.DataType = atInteger;
    entry.Required = name[0] != 'B';
  }
  entries.Items(2).MinValue.SetAsInt32(7);
  auto session = CreatedInMemory("P", entries);
  test::OpenedTable table(*session, "P");
  // Show C, then B: the entries follow the visible fields.
  table.cursor.SetProjection({"C", "B"}, {"", ""});
  TABSAdvFieldDefs back;
  // A is hidden yet still has a field in the table's full list, which is passed besides the
  // visible one, so its not-null constraint must be passed over and not refused as one on a
  // missing field.
  EngineDefsToAdvFieldDefs(table.cursor.VisibleFieldDefs, table.cursor.TableFieldDefs, table.cursor.ConstraintDefs,
                           back);
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back.Items(0).Name, "C");
  EXPECT_TRUE(back.Items(0).Required);
  // The bound set on position 2 of the table shows up at position 0, where C is now.
  EXPECT_EQ(back.Items(0).MinValue.GetAsInt32(), 7);
  EXPECT_EQ(back.Items(1).Name, "B");
  EXPECT_FALSE(back.Items(1).Required);
  EXPECT_TRUE(back.Items(1).MinValue.IsNull());
}

// Every member of an entry as text.
std::string Describe(const TABSAdvFieldDef& entry) {
  std::string text = entry.Name;
  // The loop deduces one element type from the braces, so the members of other types are cast to
  // int64_t.
  for (int64_t number : {static_cast<int64_t>(entry.FieldNo), static_cast<int64_t>(entry.DataType), static_cast<int64_t>(entry.Required), static_cast<int64_t>(entry.Size),
                         entry.AutoincIncrement, entry.AutoincInitialValue, entry.AutoincMinValue,
                         entry.AutoincMaxValue, static_cast<int64_t>(entry.AutoincCycled), static_cast<int64_t>(entry.BlobCompressionAlgorithm),
                         static_cast<int64_t>(entry.BlobCompressionMode), static_cast<int64_t>(entry.BlobBlockSize)}) {
    text += " " + std::to_string(number);
  }
  for (const TABSVariant* value : {&entry.DefaultValue, &entry.MinValue, &entry.MaxValue}) {
    text += value->IsNull() ? " null" : " '" + value->GetAsString() + "'";
    // The type is printed for nulls too, so a null left over with an old type reads differently
    // from a fresh one.
    text += "/" + std::to_string(static_cast<int>(value->BaseType()));
  }
  return text;
}

// Loads the same table into a used list and into a new one and expects equal text for each entry,
// which shows that no setting of an earlier load remains.
TEST_F(FieldRoundTripTest, ALoadOverHeldEntriesGivesWhatALoadIntoAnEmptyListGives) {
  TABSAdvFieldDefs entries;
  for (const char* name : {"A", "B", "C", "D"}) {
    TABSAdvFieldDef& entry = entries.Add();
    entry.Name = name;
    entry.DataType = name[0] == 'D' ? atMemo : atInteger;
    entry.Required = name[0] != 'B';
  }
  entries.Items(2).MinValue.SetAsInt32(7);
  entries.Items(2).MaxValue.SetAsInt32(9);
  entries.Items(0).DefaultValue.SetAsInt32(4);
  entries.Items(3).BlobCompressionAlgorithm = 1;
  entries.Items(3).BlobCompressionMode = 5;
  auto session = CreatedInMemory("H", entries);
  test::OpenedTable table(*session, "H");
  auto load = [&table](TABSAdvFieldDefs& list) {
    EngineDefsToAdvFieldDefs(table.cursor.VisibleFieldDefs, table.cursor.TableFieldDefs,
                             table.cursor.ConstraintDefs, list);
  };
  // Each projection loads over what the one before left: entries that had
  // a requirement, bounds, a default or BLOB settings show fields without.
  TABSAdvFieldDefs held;
  // Settings that no load has made, to be wiped by the first one.
  held.Add().Name = "GONE";
  held.Items(0).FieldNo = 99;
  held.Items(0).MinValue.SetAsString("x");
  held.Items(0).AutoincCycled = true;
  // Slots change owner and the count moves 4, 3, 4, 1, 4. From the first list to the second, slot
  // 0 goes from C with bounds 7 and 9 to B without any; B also appears twice there, as two
  // entries.
  const std::vector<std::vector<std::string>> projections = {
      {"C", "D", "A", "B"}, {"B", "B", "C"}, {"D", "C", "A", "B"}, {"B"}, {"A", "B", "C", "D"}};
  for (const std::vector<std::string>& shown : projections) {
    table.cursor.SetProjection(shown, std::vector<std::string>(shown.size()));
    load(held);
    TABSAdvFieldDefs fresh;
    load(fresh);
    ASSERT_EQ(held.Count(), fresh.Count());
    for (int32_t i = 0; i < fresh.Count(); ++i) EXPECT_EQ(Describe(held.Items(i)), Describe(fresh.Items(i))) << i;
  }
}

}  // namespace field_def_conversions_test
}  // namespace roz::testing
