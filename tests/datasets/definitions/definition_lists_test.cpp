// The dataset-level definition lists: new entries, copies, look-ups by
// name and the filtered copy of index lists.
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/datasets/definitions/adv_field_defs.h"
#include "engine/datasets/definitions/adv_index_defs.h"
#include "platform/text/code_page.h"

namespace roz::testing {
namespace definition_lists_test {

// Tests the two dataset-level lists, of field entries and of index entries, on their own, with no
// table or database behind them. The cases fill a list through the references Add returns, then
// run Assign, ResetTo, FindByName or DeleteByName and check what the list holds. Lists that are
// about to be overwritten start with marker entries or changed settings, so that leftovers show
// up. ScopedGbk switches the engine code page for one test and puts the former one back, even when
// the test returns early.
class ScopedGbk {
 public:
  // The initializer reads the current page before the body changes it; the order matters, or the
  // destructor would restore GBK.
  ScopedGbk() : previous_(platform::EngineCodePage()) { platform::SetEngineCodePage(platform::CodePage::Gbk); }
  ~ScopedGbk() { platform::SetEngineCodePage(previous_); }

 private:
  platform::CodePage previous_;
};

TEST(AdvFieldDefTest, ANewEntryCarriesTheEngineDefaults) {
  TABSAdvFieldDefs list;
  const TABSAdvFieldDef& entry = list.Add();
  EXPECT_EQ(entry.Name, "");
  EXPECT_EQ(entry.FieldNo, -1);
  EXPECT_EQ(entry.DataType, atUnknown);
  EXPECT_FALSE(entry.Required);
  EXPECT_EQ(entry.Size, 0);
  EXPECT_TRUE(entry.DefaultValue.IsNull());
  // Null and untyped are separate checks: a new entry's default value has neither data nor a type.
  EXPECT_EQ(entry.DefaultValue.BaseType(), btUnknown);
  EXPECT_TRUE(entry.MinValue.IsNull());
  EXPECT_TRUE(entry.MaxValue.IsNull());
  EXPECT_EQ(entry.AutoincIncrement, 1);
  EXPECT_EQ(entry.AutoincInitialValue, 0);
  EXPECT_EQ(entry.AutoincMinValue, 0);
  // The default upper limit is the largest int64_t value, 2^63 - 1.
  EXPECT_EQ(entry.AutoincMaxValue, 9223372036854775807LL);
  EXPECT_FALSE(entry.AutoincCycled);
  EXPECT_EQ(entry.BlobCompressionAlgorithm, 0);
  EXPECT_EQ(entry.BlobCompressionMode, 0);
  EXPECT_EQ(entry.BlobBlockSize, 102400);

  TABSAdvIndexDefs indexes;
  const TABSAdvIndexDef& index = indexes.Add();
  EXPECT_EQ(index.Name, "");
  EXPECT_EQ(index.Fields, "");
  EXPECT_EQ(index.DescFields, "");
  EXPECT_EQ(index.CaseInsFields, "");
  EXPECT_EQ(index.Options, 0);
  EXPECT_EQ(index.KeyLengthLimits, "");
  EXPECT_FALSE(index.Temporary);
}

TEST(AdvFieldDefTest, AssignCopiesEveryFieldAndTheValuesData) {
  TABSAdvFieldDefs source;
  // This reference is used again after the second Add below, so the test relies on the list
  // keeping references to its entries valid as it grows.
  TABSAdvFieldDef& entry = source.Add();
  entry.Name = "PRICE";
  entry.FieldNo = 7;
  entry.DataType = atCurrency;
  entry.Required = true;
  entry.Size = 3;
  entry.DefaultValue.SetAsString("NEXT_TICK");
  entry.MinValue.SetAsInt32(1);
  entry.MaxValue.SetAsInt32(99);
  entry.AutoincIncrement = 5;
  entry.AutoincInitialValue = 10;
  entry.AutoincMinValue = 2;
  entry.AutoincMaxValue = 1000;
  entry.AutoincCycled = true;
  entry.BlobCompressionAlgorithm = 3;
  entry.BlobCompressionMode = 9;
  entry.BlobBlockSize = 4096;
  source.Add().Name = "SECOND";

  TABSAdvFieldDefs copy;
  // Assign must replace this entry, not add after it: the copy ends with two entries, PRICE and
  // SECOND.
  copy.Add().Name = "GONE";
  copy.Assign(source);
  // The copy owns its values: changing the source leaves it alone.
  entry.DefaultValue.SetAsString("OTHER");
  entry.MinValue.SetAsInt32(-5);
  entry.MaxValue.SetNull();

  ASSERT_EQ(copy.Count(), 2);
  const TABSAdvFieldDef& got = copy.Items(0);
  EXPECT_EQ(got.Name, "PRICE");
  EXPECT_EQ(got.FieldNo, 7);
  EXPECT_EQ(got.DataType, atCurrency);
  EXPECT_TRUE(got.Required);
  EXPECT_EQ(got.Size, 3);
  EXPECT_EQ(got.DefaultValue.GetAsString(), "NEXT_TICK");
  EXPECT_EQ(got.MinValue.GetAsInt32(), 1);
  EXPECT_EQ(got.MaxValue.GetAsInt32(), 99);
  EXPECT_EQ(got.AutoincIncrement, 5);
  EXPECT_EQ(got.AutoincInitialValue, 10);
  EXPECT_EQ(got.AutoincMinValue, 2);
  EXPECT_EQ(got.AutoincMaxValue, 1000);
  EXPECT_TRUE(got.AutoincCycled);
  EXPECT_EQ(got.BlobCompressionAlgorithm, 3);
  EXPECT_EQ(got.BlobCompressionMode, 9);
  EXPECT_EQ(got.BlobBlockSize, 4096);
  EXPECT_EQ(copy.Items(1).Name, "SECOND");
  // Valid positions run from 0 to Count() - 1; the first one past each end throws.
  EXPECT_THROW(copy.Items(2), std::out_of_range);
  EXPECT_THROW(copy.Items(-1), std::out_of_range);
}

TEST(AdvFieldDefTest, ResetToLeavesOnlyNewEntries) {
  const TABSAdvFieldDef fresh;
  // The pairs cover shrinking, keeping and growing: from 5 held to 2 wanted three entries go, from
  // 2 held to 4 wanted two are cleared and two added, and 0 wanted empties the list.
  for (int32_t held : {0, 2, 5}) {
    for (int32_t wanted : {0, 1, 2, 4, 7}) {
      SCOPED_TRACE(std::to_string(held) + " held, " + std::to_string(wanted) + " wanted");
      TABSAdvFieldDefs list;
      for (int32_t i = 0; i < held; ++i) {
        // Each setting differs from its default, so a reset that forgets one member fails the
        // comparison below.
        TABSAdvFieldDef& entry = list.Add();
        entry.Name = "USED" + std::to_string(i);
        entry.FieldNo = i;
        entry.DataType = atMemo;
        entry.Required = true;
        entry.Size = 4;
        entry.DefaultValue.SetAsString("NEXT_TICK");
        entry.MinValue.SetAsInt32(1);
        entry.MaxValue.SetAsInt32(2);
        entry.AutoincIncrement = 3;
        entry.AutoincInitialValue = 4;
        entry.AutoincMinValue = 5;
        entry.AutoincMaxValue = 6;
        entry.AutoincCycled = true;
        entry.BlobCompressionAlgorithm = 2;
        entry.BlobCompressionMode = 7;
        entry.BlobBlockSize = 512;
      }
      list.ResetTo(wanted);
      ASSERT_EQ(list.Count(), wanted);
      for (int32_t i = 0; i < wanted; ++i) {
        const TABSAdvFieldDef& got = list.Items(i);
        EXPECT_EQ(got.Name, fresh.Name);
        EXPECT_EQ(got.FieldNo, fresh.FieldNo);
        EXPECT_EQ(got.DataType, fresh.DataType);
        EXPECT_EQ(got.Required, fresh.Required);
        EXPECT_EQ(got.Size, fresh.Size);
        // The type is checked besides null, so a value that was emptied but kept the type of its
        // old data would be caught.
        for (const TABSVariant* value : {&got.DefaultValue, &got.MinValue, &got.MaxValue}) {
          EXPECT_TRUE(value->IsNull());
          EXPECT_EQ(value->BaseType(), btUnknown);
        }
        EXPECT_EQ(got.AutoincIncrement, fresh.AutoincIncrement);
        EXPECT_EQ(got.AutoincInitialValue, fresh.AutoincInitialValue);
        EXPECT_EQ(got.AutoincMinValue, fresh.AutoincMinValue);
        EXPECT_EQ(got.AutoincMaxValue, fresh.AutoincMaxValue);
        EXPECT_EQ(got.AutoincCycled, fresh.AutoincCycled);
        EXPECT_EQ(got.BlobCompressionAlgorithm, fresh.BlobCompressionAlgorithm);
        EXPECT_EQ(got.BlobCompressionMode, fresh.BlobCompressionMode);
        EXPECT_EQ(got.BlobBlockSize, fresh.BlobBlockSize);
      }
    }
  }
}

TEST(AdvFieldDefTest, NamesAreFoundWithoutRegardToCase) {
  ScopedGbk gbk;
  TABSAdvFieldDefs list;
  list.Add().Name = "Code";
  // In GBK each Chinese character takes two bytes, so this name is six bytes long and just its
  // last two have a case.
  list.Add().Name = platform::Utf8ToEngine("规格Ab");
  list.Add().Name = "CODE";  // a second entry of the same name: the first one counts
  EXPECT_EQ(list.FindByName("cODE"), &list.Items(0));
  EXPECT_EQ(list.FindByName(platform::Utf8ToEngine("规格aB")), &list.Items(1));
  // A prefix is not a match; the whole name must agree.
  EXPECT_EQ(list.FindByName("Cod"), nullptr);

  list.DeleteByName("code");
  ASSERT_EQ(list.Count(), 2);
  // The first match, Code, was removed; the Chinese name moved to position 0 and the later CODE to
  // 1.
  EXPECT_EQ(list.Items(1).Name, "CODE");
}

TEST(AdvFieldDefTest, DeletingAMissingNameRaisesAndKeepsTheList) {
  TABSAdvFieldDefs list;
  list.Add().Name = "A";
  try {
    list.DeleteByName("MISSING");
    // FAIL returns from the test, so a delete that raises nothing is reported here and the checks
    // below do not run.
    FAIL() << "no error";
  } catch (const EABSException& error) {
    EXPECT_EQ(error.NativeError(), 30349);
    EXPECT_TRUE(error.Message().starts_with("Field 'MISSING' not found")) << error.Message();
  }
  EXPECT_EQ(list.Count(), 1);
}

TEST(AdvIndexDefTest, AssignCopiesEveryFieldAndSkipsTemporaryOnesWhenAsked) {
  struct Entry {
    const char* name;
    bool temporary;
    bool kept_when_skipping;
  };
  // When skipping, an entry is dropped if its flag is set or its name contains TEMPORARY anywhere.
  // BY_NAME goes by its flag alone; TEMP_1 and TEMPORAR, one letter short, stay.
  const std::vector<Entry> entries = {
      {"PK", false, true},
      {"TEMPORARY_INDEX_1", false, false},
      {"idx_temporary_x", false, false},  // the name is upper-cased before the test
      {"TEMP_1", false, true},
      {"BY_NAME", true, false},
      {"TEMPORAR", false, true},
  };
  TABSAdvIndexDefs source;
  for (const Entry& entry : entries) {
    TABSAdvIndexDef& index = source.Add();
    index.Name = entry.name;
    index.Temporary = entry.temporary;
    index.Fields = "A;B";
    index.DescFields = "B";
    index.CaseInsFields = "A";
    index.Options = platform::ixUnique | platform::ixCaseInsensitive;
    index.KeyLengthLimits = "20;40";
  }
  for (const bool skip : {false, true}) {
    SCOPED_TRACE(skip ? "skipping" : "all");
    TABSAdvIndexDefs copy;
    copy.Add().Name = "GONE";
    copy.Assign(source, skip);
    std::vector<std::string> names;
    for (int32_t i = 0; i < copy.Count(); ++i) {
      const TABSAdvIndexDef& index = copy.Items(i);
      names.push_back(index.Name);
      EXPECT_EQ(index.Fields, "A;B");
      EXPECT_EQ(index.DescFields, "B");
      EXPECT_EQ(index.CaseInsFields, "A");
      EXPECT_EQ(index.Options, platform::ixUnique | platform::ixCaseInsensitive);
      EXPECT_EQ(index.KeyLengthLimits, "20;40");
    }
    std::vector<std::string> expected;
    for (const Entry& entry : entries) {
      if (!skip || entry.kept_when_skipping) expected.push_back(entry.name);
    }
    EXPECT_EQ(names, expected);
  }
  // Filtering a list into itself.
  source.Assign(source, true);
  // PK, TEMP_1 and TEMPORAR remain. Source and target are the same list here, so Assign cannot
  // clear the target before it has read the source.
  EXPECT_EQ(source.Count(), 3);
}

}  // namespace definition_lists_test
}  // namespace roz::testing
