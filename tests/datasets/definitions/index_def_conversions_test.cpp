// Index conversions: BuildIndexDef's lists, options, limits and refusals,
// the texts read back from engine indexes, and the framework's list.
#include "engine/datasets/definitions/index_def_conversions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/datasets/definitions/build_index_def.h"
#include "engine/datasets/definitions/field_def_conversions.h"
#include "platform/os/errors.h"
#include "platform/text/code_page.h"
#include "tests/datasets/fixtures/bridge_fixture.h"

namespace roz::testing {
namespace index_def_conversions_test {

// Checks index definitions as they move between three forms: the framework's own, text entries
// whose lists are strings, and engine indexes with one record per column. The parameterised tests
// feed text straight to BuildIndexDef and compare the result through Columns, or expect an error.
// The later tests chain the conversions in both directions and finally through a stored table. The
// engine code page is shared state, so tests with Chinese names hold a ScopedGbk from before their
// first conversion; it saves the old page, switches to GBK and restores the old page when the test
// ends.
class ScopedGbk {
 public:
  ScopedGbk() : previous_(platform::EngineCodePage()) { platform::SetEngineCodePage(platform::CodePage::Gbk); }
  ~ScopedGbk() { platform::SetEngineCodePage(previous_); }

 private:
  platform::CodePage previous_;
};

// The sizes differ from the index limits on purpose: C holds 10, yet the cases below expect a
// limit of 20 by default and 100 when asked, so a limit is not cut to the field's size.
platform::FieldDefs TableFields() {
  platform::FieldDefs fields;
  fields.Add("A", platform::ftString, 40);
  fields.Add("B", platform::ftInteger);
  fields.Add("C", platform::ftString, 10);
  fields.Add("名称", platform::ftString, 30);
  return fields;
}

// "A asc case 20" per column: name, a/d, c/i, limit.
std::string Columns(const TABSIndexDef& def) {
  std::string text;
  for (const TABSIndexColumn& column : def.Columns) {
    if (!text.empty()) text += " | ";
    // Column names are held in the engine code page, while the expected texts are UTF-8 literals,
    // so the name is converted before the comparison.
    text += platform::EngineToUtf8(column.FieldName.str());
    // A set flag must be exactly 0xFF and a clear one 0. Any other value prints "?", which no
    // expected text contains, so a flag stored as 1 fails the test.
    text += column.Descending == 0xFF ? " d" : (column.Descending == 0 ? " a" : " ?");
    text += column.CaseInsensitive == 0xFF ? "i" : (column.CaseInsensitive == 0 ? "c" : "?");
    text += " " + std::to_string(column.MaxIndexedSize);
  }
  return text;
}

// One row for BuildIndexDef. The struct has desc before case_ins, but the call takes limits, then
// case_ins, then desc; all are strings, so the compiler would not notice a swap.
struct BuildCase {
  const char* label;
  const char* fields;
  const char* desc;
  const char* case_ins;
  const char* limits;
  // The descending and case-insensitive bits reach every column only while the matching list is
  // empty; a list with names decides alone.
  platform::IndexOptions options;
  const char* columns;
};

class BuildIndexDefTest : public ::testing::TestWithParam<BuildCase> {};

TEST_P(BuildIndexDefTest, ListsOptionsAndLimitsMakeTheColumns) {
  // Must come before the conversions below, since Utf8ToEngine and Columns both work with the
  // current engine code page.
  ScopedGbk gbk;
  const BuildCase& c = GetParam();
  TABSIndexDef def;
  BuildIndexDef(def, "IDX", platform::Utf8ToEngine(c.fields), TableFields(), c.limits,
                platform::Utf8ToEngine(c.case_ins), platform::Utf8ToEngine(c.desc), false, c.options);
  EXPECT_EQ(Columns(def), c.columns);
  EXPECT_EQ(def.Name(), "IDX");
}

// With fields "A, B", list "B" and ixDescending, only B descends, giving "A ac 20 | B dc 20"; with
// an empty list both would. Limits pair with columns by position: "30;;7" gives 30, the default 20
// for the empty entry, then 7. Missing entries also become 20 and surplus ones are dropped. Names
// match in any case, but the column keeps the spelling it was given, so "a;b" stays lower case.
// Labels become test names, so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildIndexDefTest,
    ::testing::Values(
        BuildCase{"one", "A", "", "", "", 0, "A ac 20"},
        BuildCase{"semicolons", "A;B;C", "", "", "", 0, "A ac 20 | B ac 20 | C ac 20"},
        BuildCase{"comma_and_blanks", "A, B", "", "", "", 0, "A ac 20 | B ac 20"},
        BuildCase{"blanks_everywhere", "  A ;\tB , C ", "", "", "", 0, "A ac 20 | B ac 20 | C ac 20"},
        BuildCase{"names_any_case", "a;b", "", "", "", 0, "a ac 20 | b ac 20"},
        BuildCase{"double_byte_name", "名称;A", "名称", "", "", 0, "名称 dc 20 | A ac 20"},
        BuildCase{"descending_option_empty_list", "A, B", "", "", "", platform::ixDescending,
                  "A dc 20 | B dc 20"},
        BuildCase{"descending_list_wins", "A, B", "B", "", "", platform::ixDescending, "A ac 20 | B dc 20"},
        BuildCase{"descending_list_any_case_blanks", "A;B", " b ", "", "", 0, "A ac 20 | B dc 20"},
        BuildCase{"nocase_option_empty_list", "A;C", "", "", "", platform::ixCaseInsensitive,
                  "A ai 20 | C ai 20"},
        BuildCase{"nocase_list_wins", "A;C", "", "c", "", platform::ixCaseInsensitive, "A ac 20 | C ai 20"},
        BuildCase{"both_lists", "A;B;C", "A,C", "B;C", "", 0, "A dc 20 | B ai 20 | C di 20"},
        BuildCase{"limits", "A;B;C", "", "", "40;4;100", 0, "A ac 40 | B ac 4 | C ac 100"},
        BuildCase{"short_limits", "A;B;C", "", "", "35", 0, "A ac 35 | B ac 20 | C ac 20"},
        BuildCase{"empty_limit_entry", "A;B;C", "", "", "30;;7", 0, "A ac 30 | B ac 20 | C ac 7"},
        BuildCase{"blank_limits", "A;B", "", "", " 12 , 13 ", 0, "A ac 12 | B ac 13"},
        BuildCase{"surplus_limits", "A", "", "", "9;8;7", 0, "A ac 9"}),
    [](const ::testing::TestParamInfo<BuildCase>& info) { return std::string(info.param.label); });

// Primary does not imply unique: ixPrimary alone leaves Unique at zero, and both bits are needed
// to set both flags.
TEST(BuildIndexDefFlagsTest, OptionsAndTemporaryReachTheDefinition) {
  struct Case {
    platform::IndexOptions options;
    bool temporary;
    uint8_t unique;
    uint8_t primary;
  };
  for (const Case& c : std::vector<Case>{{0, false, 0, 0},
                                         {platform::ixUnique, false, 1, 0},
                                         {platform::ixPrimary, true, 0, 1},
                                         {platform::ixPrimary | platform::ixUnique, false, 1, 1}}) {
    TABSIndexDef def;
    BuildIndexDef(def, "I", "A", TableFields(), "", "", "", c.temporary, c.options);
    // Flags are compared as zero or non-zero, so the test does not depend on which non-zero value
    // stands for true.
    EXPECT_EQ(def.Unique != 0, c.unique != 0);
    EXPECT_EQ(def.Primary != 0, c.primary != 0);
    EXPECT_EQ(def.Temporary != 0, c.temporary);
  }
}

TEST(BuildIndexDefFlagsTest, TheNameIsCutTo255Bytes) {
  TABSIndexDef def;
  BuildIndexDef(def, std::string(300, 'I'), "A", TableFields(), "", "", "", false, 0);
  EXPECT_EQ(def.Name().str(), std::string(255, 'I'));
}

struct RefusalCase {
  const char* label;
  const char* name;
  const char* fields;
  const char* limits;
  // Codes matter because texts can coincide: an empty field list gives 20049 and an empty part
  // inside "A;;B" gives 20050, both with "Cannot find index field ''".
  int32_t code;  // 0: the platform's conversion error
  const char* message;
};

class BuildIndexDefRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(BuildIndexDefRefusalTest, BadDefinitionsAreRefused) {
  const RefusalCase& c = GetParam();
  TABSIndexDef def;
  // Wrapped in a lambda so that both branches below run the same call.
  const auto build = [&] { BuildIndexDef(def, c.name, c.fields, TableFields(), c.limits, "", "", false, 0); };
  // A limit that is no number, or one such as 99999999999 that exceeds 32 bits, surfaces as the
  // platform's conversion error, which carries no engine code to compare.
  if (c.code == 0) {
    EXPECT_THROW(build(), platform::EConvertError);
    return;
  }
  try {
    build();
    FAIL() << "no error";
  } catch (const EABSException& error) {
    EXPECT_EQ(error.NativeError(), c.code);
    // Only the start of the message is fixed; further text may follow it.
    EXPECT_TRUE(error.Message().starts_with(c.message)) << error.Message();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BuildIndexDefRefusalTest,
    ::testing::Values(RefusalCase{"no_name", "", "A", "", 20048, "Invalid index name ''"},
                      RefusalCase{"no_fields", "I", "", "", 20049, "Cannot find index field ''"},
                      RefusalCase{"blank_fields", "I", "  ", "", 20049, "Cannot find index field ''"},
                      RefusalCase{"unknown_field", "I", "A;Z", "", 20050, "Cannot find index field 'Z'"},
                      RefusalCase{"empty_part", "I", "A;;B", "", 20050, "Cannot find index field ''"},
                      RefusalCase{"bad_limit", "I", "A;B", "20;x", 0, ""},
                      RefusalCase{"limit_too_large", "I", "A", "99999999999", 0, ""}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.label); });

// Column flags come back as name lists, not as option bits: orders DESC, "", DESC on A, B, C give
// DescFields "A;C", while Options holds just ixUnique.
TEST(IndexDefConversionTest, EngineIndexesGiveTheirTexts) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> orders;
    std::vector<std::string> cases;
    std::vector<int32_t> limits;
    uint8_t unique;
    uint8_t primary;
    uint8_t temporary;
    const char* fields;
    const char* desc;
    const char* case_ins;
    const char* limit_text;
    platform::IndexOptions options;
  };
  const std::vector<Case> cases = {
      {{"A", "B"}, {"", ""}, {"", ""}, {20, 20}, 0, 0, 0, "A;B", "", "", "20;20", 0},
      {{"A", "B", "C"}, {"DESC", "", "DESC"}, {"", "NO_CASE", ""}, {40, 20, 7}, 1, 0, 0, "A;B;C", "A;C", "B",
       "40;20;7", platform::ixUnique},
      {{"ID"}, {""}, {""}, {20}, 1, 1, 0, "ID", "", "", "20", platform::ixUnique | platform::ixPrimary},
      {{"X"}, {""}, {""}, {3}, 0, 1, 0xFF, "X", "", "", "3", platform::ixPrimary},
  };
  TABSIndexDefs engine;
  for (size_t i = 0; i < cases.size(); ++i) {
    TABSIndexDef& def = engine.AddCreated();
    def.SetName("I" + std::to_string(i));
    def.SetColumnsFromLists(cases[i].names, cases[i].orders, cases[i].cases);
    // Limits are set after SetColumnsFromLists, because the columns they index must exist first.
    for (size_t j = 0; j < cases[i].limits.size(); ++j) def.Columns[j].MaxIndexedSize = cases[i].limits[j];
    def.Unique = cases[i].unique;
    def.Primary = cases[i].primary;
    def.Temporary = cases[i].temporary;
  }
  TABSAdvIndexDefs entries;
  // A leftover entry shows that the conversion replaces the target's contents; if it appended, the
  // count below would be one too high.
  entries.Add().Name = "GONE";
  EngineIndexDefsToAdvIndexDefs(engine, entries);
  ASSERT_EQ(entries.Count(), static_cast<int32_t>(cases.size()));
  for (size_t i = 0; i < cases.size(); ++i) {
    const TABSAdvIndexDef& entry = entries.Items(static_cast<int32_t>(i));
    const Case& c = cases[i];
    SCOPED_TRACE(entry.Name);
    EXPECT_EQ(entry.Name, "I" + std::to_string(i));
    EXPECT_EQ(entry.Fields, c.fields);
    EXPECT_EQ(entry.DescFields, c.desc);
    EXPECT_EQ(entry.CaseInsFields, c.case_ins);
    EXPECT_EQ(entry.KeyLengthLimits, c.limit_text);
    EXPECT_EQ(entry.Options, c.options);
    EXPECT_EQ(entry.Temporary, c.temporary != 0);
  }

  // And back: the same columns.
  platform::FieldDefs fields;
  // Every column name used in the cases must be here, since building an engine index refuses
  // unknown fields.
  for (const char* name : {"A", "B", "C", "ID", "X"}) fields.Add(name, platform::ftString, 50);
  TABSIndexDefs again;
  AdvIndexDefsToEngineIndexDefs(entries, again, fields);
  ASSERT_EQ(again.GetCount(), engine.GetCount());
  for (int32_t i = 0; i < engine.GetCount(); ++i) {
    EXPECT_EQ(Columns(again.GetItem(i)), Columns(engine.GetItem(i)));
    EXPECT_EQ(again.GetItem(i).Unique != 0, engine.GetItem(i).Unique != 0);
    EXPECT_EQ(again.GetItem(i).Primary != 0, engine.GetItem(i).Primary != 0);
    EXPECT_EQ(again.GetItem(i).Temporary != 0, engine.GetItem(i).Temporary != 0);
  }
}

