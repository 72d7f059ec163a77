// TABSRecordReader: records read through the cursor of an open table into
// the reader's own buffer: the walk in the component's order, the values
// (NULLs and whole BLOBs), positions kept and taken again, the component's
// Prior and end rules, a component moving the same cursor in between, a
// record held by its key alone, a whole number read without a value, and
// fields copied into an appender's record.
#include <gmock/gmock.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "engine/core/values/variant.h"
#include "engine/datasets/records/record_appender.h"
#include "engine/datasets/records/record_reader.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/storage/disk/disk_record_manager.h"
#include "tests/support/dataset_test.h"
#include "tests/support/engine_error_checks.h"

namespace roz::testing {
namespace record_reader_test {

using ::testing::ElementsAre;
using test::NativeErrorOf;

class RecordReaderTest : public SampleDataSetTest {
 protected:
  // Rows 3, 1, 2 appended in that order; 1 has no NAME, 2 a NOTE.
  void Fill() {
    AppendRows(*dataset_, {{3, "three"}, {1, ""}, {2, "two"}});
    ASSERT_TRUE(dataset_->Locate("ID", platform::Variant::Int32(2)));
    dataset_->Edit();
    dataset_->FieldByNameOrFail("NOTE").WriteBlob(std::vector<uint8_t>(5000, 'x'));
    dataset_->Post();
  }
  TABSLocalCursor& Cursor() { return *dataset_->Cursor(); }
  // ID, NAME and the NOTE's length of the record held; NULL reads as "-".
  static std::string Row(TABSRecordReader& reader) {
    TABSVariant id;
    TABSVariant name;
    TABSVariant note;
    reader.GetFieldValue(id, 0, TFieldNumbering::Table);
    reader.GetFieldValue(name, 1, TFieldNumbering::Visible);
    reader.GetFieldValue(note, 2, TFieldNumbering::Table);
    return (id.IsNull() ? "-" : std::to_string(id.GetAsInt64())) + " " + (name.IsNull() ? "-" : name.GetAsString()) +
           " " + (note.IsNull() ? "-" : std::to_string(note.DataSize()));
  }
  // Gives the record the dataset stands on a new NAME.
  static void Rename(test::TableDataSet& dataset, const std::string& name) {
    dataset.Edit();
    dataset.FieldByNameOrFail("NAME").SetAsString(name);
    dataset.Post();
  }
  static std::vector<std::string> Walk(TABSRecordReader& reader) {
    std::vector<std::string> rows;
    for (reader.First(); !reader.Eof(); reader.Next()) rows.push_back(Row(reader));
    return rows;
  }
};

TEST_F(RecordReaderTest, WalksTheRecordsInTheComponentsOrderWithTheirValues) {
  Fill();
  const std::vector<int32_t> order = Ids(*dataset_);
  TABSRecordReader reader(Cursor());
  const std::vector<std::string> rows = Walk(reader);
  EXPECT_THAT(rows, ElementsAre("3 three -", "1 - -", "2 two 5000"));
  ASSERT_EQ(order.size(), rows.size());
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(rows[i].substr(0, 1), std::to_string(order[i])) << i;
  // Past the end the last record is still the one shown, as in the component.
  EXPECT_TRUE(reader.Eof());
  EXPECT_TRUE(reader.HasRecord());
  EXPECT_EQ(Row(reader), "2 two 5000");
  reader.Next();
  EXPECT_EQ(Row(reader), "2 two 5000");
}

TEST_F(RecordReaderTest, AnEmptyTableHasNoRecordAndReadsNull) {
  TABSRecordReader reader(Cursor());
  reader.First();
  EXPECT_TRUE(reader.Eof());
  EXPECT_TRUE(reader.Bof());
  EXPECT_FALSE(reader.HasRecord());
  EXPECT_EQ(Row(reader), "- - -");
  TABSVariant value;
  EXPECT_EQ(NativeErrorOf([&] { reader.GetFieldValue(value, 3, TFieldNumbering::Table); }), 20191);
  EXPECT_EQ(NativeErrorOf([&] { reader.GetFieldValue(value, -1, TFieldNumbering::Visible); }), 10317);
}

TEST_F(RecordReaderTest, KeptPositionsAndPriorFollowTheComponentsRules) {
  Fill();
  TABSRecordReader reader(Cursor());
  reader.First();
  reader.Next();
  const RecordID second = reader.Position();
  reader.Next();
  ASSERT_TRUE(reader.GoTo(second));
  EXPECT_EQ(Row(reader), "1 - -");
  reader.Next();
  EXPECT_EQ(Row(reader), "2 two 5000");
  reader.Prior();
  reader.Prior();
  EXPECT_EQ(Row(reader), "3 three -");
  EXPECT_FALSE(reader.Bof());
  // Before the first record the reader stays on it.
  reader.Prior();
  EXPECT_TRUE(reader.Bof());
  EXPECT_EQ(Row(reader), "3 three -");
  reader.Next();
  EXPECT_EQ(Row(reader), "1 - -");
}

TEST_F(RecordReaderTest, TheComponentMovingTheSameCursorDoesNotDisturbTheWalk) {
  Fill();
  TABSRecordReader reader(Cursor());
  std::vector<std::string> rows;
  for (reader.First(); !reader.Eof(); reader.Next()) {
    rows.push_back(Row(reader));
    dataset_->Last();
    dataset_->MoveFirst();
  }
  EXPECT_THAT(rows, ElementsAre("3 three -", "1 - -", "2 two 5000"));
  EXPECT_EQ(dataset_->FieldByNameOrFail("ID").AsInteger(), 3);
  // Several readers on one cursor each keep their own record.
  TABSRecordReader other(Cursor());
  other.First();
  reader.First();
  reader.Next();
  EXPECT_EQ(Row(other), "3 three -");
  EXPECT_EQ(Row(reader), "1 - -");
}

TEST_F(RecordReaderTest, ARecordTakenAgainShowsEveryChangeSinceItsRead) {
  Fill();
  // The table can vouch for a read, so an unchanged record is not read again.
  ASSERT_TRUE(Cursor().ReadStamp().has_value());
  TABSRecordReader reader(Cursor());
  reader.First();
  const RecordID first = reader.Position();
  ASSERT_TRUE(reader.GoTo(first));
  EXPECT_EQ(Row(reader), "3 three -");

  // Written through the component on the reader's own cursor.
  ASSERT_TRUE(dataset_->Locate("ID", platform::Variant::Int32(3)));
  Rename(*dataset_, "drei");
  ASSERT_TRUE(reader.GoTo(first));
  EXPECT_EQ(Row(reader), "3 drei -");

  // Written through another cursor of the table.
  auto other = DataSetOn("QUOTE", "T");
  other->Open();
  ASSERT_TRUE(other->Locate("ID", platform::Variant::Int32(3)));
  Rename(*other, "tres");
  ASSERT_TRUE(reader.GoTo(first));
  EXPECT_EQ(Row(reader), "3 tres -");

  // A walk that ends past the last record shows it as stored now.
  reader.Next();
  reader.Next();
  other->Last();
  Rename(*other, "zwei");
  reader.Next();
  EXPECT_TRUE(reader.Eof());
  EXPECT_EQ(Row(reader), "2 zwei 5000");

  // Deleted under the reader: taking it again finds nothing.
  ASSERT_TRUE(other->Locate("ID", platform::Variant::Int32(3)));
  other->Delete();
  EXPECT_FALSE(reader.GoTo(first));
  EXPECT_FALSE(reader.HasRecord());
  EXPECT_EQ(Row(reader), "- - -");
}

TEST_F(RecordReaderTest, AFilteredWalkPastItsEndKeepsTheRecordItHeld) {
  Fill();
  Cursor().SetFilter("ID > 1", {});
  TABSRecordReader reader(Cursor());
  EXPECT_THAT(Walk(reader), ElementsAre("3 three -", "2 two 5000"));
  // The search that found nothing more left the record held: the table
  // unchanged, it is not read again.
  reader.Prior();
  ASSERT_EQ(Row(reader), "3 three -");
  reader.Next();
  const int64_t reads = DiskRecordsRead();
  reader.Next();
  EXPECT_EQ(DiskRecordsRead(), reads);
  EXPECT_TRUE(reader.Eof());
  EXPECT_EQ(Row(reader), "2 two 5000");

  // Changed under the walk before its last step: shown as stored now.
  auto other = DataSetOn("QUOTE", "T");
  other->Open();
  reader.Prior();
  reader.Next();
  ASSERT_TRUE(other->Locate("ID", platform::Variant::Int32(2)));
  Rename(*other, "zwei");
  reader.Next();
  EXPECT_TRUE(reader.Eof());
  EXPECT_EQ(Row(reader), "2 zwei 5000");
}

TEST_F(RecordReaderTest, ARecordHeldByItsKeyIsReadOnlyForItsOtherFields) {
  Fill();
  TABSRecordReader walked(Cursor());
  std::vector<RecordID> positions;
  for (walked.First(); !walked.Eof(); walked.Next()) positions.push_back(walked.Position());
  ASSERT_EQ(positions.size(), 3U);
  TABSRecordReader reader(Cursor());
  // Record 2 (the third): its ID as given, in either numbering, without a read.
  reader.HoldKeyOf(positions[2], 0, 2);
  TABSVariant id;
  reader.GetFieldValue(id, 0, TFieldNumbering::Table);
  EXPECT_EQ(id.GetAsInt64(), 2);
  reader.GetFieldValue(id, 0, TFieldNumbering::Visible);
  EXPECT_EQ(id.GetAsInt64(), 2);
  EXPECT_EQ(reader.KeyHoldsRead(), 0);
  // Another field reads the record: all of it, as a read gives it.
  EXPECT_EQ(Row(reader), "2 two 5000");
  EXPECT_EQ(reader.KeyHoldsRead(), 1);
  ASSERT_TRUE(walked.GoTo(positions[2]));
  reader.HoldKeyOf(positions[2], 0, 2);
  const std::span<const uint8_t> held = reader.HeldRecord();
  const std::span<const uint8_t> read = walked.HeldRecord();
  EXPECT_TRUE(std::equal(held.begin(), held.end(), read.begin(), read.end()));
  // A step goes on from the record held.
  reader.HoldKeyOf(positions[0], 0, 3);
  reader.Next();
  EXPECT_EQ(Row(reader), "1 - -");
  EXPECT_EQ(reader.KeyHoldsRead(), 3);

  // A record gone since: its key still reads, the rest raises.
  ASSERT_TRUE(dataset_->Locate("ID", platform::Variant::Int32(3)));
  dataset_->Delete();
  reader.HoldKeyOf(positions[0], 0, 3);
  reader.GetFieldValue(id, 0, TFieldNumbering::Table);
  EXPECT_EQ(id.GetAsInt64(), 3);
  TABSVariant name;
  EXPECT_EQ(NativeErrorOf([&] { reader.GetFieldValue(name, 1, TFieldNumbering::Table); }), 10026);
}

TEST_F(RecordReaderTest, AWholeNumberFieldReadsAsANumberAndOtherFieldsDoNot) {
  Fill();
  TABSRecordReader reader(Cursor());
  int64_t number = -1;
  bool null = true;
  // Nothing held: nothing read.
  EXPECT_EQ(reader.ReadWholeNumber(0, number, null), btUnknown);
  reader.First();
  EXPECT_EQ(reader.ReadWholeNumber(0, number, null), btInteger);
  EXPECT_FALSE(null);
  EXPECT_EQ(number, 3);
  // A text field is read as a value only.
  EXPECT_EQ(reader.ReadWholeNumber(1, number, null), btUnknown);
  EXPECT_EQ(NativeErrorOf([&] { reader.ReadWholeNumber(9, number, null); }), 20191);
  // A record held by its key gives the key without a read.
  std::vector<RecordID> positions;
  for (reader.First(); !reader.Eof(); reader.Next()) positions.push_back(reader.Position());
  ASSERT_EQ(positions.size(), 3U);
  reader.HoldKeyOf(positions[2], 0, 2);
  EXPECT_EQ(reader.ReadWholeNumber(0, number, null), btInteger);
  EXPECT_FALSE(null);
  EXPECT_EQ(number, 2);
  EXPECT_EQ(reader.KeyHoldsRead(), 0);
}

TEST_F(RecordReaderTest, FieldsCopiedIntoAnAppendersRecordKeepTheirValues) {
  Fill();
  CreateSample(*database_->Handle(), "TARGET");
  std::unique_ptr<test::TableDataSet> target = DataSetOn("QUOTE", "TARGET");
  target->Open();
  {
    TABSRecordReader reader(Cursor());
    TABSRecordAppender appender(*target);
    for (reader.First(); !reader.Eof(); reader.Next()) {
      appender.Start();
      reader.CopyFieldTo(0, TFieldNumbering::Table, appender, 0);
      reader.CopyFieldTo(1, TFieldNumbering::Visible, appender, 1);
      reader.CopyFieldTo(2, TFieldNumbering::Table, appender, 2);
      appender.Post();
    }
  }
  TABSRecordReader copied(*target->Cursor());
  EXPECT_THAT(Walk(copied), ElementsAre("3 three -", "1 - -", "2 two 5000"));
}

TEST_F(RecordReaderTest, CopyingWithoutARecordIsRefused) {
  CreateSample(*database_->Handle(), "TARGET");
  std::unique_ptr<test::TableDataSet> target = DataSetOn("QUOTE", "TARGET");
  target->Open();
  TABSRecordReader reader(Cursor());
  TABSRecordAppender appender(*target);
  appender.Start();
  reader.First();
  EXPECT_EQ(NativeErrorOf([&] { reader.CopyFieldTo(0, TFieldNumbering::Table, appender, 0); }), 10576);
  appender.Cancel();
}

}  // namespace record_reader_test
}  // namespace roz::testing
