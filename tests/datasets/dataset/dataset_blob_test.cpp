// BLOB fields through TABSBLOBStream, and the SQL layer's value operations
// on BLOB and other fields.
#include <gmock/gmock.h>

#include <numeric>

#include "engine/core/values/variant.h"
#include "engine/datasets/errors/engine_error.h"
#include "engine/datasets/session/session.h"
#include "platform/os/errors.h"
#include "tests/support/dataset_test.h"
#include "tests/support/engine_error_checks.h"

namespace roz::testing {
namespace dataset_blob_test {

using platform::BlobMode;
using platform::DataSetState;
using test::NativeErrorOf;

// Moves BLOB values through streams, through the field's own ReadBlob and WriteBlob, and through
// TABSVariant, and checks what reaches the table. A written value needs Edit or Append first, and
// Post to be stored; a stream hands over its bytes when it is freed or when the row is posted.
// Pattern makes test content that does not repeat after 256 bytes, so a misplaced piece shows:
// byte 0 is 0, but byte 256 is 1, since 256 * 7 leaves 0 in the low byte and 256 / 251 adds 1.
std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// Seeks to the start first, so the stream's position on entry does not matter. An empty value
// skips the read, because data() of an empty vector may be null. A short read is recorded as a
// failure and the rest of the result stays zero.
std::vector<uint8_t> ReadAll(platform::BlobStream& stream) {
  std::vector<uint8_t> bytes(static_cast<size_t>(stream.Size()));
  stream.Seek(0, platform::SeekOrigin::Begin);
  if (!bytes.empty()) {
    EXPECT_EQ(stream.Read(bytes.data(), static_cast<int64_t>(bytes.size())), static_cast<int64_t>(bytes.size()));
  }
  return bytes;
}

// Starts each test on row 1 of two rows, (1, "a") and (2, "b"), with NOTE unset. The pointer note_
// belongs to the open dataset, so tests that reopen it or apply a projection look NOTE up again.
class DataSetBlobTest : public SampleDataSetTest {
 protected:
  void SetUp() override {
    SampleDataSetTest::SetUp();
    AppendRows(*dataset_, {{1, "a"}, {2, "b"}});
    dataset_->MoveFirst();
    note_ = &dataset_->FieldByNameOrFail("NOTE");
    // Set only after the rows are in, so appending them is not counted. StoreNote is counted,
    // which is why a test that calls it first sets changes_ back to 0.
    note_->OnChange = [this](platform::Field&) { ++changes_; };
  }
  // Leaves the dataset in browse state with the value posted, so a test that wants to write has to
  // call Edit again.
  void StoreNote(const std::vector<uint8_t>& bytes) {
    dataset_->Edit();
    note_->WriteBlob(bytes);
    dataset_->Post();
  }