TEST(IndexDefConversionTest, FrameworkIndexesBecomeEntriesAndBack) {
  ScopedGbk gbk;
  platform::IndexDefs framework;
  platform::IndexDef& first = framework.Add("主键", "名称;B", platform::ixPrimary);
  first.DescFields = "B";
  platform::IndexDef& second = framework.Add("BY_A", "A", platform::ixCaseInsensitive | platform::ixDescending);
  second.CaseInsFields = "A";
  TABSAdvIndexDefs entries;
  entries.Add().Name = "GONE";
  IndexDefsToAdvIndexDefs(framework, entries);
  ASSERT_EQ(entries.Count(), 2);
  // The framework side holds UTF-8 and the entries hold engine code page text, so the expected
  // value is converted here but not for the framework indexes read back below.
  EXPECT_EQ(entries.Items(0).Name, platform::Utf8ToEngine("主键"));
  EXPECT_EQ(entries.Items(0).Fields, platform::Utf8ToEngine("名称;B"));
  EXPECT_EQ(entries.Items(0).DescFields, "B");
  EXPECT_EQ(entries.Items(0).Options, platform::ixPrimary);
  EXPECT_EQ(entries.Items(0).KeyLengthLimits, "");
  EXPECT_FALSE(entries.Items(0).Temporary);
  EXPECT_EQ(entries.Items(1).CaseInsFields, "A");
  EXPECT_EQ(entries.Items(1).Options, platform::ixCaseInsensitive | platform::ixDescending);

  // Limit and temporary flag arrive empty and false from the framework, so they are set by hand to
  // be followed into the engine index at the end.
  entries.Items(1).KeyLengthLimits = "5";
  entries.Items(1).Temporary = true;
  platform::IndexDefs back;
  back.Add("GONE", "X");
  AdvIndexDefsToIndexDefs(entries, back);
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back[0].Name, "主键");
  EXPECT_EQ(back[0].Fields, "名称;B");
  EXPECT_EQ(back[0].DescFields, "B");
  EXPECT_EQ(back[0].CaseInsFields, "");
  EXPECT_EQ(back[0].Options, platform::ixPrimary);
  EXPECT_EQ(back[1].Name, "BY_A");
  EXPECT_EQ(back[1].CaseInsFields, "A");

  // Engine indexes, checked against the framework's fields.
  TABSIndexDefs engine;
  AdvIndexDefsToEngineIndexDefs(entries, engine, TableFields());
  ASSERT_EQ(engine.GetCount(), 2);
  EXPECT_EQ(Columns(engine.GetItem(0)), "名称 ac 20 | B dc 20");
  // The i comes from the list "A", the d from ixDescending with an empty descending list, and the
  // 5 from the limit set above.
  EXPECT_EQ(Columns(engine.GetItem(1)), "A di 5");
  EXPECT_NE(engine.GetItem(1).Temporary, 0);
}

