// Filters, the Find operations, Locate and Lookup over real records, with
// the fake expressions standing in for the SQL layer's parser.
#include <gmock/gmock.h>

#include <stdexcept>

#include "tests/support/dataset_test.h"
#include "tests/support/engine_error_checks.h"

namespace roz::testing {
namespace dataset_filters_test {

using ::testing::ElementsAre;
using platform::Variant;

// Checks the ways a dataset narrows or searches its records: filter text, a record event, the Find
// calls, Locate, Lookup and a condition expression handed in from outside. Each test starts with
// four rows in which IDs 2 and 4 share the name "b", so a search by name has two matches and a
// direction to follow. Results are judged by the current ID and the list of visible IDs, or by the
// options that the fake expressions recorded on their way to the cursor.
class DataSetFilterTest : public SampleDataSetTest {
 protected:
  void SetUp() override {
    SampleDataSetTest::SetUp();
    AppendRows(*dataset_, {{1, "a"}, {2, "b"}, {3, "c"}, {4, "b"}});
  }
  int32_t Id() const { return dataset_->FieldByNameOrFail("ID").AsInteger(); }

};

TEST_F(DataSetFilterTest, TheOptionsReachTheCursor) {
  struct OptionCase {
    platform::FilterOptions Options;
    bool CaseInsensitive;
    bool PartialCompare;
  };
  // PartialCompare is the reverse of its option flag: with no options set, partial comparison is
  // on and case matters.
  for (const OptionCase& option_case : {OptionCase{0, false, true}, OptionCase{platform::foCaseInsensitive, true, true},
                                        OptionCase{platform::foNoPartialCompare, false, false},
                                        OptionCase{platform::foCaseInsensitive | platform::foNoPartialCompare, true,
                                                   false}}) {
    // Emptied so that a recorded filter must come from this round. The filter is off while options
    // and text are set, so switching it on finds both in place.
    expressions_.Seen = {};
    dataset_->SetFiltered(false);
    dataset_->SetFilterOptions(option_case.Options);
    dataset_->SetFilter("NAME = 'b'");
    dataset_->SetFiltered(true);
    ASSERT_TRUE(expressions_.Seen.Filter.has_value());
    EXPECT_EQ(expressions_.Seen.Filter->CaseInsensitive, option_case.CaseInsensitive);
    EXPECT_EQ(expressions_.Seen.Filter->PartialCompare, option_case.PartialCompare);
    EXPECT_THAT(Ids(*dataset_), ElementsAre(2, 4));
  }
  for (const platform::LocateOptions options :
       {platform::LocateOptions{0}, platform::loCaseInsensitive, platform::loPartialKey}) {
    expressions_.Seen = {};
    // The result is not looked at here; only the options that reached the expression matter.
    dataset_->Locate("ID", Variant::Int32(2), options);
    ASSERT_TRUE(expressions_.Seen.Locate.has_value());
    EXPECT_EQ(expressions_.Seen.Locate->CaseInsensitive, (options & platform::loCaseInsensitive) != 0);
    EXPECT_EQ(expressions_.Seen.Locate->PartialKey, (options & platform::loPartialKey) != 0);
  }
}

TEST_F(DataSetFilterTest, SwitchingTheFilterOrChangingItsTextGoesToTheFirstRecord) {
  dataset_->SetFilter("ID > 1");
  dataset_->Last();
  // Last has put the dataset on record 4, so arriving at 2, the first record with ID > 1, shows
  // that switching on moves it.
  dataset_->SetFiltered(true);
  EXPECT_EQ(Id(), 2);
  EXPECT_EQ(dataset_->RecordCount(), 3);
  dataset_->Last();
  // The text changes while the filter is on, so the dataset moves again, from 4 to the first
  // match, 3.
  dataset_->SetFilter("ID > 2");
  EXPECT_EQ(Id(), 3);
  dataset_->Last();
  dataset_->SetFiltered(false);
  EXPECT_EQ(Id(), 1);
  EXPECT_EQ(dataset_->RecordCount(), 4);
  // Unfiltered, a changed text does not move.
  dataset_->Last();
  dataset_->SetFilter("ID = 1");
  EXPECT_EQ(Id(), 4);
}

TEST_F(DataSetFilterTest, FindOnAnUnfilteredDatasetFindsMatchesWithoutFiltering) {
  dataset_->SetFilter("NAME = 'b'");
  EXPECT_TRUE(dataset_->FindFirst());
  EXPECT_EQ(Id(), 2);
  EXPECT_TRUE(dataset_->FindNext());
  EXPECT_EQ(Id(), 4);
  // There is no match after 4. The failed search clears Found and leaves the dataset on record 4
  // instead of past the end.
  EXPECT_FALSE(dataset_->FindNext());
  EXPECT_FALSE(dataset_->Found());
  EXPECT_EQ(Id(), 4);
  EXPECT_TRUE(dataset_->FindLast());
  EXPECT_EQ(Id(), 4);
  EXPECT_TRUE(dataset_->FindPrior());
  EXPECT_EQ(Id(), 2);
  // The dataset itself stayed unfiltered.
  EXPECT_FALSE(dataset_->Filtered());
  EXPECT_THAT(Ids(*dataset_), ElementsAre(1, 2, 3, 4));
}

TEST_F(DataSetFilterTest, TheRecordEventFiltersAndOneThatRaisesIsReportedWithoutStoppingTheScan) {
  dataset_->SetOnFilterRecord([](platform::DataSet& self, bool& accept) {
    const int32_t id = self.FieldByNameOrFail("ID").AsInteger();
    // The exception leaves before accept is set. Record 3 is expected to be left out, its message
    // to reach the prompts, and the scan to go on to record 4.
    if (id == 3) throw std::runtime_error("cannot judge record 3");
    accept = id != 1;
  });
  dataset_->SetFiltered(true);
  EXPECT_THAT(Ids(*dataset_), ElementsAre(2, 4));
  ASSERT_FALSE(prompts_->Calls.empty());
  EXPECT_EQ(prompts_->Calls.back().What, test::PromptCall::Kind::Error);
  EXPECT_EQ(prompts_->Calls.back().Text, "cannot judge record 3");
  // Removing the handler shows every record again.
  dataset_->SetOnFilterRecord(nullptr);
  EXPECT_THAT(Ids(*dataset_), ElementsAre(1, 2, 3, 4));
}

TEST_F(DataSetFilterTest, LocateMovesToTheRecordAndLookupLeavesThePosition) {
  EXPECT_TRUE(dataset_->Locate("NAME", Variant::String("c")));
  EXPECT_EQ(Id(), 3);
  // Several key fields are separated by semicolons, and the array holds their values in the same
  // order.
  EXPECT_TRUE(dataset_->Locate("ID;NAME", Variant::Array({Variant::Int32(4), Variant::String("b")})));
  EXPECT_EQ(Id(), 4);
  EXPECT_FALSE(dataset_->Locate("ID", Variant::Int32(9)));

  dataset_->MoveFirst();
  // A lookup without a match gives a null value and raises no error.
  EXPECT_TRUE(dataset_->Lookup("ID", Variant::Int32(9), "NAME").IsNull());
  EXPECT_EQ(Id(), 1);
  EXPECT_EQ(dataset_->Lookup("ID", Variant::Int32(3), "NAME"), Variant::String("c"));
  EXPECT_EQ(Id(), 1);
  const Variant both = dataset_->Lookup("NAME", Variant::String("b"), "ID;NAME");
  ASSERT_TRUE(both.IsArray());
  // Two result fields come back as an array in the order asked for, taken from the first match, ID
  // 2, not from 4.
  EXPECT_EQ(both.Items(), (std::vector<Variant>{Variant::Int32(2), Variant::String("b")}));
  // Stepping from record 1 to 2 shows that the lookups left the reading position alone too, not
  // just the values on display.
  dataset_->MoveNext();
  EXPECT_EQ(Id(), 2);
}

TEST_F(DataSetFilterTest, AConditionExpressionRestrictsTheRecordsRead) {
  // The expression is a local built on the cursor's field definitions, so the dataset must let go
  // of it before the test ends; passing null further down does that and brings all rows back.
  FakeExpression condition(&dataset_->Cursor()->TableFieldDefs);
  condition.AddConjunct("ID", FakeOp::Greater, int64_t{2});
  dataset_->SetConditionExpression(&condition, nullptr, nullptr);
  EXPECT_EQ(condition.BoundCursor(), dataset_->Cursor());
  EXPECT_THAT(Ids(*dataset_), ElementsAre(3, 4));
  dataset_->SetConditionExpression(nullptr, nullptr, nullptr);
  EXPECT_THAT(Ids(*dataset_), ElementsAre(1, 2, 3, 4));
  dataset_->Close();
  // With the dataset closed, even removing a condition is refused with an error.
  EXPECT_EQ(test::NativeErrorOf([&] { dataset_->SetConditionExpression(nullptr, nullptr, nullptr); }), 10300);
}

TEST_F(DataSetFilterTest, AFailedSearchPutsTheStateAndTheFilterBack) {
  dataset_->MoveFirst();
  dataset_->MoveNext();
  EXPECT_NE(test::NativeErrorOf([&] { dataset_->Locate("NO_SUCH", Variant::Int32(1)); }), 0);
  // An error raised in the middle of a search must not leave the dataset in any state but browse.
  EXPECT_EQ(dataset_->State(), platform::DataSetState::Browse);
  EXPECT_NE(test::NativeErrorOf([&] { dataset_->Lookup("NO_SUCH", Variant::Int32(1), "ID"); }), 0);
  EXPECT_EQ(dataset_->State(), platform::DataSetState::Browse);
  // A filter text that does not parse: the search fails, the dataset stays
  // unfiltered.
  dataset_->SetFilter("ID >");
  // The comparison has no right-hand value, so parsing fails. The cursor is then checked directly
  // for a leftover filter expression, which would otherwise restrict later reads.
  EXPECT_NE(test::NativeErrorOf([&] { dataset_->FindFirst(); }), 0);
  EXPECT_FALSE(dataset_->Cursor()->FilterExpression);
  EXPECT_EQ(dataset_->RecordCount(), 4);
  EXPECT_THAT(Ids(*dataset_), ElementsAre(1, 2, 3, 4));
}

}  // namespace dataset_filters_test
}  // namespace roz::testing