  platform::Field* note_ = nullptr;
  int32_t changes_ = 0;
};

TEST_F(DataSetBlobTest, WriteModeIsRefusedInBrowseStateAndReadModeWorksThere) {
  StoreNote({1, 2, 3});
  // The row is not being edited, so both writable modes are refused with the same number.
  EXPECT_EQ(NativeErrorOf([&] { dataset_->CreateBlobStream(*note_, BlobMode::Write); }), 10111);
  EXPECT_EQ(NativeErrorOf([&] { dataset_->CreateBlobStream(*note_, BlobMode::ReadWrite); }), 10111);
  auto stream = dataset_->CreateBlobStream(*note_, BlobMode::Read);
  EXPECT_EQ(ReadAll(*stream), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(DataSetBlobTest, AWriteStreamFreedBeforePostStoresItsBytesAndMarksTheField) {
  // Larger than a block, written in small pieces.
  const std::vector<uint8_t> content = Pattern(250'000);
  dataset_->Edit();
  {
    // The inner block frees the stream before the checks. Marking the field and calling OnChange
    // happen at that point, once, and not with each of the 250 writes.
    auto stream = dataset_->CreateBlobStream(*note_, BlobMode::Write);
    for (size_t at = 0; at < content.size(); at += 1000) {
      const size_t piece = std::min<size_t>(1000, content.size() - at);
      ASSERT_EQ(stream->Write(content.data() + at, static_cast<int64_t>(piece)), static_cast<int64_t>(piece));
    }
    EXPECT_EQ(stream->Size(), static_cast<int64_t>(content.size()));
    EXPECT_EQ(changes_, 0);
  }
  EXPECT_TRUE(note_->Modified());
  EXPECT_TRUE(dataset_->Modified());
  EXPECT_EQ(changes_, 1);
  dataset_->Post();
  // Closing and opening again makes the check read the stored value and not one still held by the
  // edited row.
  dataset_->Close();
  dataset_->Open();
  EXPECT_EQ(dataset_->FieldByNameOrFail("NOTE").ReadBlob(), content);
}

TEST_F(DataSetBlobTest, AWriteStreamFreedWithoutWritingChangesNothing) {
  StoreNote({9, 8, 7});
  changes_ = 0;
  dataset_->Edit();
  // Opening for writing does not empty the value by itself; a stream that was never written to
  // leaves the field as it was.
  dataset_->CreateBlobStream(*note_, BlobMode::Write).reset();
  EXPECT_FALSE(note_->Modified());
  EXPECT_EQ(changes_, 0);
  dataset_->Post();
  EXPECT_EQ(note_->ReadBlob(), (std::vector<uint8_t>{9, 8, 7}));
}

TEST_F(DataSetBlobTest, AStreamHeldAcrossPostAndCloseTransfersNothingAfterwards) {
  dataset_->Edit();
  auto stream = dataset_->CreateBlobStream(*note_, BlobMode::Write);
  const uint8_t bytes[] = {5, 6};
  EXPECT_EQ(stream->Write(bytes, 2), 2);
  // Post takes the two bytes although the stream is still alive. From then on the stream is cut
  // off: it reports size 0 and transfers 0 bytes, so a late write cannot reach the posted row.
  dataset_->Post();
  EXPECT_EQ(note_->ReadBlob(), (std::vector<uint8_t>{5, 6}));
  EXPECT_EQ(stream->Write(bytes, 2), 0);
  EXPECT_EQ(stream->Size(), 0);
  auto reader = dataset_->CreateBlobStream(*note_, BlobMode::Read);
  // A reader is cut off by Close in the same way; it answers with 0 and does not throw.
  dataset_->Close();
  uint8_t out[2] = {};
  EXPECT_EQ(reader->Read(out, 2), 0);
  EXPECT_EQ(reader->Seek(0, platform::SeekOrigin::End), 0);
  stream.reset();
  reader.reset();
  dataset_.reset();
}

TEST_F(DataSetBlobTest, ASecondWritableStreamIsRefused) {
  dataset_->Edit();
  auto first = dataset_->CreateBlobStream(*note_, BlobMode::Write);
  // ReadWrite counts as writable too, and the first stream blocks it merely by being alive,
  // without a byte written.
  EXPECT_EQ(NativeErrorOf([&] { dataset_->CreateBlobStream(*note_, BlobMode::ReadWrite); }), 10115);
  first.reset();
  dataset_->Cancel();
}

TEST_F(DataSetBlobTest, ValueOperationsReadAndWriteBlobsWithAndWithoutAProjection) {
  StoreNote({1, 2, 3, 4});
  TABSVariant value;
  // The table fields are ID 0, NAME 1 and NOTE 2. Without a projection both numberings agree, so 2
  // means NOTE either way.
  dataset_->GetFieldValue(value, 2, TFieldNumbering::Visible);
  ASSERT_FALSE(value.IsNull());
  EXPECT_EQ(value.DataSize(), 4);
  dataset_->GetFieldValue(value, 0, TFieldNumbering::Visible);
  EXPECT_EQ(value.GetAsInt32(), 1);

  dataset_->Edit();
  TABSVariant written;
  const std::vector<uint8_t> content = Pattern(300'000);
  written.SetBuffer(content.data(), static_cast<int32_t>(content.size()), btBlob, CopyMode::Copy);
  dataset_->SetFieldValue(written, 2, TFieldNumbering::Table);
  TABSVariant name;
  name.SetAsString("via value");
  dataset_->SetFieldValue(name, 1, TFieldNumbering::Visible);
  dataset_->Post();
  EXPECT_EQ(note_->ReadBlob(), content);
  EXPECT_EQ(dataset_->FieldByNameOrFail("NAME").AsString(), "via value");

  // Shown as NOTE, ID: table field 2 is visible field 0.
  dataset_->ApplyProjection({"NOTE", "ID"}, {"", "KEY"});
  ASSERT_TRUE(dataset_->Active());
  ASSERT_EQ(dataset_->FieldCount(), 2);
  EXPECT_EQ(dataset_->Fields(0).FieldName(), "NOTE");
  EXPECT_EQ(dataset_->Fields(1).FieldName(), "KEY");
  EXPECT_EQ(dataset_->FieldByNameOrFail("KEY").AsInteger(), 1);
  // Table numbering ignores the projection: NOTE is still 2 although it is shown as field 0, and
  // the visible numbers end at 1.
  dataset_->GetFieldValue(value, 2, TFieldNumbering::Table);
  EXPECT_EQ(value.DataSize(), static_cast<int32_t>(content.size()));
  dataset_->Edit();
  const std::vector<uint8_t> small{42};
  written.SetBuffer(small.data(), 1, btBlob, CopyMode::Copy);
  dataset_->SetFieldValue(written, 2, TFieldNumbering::Table);
  dataset_->Post();
  EXPECT_EQ(dataset_->FieldByNameOrFail("NOTE").ReadBlob(), small);
  EXPECT_EQ(dataset_->FieldByNameOrFail("KEY").AsInteger(), 1);
  // No visible field shows table field 2 (NOTE): both refuse it by number.
  dataset_->ApplyProjection({"ID"}, {""});
  // Edit comes first so that the write is refused for the hidden field and not for the browse
  // state.
  dataset_->Edit();
  EXPECT_EQ(NativeErrorOf([&] { dataset_->SetFieldValue(written, 2, TFieldNumbering::Table); }), 20192);
  EXPECT_EQ(NativeErrorOf([&] { dataset_->GetFieldValue(value, 2, TFieldNumbering::Table); }), 20191);
  dataset_->Cancel();
}

TEST_F(DataSetBlobTest, AFailedReopenAfterAProjectionLeavesEverythingReset) {
  // An unknown column is found before anything is closed, unlike the failure below.
  EXPECT_EQ(NativeErrorOf([&] { dataset_->ApplyProjection({"NO_SUCH"}, {""}); }), 10323);
  // The projection was refused before the dataset closed.
  EXPECT_TRUE(dataset_->Active());
  dataset_->OnCalcFields = nullptr;
  // Makes the reopening fail after the projection has been accepted and the dataset closed, which
  // is the point where a half-applied state could remain.
  dataset_->BeforeOpen = [](platform::DataSet&) { throw std::runtime_error("cannot open now"); };
  EXPECT_THROW(dataset_->ApplyProjection({"ID"}, {""}), std::runtime_error);
  EXPECT_FALSE(dataset_->Active());
  EXPECT_EQ(dataset_->Cursor(), nullptr);
  dataset_->BeforeOpen = nullptr;
  dataset_->Open();
  // Three fields, not one: the projection to ID was dropped with the failed opening.
  EXPECT_EQ(dataset_->FieldCount(), 3);
}

TEST_F(DataSetBlobTest, CopyFieldValueToCopiesBetweenDatasets) {
  CreateSample(*database_->Handle(), "U");
  auto target = DataSetOn("QUOTE", "U");
  target->Open();
  target->Append();
  target->FieldByNameOrFail("ID").SetAsInteger(7);
  // Copies the current row's value, "a", into the row being appended; field 1 is NAME in both
  // tables. The target has to be open, and the two refusals below tell a null target (10503) from
  // a closed one (10504).
  dataset_->CopyFieldValueTo(1, TFieldNumbering::Visible, target.get(), 1);
  target->Post();
  EXPECT_EQ(target->FieldByNameOrFail("NAME").AsString(), "a");
  EXPECT_EQ(NativeErrorOf([&] { dataset_->CopyFieldValueTo(1, TFieldNumbering::Visible, nullptr, 1); }), 10503);
  target->Close();
  EXPECT_EQ(NativeErrorOf([&] { dataset_->CopyFieldValueTo(1, TFieldNumbering::Visible, target.get(), 1); }), 10504);
}

// Two sessions work on the same table T. While theirs holds the write lock, each BLOB access by
// mine has to raise -13 and not pass off an empty value as an answer or a stored result. After
// each unlock the old bytes 1, 2 must still be there.
TEST_F(DataSetTest, ABlobLockThatCannotBeHadRaisesInsteadOfStoringOrReadingNothing) {
  NewDatabase("MAKER").reset();
  TABSSession mine_session;
  mine_session.SetSessionName("MINE");
  TABSSession their_session;
  their_session.SetSessionName("THEIRS");
  auto mine_database = OtherWriter("MINE_DB", "MINE");
  mine_database->SetSession(true);
  mine_database->Open();
  CreateSample(*mine_database->Handle(), "T");
  auto mine = DataSetOn("MINE_DB", "T", "MINE");
  mine->Open();
  AppendRows(*mine, {{1, "a"}});
  mine->Edit();
  mine->FieldByNameOrFail("NOTE").WriteBlob(std::vector<uint8_t>{1, 2});
  mine->Post();

  auto their_database = OtherWriter("THEIR_DB", "THEIRS");
  their_database->SetSession(true);
  auto theirs = DataSetOn("THEIR_DB", "T", "THEIRS");
  theirs->Open();
  // One try without delay, checked by an assert: if theirs did not get the lock at once, the
  // refusals below would prove nothing.
  ASSERT_TRUE(theirs->Cursor()->LockTable({.LockKind = kWriteLock, .Tries = 1, .DelayMs = 0, .Flag = true}));

  TABSVariant value;
  // Returns the engine's own code, or 0 if nothing was thrown. Only EABSEngineError is caught, so
  // a failure of another type fails the test.
  const auto engine_error_code = [](const std::function<void()>& action) {
    try {
      action();
    } catch (const EABSEngineError& error) {
      return error.ErrorCode();
    }
    return 0;
  };
  EXPECT_EQ(engine_error_code([&] { mine->GetFieldValue(value, 2, TFieldNumbering::Visible); }), -13);
  // The field's own reader likewise: the refresh that follows the refused
  // stream cannot reach the value either, and an empty one is no answer.
  EXPECT_EQ(engine_error_code([&] { (void)mine->FieldByNameOrFail("NOTE").ReadBlob(); }), -13);
  EXPECT_EQ(mine->State(), DataSetState::Browse);
  theirs->Cursor()->UnlockTable(kWriteLock, TIgnoreIfNotHeld::No);
  EXPECT_EQ(mine->FieldByNameOrFail("NOTE").ReadBlob(), (std::vector<uint8_t>{1, 2}));

  // The edit begins before the lock is taken, so the refusals come from the value calls and not
  // from Edit.
  mine->Edit();
  ASSERT_TRUE(theirs->Cursor()->LockTable({.LockKind = kWriteLock, .Tries = 1, .DelayMs = 0, .Flag = true}));
  TABSVariant written;
  const uint8_t bytes[] = {9};
  written.SetBuffer(bytes, 1, btBlob, CopyMode::Copy);
  EXPECT_EQ(engine_error_code([&] { mine->SetFieldValue(written, 2, TFieldNumbering::Visible); }), -13);
  EXPECT_EQ(engine_error_code([&] { mine->GetFieldValue(value, 2, TFieldNumbering::Visible); }), -13);
  theirs->Cursor()->UnlockTable(kWriteLock, TIgnoreIfNotHeld::No);
  mine->Cancel();
  mine->GetFieldValue(value, 2, TFieldNumbering::Visible);
  // Two bytes are the old value; the refused one had a single byte.
  EXPECT_EQ(value.DataSize(), 2);

  // The field's own writer goes the same way: nothing taken is an error
  // (the table lock, said as such), never an empty value that a post would
  // store as success; the edit stays, unmodified, for a cancel.
  mine->Edit();
  ASSERT_TRUE(theirs->Cursor()->LockTable({.LockKind = kWriteLock, .Tries = 1, .DelayMs = 0, .Flag = true}));
  EXPECT_EQ(engine_error_code([&] { mine->FieldByNameOrFail("NOTE").WriteBlob(std::vector<uint8_t>{7, 7, 7}); }),
            -13);
  theirs->Cursor()->UnlockTable(kWriteLock, TIgnoreIfNotHeld::No);
  EXPECT_EQ(mine->State(), DataSetState::Edit);
  EXPECT_FALSE(mine->Modified());
  mine->Cancel();
  // Reopening makes sure that the table holds the old bytes, and not only the cancelled row.
  mine->Close();
  mine->Open();
  EXPECT_EQ(mine->FieldByNameOrFail("NOTE").ReadBlob(), (std::vector<uint8_t>{1, 2}));
  // Both datasets go before either database. Left to the end of the scope, their_database would be
  // destroyed before mine, in reverse order of declaration.
  theirs.reset();
  mine.reset();
}

}  // namespace dataset_blob_test
}  // namespace roz::testing
