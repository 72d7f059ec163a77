// TABSRecordAppender: records written through the cursor of an open table
// without the dataset's insert state: their values (BLOBs among them) as
// stored, a refused record raised and left out, and copies of another
// dataset's fields.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "engine/core/values/variant.h"
#include "engine/datasets/records/record_appender.h"
#include "engine/datasets/errors/engine_error.h"
#include "tests/support/dataset_test.h"
#include "tests/support/engine_error_checks.h"

namespace roz::testing {
namespace record_appender_test {

using ::testing::ElementsAre;
using test::NativeErrorOf;

class RecordAppenderTest : public SampleDataSetTest {
 protected:
  // One record of (ID, NAME, NOTE); an empty text leaves the field NULL.
  static void Append(TABSRecordAppender& appender, int32_t id, const std::string& name, const std::string& note) {
    appender.Start();
    TABSVariant number;
    number.SetAsInt32(id);
    appender.SetValue(number, 0);
    // A variant keeps the type it first took: one per text.
    if (!name.empty()) {
      TABSVariant text;
      text.SetAsString(name);
      appender.SetValue(text, 1);
    }
    if (!note.empty()) {
      TABSVariant bytes;
      bytes.SetBuffer(note.data(), static_cast<int32_t>(note.size()), btBlob, CopyMode::Copy);
      appender.SetValue(bytes, 2);
    }
    appender.Post();
  }
  // (ID, NAME, NOTE) of every record in scan order; NULL reads as "-".
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    dataset_->Refresh();
    for (dataset_->MoveFirst(); !dataset_->Eof(); dataset_->MoveNext()) {
      const platform::Field& name = dataset_->FieldByNameOrFail("NAME");
      const platform::Field& note = dataset_->FieldByNameOrFail("NOTE");
      const std::vector<uint8_t> bytes = note.IsNull() ? std::vector<uint8_t>{} : note.ReadBlob();
      rows.push_back(std::to_string(dataset_->FieldByNameOrFail("ID").AsInteger()) + " " +
                     (name.IsNull() ? "-" : name.AsString()) + " " +
                     (note.IsNull() ? "-" : std::string(bytes.begin(), bytes.end())));
    }
    return rows;
  }

};

TEST_F(RecordAppenderTest, RecordsAreStoredWithTheirValuesNullsAndBlobs) {
  {
    TABSRecordAppender appender(*dataset_);
    Append(appender, 2, "two", std::string(5000, 'x'));
    Append(appender, 1, "", "");
    Append(appender, 3, "three", "short note");
  }
  EXPECT_THAT(Rows(), ElementsAre("2 two " + std::string(5000, 'x'), "1 - -", "3 three short note"));
}

// A record kept by the caller serves temporary tables alone: a disk
// table's record may hold BLOB data that only the cursor frees, so its
// appenders build their records in buffers of their own, one after the
// other, and the kept record stays untouched.
TEST_F(RecordAppenderTest, ADiskTableLeavesTheKeptRecordAlone) {
  std::vector<uint8_t> kept;
  for (int32_t id : {1, 2}) {
    TABSRecordAppender appender(*dataset_, kept);
    Append(appender, id, "n" + std::to_string(id), std::string(3000, static_cast<char>('a' + id)));
  }
  EXPECT_TRUE(kept.empty());
  EXPECT_THAT(Rows(), ElementsAre("1 n1 " + std::string(3000, 'b'), "2 n2 " + std::string(3000, 'c')));
}

TEST_F(RecordAppenderTest, ARefusedRecordRaisesAndIsLeftOutWhileTheNextOneIsStored) {
  TABSRecordAppender appender(*dataset_);
  Append(appender, 1, "one", "kept");
  EXPECT_THROW(Append(appender, 1, "again", "dropped"), EABSEngineError);
  appender.Cancel();
  Append(appender, 2, "two", "");
  EXPECT_THAT(Rows(), ElementsAre("1 one kept", "2 two -"));
}

TEST_F(RecordAppenderTest, AConstraintCheckSeesTheRecordBeforeItIsPosted) {
  TABSRecordAppender appender(*dataset_);
  Append(appender, 1, "one", "");
  for (const auto& [value, keeps] : std::vector<std::pair<int32_t, bool>>{{1, false}, {5, true}}) {
    appender.Start();
    TABSVariant id;
    id.SetAsInt32(value);
    appender.SetValue(id, 0);
    EXPECT_EQ(appender.CheckConstraints(), keeps) << value;
    appender.Cancel();
  }
  EXPECT_THAT(Rows(), ElementsAre("1 one -"));
}

TEST_F(RecordAppenderTest, FieldsCopiedFromAnotherDatasetKeepTheirValues) {
  CreateSample(*database_->Handle(), "SOURCE");
  std::unique_ptr<test::TableDataSet> source = DataSetOn("QUOTE", "SOURCE");
  source->Open();
  AppendRows(*source, {{7, "seven"}});
  source->MoveFirst();
  source->Edit();
  source->FieldByNameOrFail("NOTE").WriteBlob(std::vector<uint8_t>{'b', 'l', 'o', 'b'});
  source->Post();
  source->MoveFirst();
  {
    TABSRecordAppender appender(*dataset_);
    appender.Start();
    for (int32_t field = 0; field < 3; ++field) appender.CopyFrom(*source, field, TFieldNumbering::Table, field);
    appender.Post();
  }
  EXPECT_THAT(Rows(), ElementsAre("7 seven blob"));
}

TEST_F(RecordAppenderTest, MisuseRaisesItsOwnCodes) {
  TABSVariant value;
  value.SetAsInt32(1);
  {
    TABSRecordAppender appender(*dataset_);
    EXPECT_EQ(NativeErrorOf([&] { appender.SetValue(value, 0); }), 10576);
    EXPECT_EQ(NativeErrorOf([&] { appender.Post(); }), 10576);
    appender.Start();
    EXPECT_EQ(NativeErrorOf([&] { appender.SetValue(value, 3); }), 20193);
  }
  dataset_->Close();
  EXPECT_EQ(NativeErrorOf([&] { TABSRecordAppender closed(*dataset_); }), 10575);
  dataset_->Open();
  EXPECT_THAT(Rows(), ElementsAre());
}

}  // namespace record_appender_test
}  // namespace roz::testing