// Indexes read back from a stored table.
class IndexRoundTripTest : public BridgeTest {};

TEST_F(IndexRoundTripTest, AStoredIndexGivesItsTexts) {
  platform::FieldDefs framework = TableFields();
  TABSAdvIndexDefs entries;
  TABSAdvIndexDef& entry = entries.Add();
  entry.Name = "BY_AB";
  entry.Fields = "A, B";
  entry.DescFields = "B";
  entry.CaseInsFields = "A";
  // One limit for two columns: B takes the default, so the stored index reads back as "30;20". The
  // field list likewise returns as "A;B", without the comma and blank.
  entry.KeyLengthLimits = "30";
  entry.Options = platform::ixUnique;
  TABSIndexDefs indexes;
  AdvIndexDefsToEngineIndexDefs(entries, indexes, framework);
  TABSFieldDefs fields;
  FieldDefsToEngineFieldDefs(framework, fields);
  TABSConstraintDefs constraints;
  // Constraints are derived from the unique index and passed to CreateTable together with it.
  ConvertIndexDefsToConstraints(indexes.GetItem(0), constraints);
  auto session = Connected(Named("MEMORY"));
  {
    // The creating cursor lives in its own block, so it is destroyed before the table is opened
    // again and the definitions are read from that second cursor.
    TABSLocalCursor cursor;
    cursor.Session = session.get();
    cursor.TableName = "T";
    cursor.CreateTable(fields, indexes, constraints);
  }
  test::OpenedTable table(*session, "T");
  TABSAdvIndexDefs back;
  EngineIndexDefsToAdvIndexDefs(table.cursor.GetIndexDefs(), back);
  ASSERT_EQ(back.Count(), 1);
  EXPECT_EQ(back.Items(0).Name, "BY_AB");
  EXPECT_EQ(back.Items(0).Fields, "A;B");
  EXPECT_EQ(back.Items(0).DescFields, "B");
  EXPECT_EQ(back.Items(0).CaseInsFields, "A");
  EXPECT_EQ(back.Items(0).KeyLengthLimits, "30;20");
  EXPECT_EQ(back.Items(0).Options, platform::ixUnique);
  EXPECT_FALSE(back.Items(0).Temporary);
}

}  // namespace index_def_conversions_test
}  // namespace roz::testing
