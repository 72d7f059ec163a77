// Walking a real table through the dataset: both ends, record numbers,
// bookmarks and the index.
#include <gmock/gmock.h>

#include "engine/datasets/session/session.h"
#include "platform/db/database_error.h"
#include "tests/support/dataset_test.h"
#include "tests/support/engine_error_checks.h"

namespace roz::testing {
namespace dataset_navigation_test {

using ::testing::ElementsAre;
using test::NativeErrorOf;

// Checks cursor movement over a stored table: the Bof and Eof flags, record numbers, bookmarks and
// the order an index gives. The DataSetNavigationTest cases work on the dataset_ that the base
// fixture supplies, fill it with AppendRows and read it back through Ids, which walks from the
// first record until Eof and so leaves the dataset at its end. The bookmark test with a second
// connection builds its own databases, sessions and datasets instead, since it needs two
// independent views of one file.
class DataSetNavigationTest : public SampleDataSetTest {};

TEST_F(DataSetNavigationTest, AnEmptyTableIsBothEnds) {
  EXPECT_TRUE(dataset_->Bof());
  EXPECT_TRUE(dataset_->Eof());
  EXPECT_TRUE(dataset_->IsEmpty());
  EXPECT_EQ(dataset_->RecordCount(), 0);
  dataset_->Last();
  EXPECT_TRUE(dataset_->Bof() && dataset_->Eof());
  EXPECT_FALSE(dataset_->GetBookmark().has_value());
}

TEST_F(DataSetNavigationTest, WalksForwardAndBackward) {
  AppendRows(*dataset_, {{1, "a"}, {2, "b"}, {3, "c"}});
  EXPECT_EQ(dataset_->RecordCount(), 3);
  EXPECT_THAT(Ids(*dataset_), ElementsAre(1, 2, 3));
  EXPECT_TRUE(dataset_->Eof());
  // Prior at the first record sets Bof but keeps that record current, so the loop collects 3, 2, 1
  // and stops, and the fields can still be read as ID 1 afterwards.
  std::vector<int32_t> backward;
  for (dataset_->Last(); !dataset_->Bof(); dataset_->Prior()) backward.push_back(dataset_->FieldByNameOrFail("ID").AsInteger());
  EXPECT_THAT(backward, ElementsAre(3, 2, 1));
  EXPECT_EQ(dataset_->FieldByNameOrFail("ID").AsInteger(), 1);
  EXPECT_EQ(dataset_->FieldByNameOrFail("NAME").AsString(), "a");
}

TEST_F(DataSetNavigationTest, RecNoInEachState) {
  EXPECT_EQ(dataset_->RecNo(), -1);  // no record
  AppendRows(*dataset_, {{1, "a"}, {2, "b"}, {3, "c"}});
  dataset_->MoveFirst();
  EXPECT_EQ(dataset_->RecNo(), 1);
  dataset_->MoveNext();
  EXPECT_EQ(dataset_->RecNo(), 2);
  dataset_->Edit();
  EXPECT_EQ(dataset_->RecNo(), 2);
  dataset_->Cancel();
  // A record being appended has no position yet, so RecNo falls back to -1, while Edit above kept
  // the number 2.
  dataset_->Append();
  EXPECT_EQ(dataset_->RecNo(), -1);
  dataset_->Cancel();
  dataset_->SetRecNo(3);
  EXPECT_EQ(dataset_->FieldByNameOrFail("ID").AsInteger(), 3);
  EXPECT_FALSE(dataset_->Eof());
  // Last comes first so that the jump starts from the far end: SetRecNo(1) must leave both flags
  // false, even though it lands on the first record.
  dataset_->Last();
  dataset_->SetRecNo(1);
  EXPECT_EQ(dataset_->FieldByNameOrFail("ID").AsInteger(), 1);
  EXPECT_FALSE(dataset_->Eof());
  EXPECT_FALSE(dataset_->Bof());
  dataset_->Close();
  EXPECT_EQ(dataset_->RecNo(), -1);
}

TEST_F(DataSetNavigationTest, BookmarksGoBackAndCompareByPosition) {
  AppendRows(*dataset_, {{1, "a"}, {2, "b"}, {3, "c"}});
  dataset_->MoveFirst();
  const platform::OptionalBookmark first = dataset_->GetBookmark();
  dataset_->Last();
  const platform::OptionalBookmark last = dataset_->GetBookmark();
  ASSERT_TRUE(first && last);
  EXPECT_TRUE(dataset_->BookmarkValid(first));
  EXPECT_EQ(dataset_->CompareBookmarks(first, last), -1);
  EXPECT_EQ(dataset_->CompareBookmarks(last, first), 1);
  EXPECT_EQ(dataset_->CompareBookmarks(first, first), 0);
  // A missing bookmark sorts after a present one, and two missing ones are equal.
  EXPECT_EQ(dataset_->CompareBookmarks(first, std::nullopt), -1);
  EXPECT_EQ(dataset_->CompareBookmarks(std::nullopt, first), 1);
  EXPECT_EQ(dataset_->CompareBookmarks(std::nullopt, std::nullopt), 0);
  EXPECT_FALSE(dataset_->BookmarkValid(std::nullopt));
  // Checking and comparing leave the dataset where it was.
  EXPECT_EQ(dataset_->FieldByNameOrFail("ID").AsInteger(), 3);
  dataset_->GotoBookmark(first);
  EXPECT_EQ(dataset_->FieldByNameOrFail("ID").AsInteger(), 1);
  dataset_->MoveNext();
  EXPECT_EQ(dataset_->FieldByNameOrFail("ID").AsInteger(), 2);
}

TEST_F(DataSetTest, ABookmarkOfARecordAnotherConnectionDeletedIsInvalid) {
  {
    auto maker = NewDatabase("MAKER");
    CreateSample(*maker->Handle(), "T");
  }
  // Locals are destroyed in reverse order, so the sessions declared here outlive the databases
  // that name them.
  TABSSession first_session;
  first_session.SetSessionName("FIRST");
  TABSSession second_session;
  second_session.SetSessionName("SECOND");
  auto mine_database = OtherWriter("MINE", "FIRST");
  mine_database->SetSession(true);
  auto other_database = OtherWriter("OTHER", "SECOND");
  other_database->SetSession(true);

  auto mine = DataSetOn("MINE", "T", "FIRST");
  mine->Open();
  AppendRows(*mine, {{1, "a"}, {2, "b"}});
  mine->MoveFirst();
  const platform::OptionalBookmark first = mine->GetBookmark();

  auto theirs = DataSetOn("OTHER", "T", "SECOND");
  theirs->Open();
  theirs->MoveFirst();
  theirs->Delete();
  theirs->Close();

  // The stored record is gone, so the bookmark fails, yet mine still shows the ID 1 it had read;
  // the next MoveFirst reads the table again and lands on 2.
  EXPECT_FALSE(mine->BookmarkValid(first));
  EXPECT_EQ(mine->FieldByNameOrFail("ID").AsInteger(), 1);
  mine->MoveFirst();
  EXPECT_EQ(mine->FieldByNameOrFail("ID").AsInteger(), 2);
  mine.reset();
  theirs.reset();
}

TEST_F(DataSetNavigationTest, SwitchToIndexOrdersByItAndRefusesAMissingOne) {
  // Added out of order so that the two orders differ: 1, 2, 3 by the index and 3, 1, 2 in a plain
  // scan.
  AppendRows(*dataset_, {{3, "c"}, {1, "a"}, {2, "b"}});
  dataset_->SwitchToIndex("UQ_IDX");
  EXPECT_EQ(dataset_->IndexFieldCount(), 1);
  EXPECT_THAT(Ids(*dataset_), ElementsAre(1, 2, 3));
  EXPECT_EQ(NativeErrorOf([&] { dataset_->SwitchToIndex("NO_SUCH"); }), 10325);
  // The index in force stays.
  EXPECT_THAT(Ids(*dataset_), ElementsAre(1, 2, 3));
  dataset_->SwitchToIndex("");
  EXPECT_EQ(dataset_->IndexFieldCount(), 0);
  EXPECT_THAT(Ids(*dataset_), ElementsAre(3, 1, 2));
}

}  // namespace dataset_navigation_test
}  // namespace roz::testing
