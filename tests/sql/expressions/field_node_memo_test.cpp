// Field nodes over a real table: MEMO and WIDEMEMO read through the BLOB
// stream from a record buffer of the node's own, in the in-memory database
// and in a database file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/schema/constraint_def.h"
#include "engine/core/schema/field_def.h"
#include "engine/core/schema/index_def.h"
#include "engine/core/streams/memory_stream.h"
#include "engine/datasets/local/local_blob_stream.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/local/local_engine.h"
#include "engine/datasets/local/local_session.h"
#include "engine/sql/expressions/field_node.h"
#include "tests/support/engine_error_checks.h"
#include "tests/support/opened_table.h"
#include "tests/support/temporary_folder.h"

namespace roz {
namespace field_node_memo_test {

struct Row {
  int32_t Id;
  std::string Memo;        // empty: NULL
  std::u16string Wide;     // empty: NULL
  std::string Blob;        // empty: NULL
};

enum class Where { Memory, File };

class MemoFieldTest : public ::testing::TestWithParam<Where> {
 protected:
  // The order matters: engine and session come first, a database file is created before the
  // session connects, and the table is created before it is opened and filled. The in-memory case
  // needs no file and skips that step.
  void SetUp() override {
    engine_ = std::make_unique<TABSLocalEngine>(TABSLocalEngineOptions{});
    session_ = std::make_unique<TABSLocalSession>();
    if (GetParam() == Where::Memory) {
      session_->DatabaseName = "MEMORY";
    } else {
      dir_ = folder_.Make("roz_memo_field_");
      session_->DatabaseName = "NOTES_DB";
      session_->DatabaseFileName = (dir_ / "notes.abs").string();
      session_->CreateDatabase();
    }
    session_->SetConnected(true);
    TABSFieldDefs fields;
    // The position in this list is the field number used elsewhere: 0 for ID, 1 for M, 2 for W and
    // 3 for B.
    const std::pair<const char*, TABSAdvancedType> columns[] = {
        {"ID", atInteger}, {"M", atMemo}, {"W", atWideMemo}, {"B", atBlob}};
    for (const auto& [name, type] : columns) {
      TABSFieldDef& field = fields.AddCreated();
      field.SetName(name);
      field.SetDataType(type, 0);
    }
    TABSLocalCursor creator;
    creator.Session = session_.get();
    creator.TableName = "NOTES";
    creator.CreateTable(fields, TABSIndexDefs(), TABSConstraintDefs());
    table_ = std::make_unique<test::OpenedTable>(*session_, "NOTES");
    for (const Row& row : rows_) Insert(row);
  }
  void TearDown() override {
    // Taken down in the reverse order of SetUp: the table before its session, the session before
    // the engine, and the folder last, when nothing holds the database file open any more.
    table_.reset();
    session_.reset();
    engine_.reset();
    folder_.Remove();
  }

  void WriteBlob(int32_t field_no, const void* data, size_t size) {
    // Works on the record being inserted, so it has to run between InitRecord and PostRecord. The
    // size is in bytes, not characters.
    ILocalBLOBStream* stream =
        Cursor().OpenBlob({.IsInsert = true, .IsEdit = false, .FieldNo = field_no, .Mode = kBlobModeWrite});
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(stream->Write(data, static_cast<int32_t>(size)), static_cast<int32_t>(size));
    stream->Modified = true;
    Cursor().CloseBlob(field_no);
  }
  void Insert(const Row& row) {
    Cursor().InitRecord(table_->buffer.get(), TApplyDefaults::Yes);
    TABSVariant id;
    id.SetAsInt32(row.Id);
    Cursor().SetFieldValue(id, 0, TFieldNumbering::Visible);
    // An empty value writes nothing, so the field keeps the NULL it has from InitRecord. The
    // streams are written before PostRecord, which stores the record that refers to them.
    if (!row.Memo.empty()) WriteBlob(1, row.Memo.data(), row.Memo.size());
    // Two bytes for each UTF-16 unit: the 5000 characters of the third row make 10000 bytes.
    if (!row.Wide.empty()) WriteBlob(2, row.Wide.data(), row.Wide.size() * 2);
    if (!row.Blob.empty()) WriteBlob(3, row.Blob.data(), row.Blob.size());
    Cursor().PostRecord(TRecordEdit::Insert);
    ASSERT_EQ(Cursor().ResultCode, 0);
  }
  // Reads the next record into the cursor's buffer and returns a copy of it.
  bool Next(std::vector<uint8_t>& copy) {
    if (Cursor().GetRecord(grmNext) != grOK) return false;
    // The record ID is put into the buffer before copying, so that the copy carries it too.
    Cursor().SetBufferRecordID(table_->buffer.get(), Cursor().CurrentRecordID, 0);
    copy.assign(table_->buffer.get(), table_->buffer.get() + Cursor().RecordBufferSize);
    return true;
  }
  TABSLocalCursor& Cursor() { return table_->cursor; }

  // The first row has text outside ASCII, the second only NULLs, and the third a memo of 70003
  // bytes, more than a 16-bit length can hold. Its closing "end" shows up a value cut short. The
  // tests match records to rows by position, so the order must be kept.
  std::vector<Row> rows_ = {
      {1, "\xD6\xD0\xCE\xC4 memo text", u"wide \u4E2D\u6587", "\x01\x02\x03"},
      {2, "", u"", ""},
      {3, std::string(70000, 'x') + "end", std::u16string(5000, u'w'), std::string(3000, '\x7F')},
  };
  std::unique_ptr<TABSLocalEngine> engine_;
  std::unique_ptr<TABSLocalSession> session_;
  std::unique_ptr<test::OpenedTable> table_;
  test::TemporaryFolder folder_;
  std::filesystem::path dir_;
};

TEST_P(MemoFieldTest, MemoAndWideMemoReadWholeThroughTheStream) {
  // The nodes are bound to the cursor on construction, and the lower-case "w" finds the column W.
  TABSExprNodeField memo(&Cursor(), "", "M");
  TABSExprNodeField wide(&Cursor(), "", "w");
  TABSExprNodeField id(&Cursor(), "", "ID");
  EXPECT_EQ(memo.GetDataType(), atMemo);
  EXPECT_EQ(wide.GetDataType(), atWideMemo);
  Cursor().First();
  std::vector<uint8_t> copy;
  size_t n = 0;
  for (; Next(copy); ++n) {
    const Row& row = rows_[n];
    SCOPED_TRACE(row.Id);
    uint8_t* const cursor_buffer = Cursor().CurrentRecordBuffer;
    // The nodes are pointed at the copy, not at the buffer of the cursor, so a reading has to work
    // from memory the cursor does not know. Side 0 is the one for references that are not outer.
    for (TABSExprNodeField* node : {&memo, &wide, &id}) node->AssignRecordBuffer(copy.data(), 0);
    EXPECT_EQ(id.GetValue().GetAsInt32(), row.Id);
    TABSVariant& memo_value = memo.GetValue();
    if (row.Memo.empty()) {
      EXPECT_TRUE(memo_value.IsNull());
    } else {
      EXPECT_EQ(memo_value.BaseType(), btString);
      EXPECT_EQ(memo_value.GetAsString(), row.Memo);
    }
    TABSVariant& wide_value = wide.GetValue();
    if (row.Wide.empty()) {
      EXPECT_TRUE(wide_value.IsNull());
    } else {
      EXPECT_EQ(wide_value.BaseType(), btWideString);
      EXPECT_EQ(wide_value.GetAsWideString(), row.Wide);
    }
    // The cursor keeps its own buffer, and the copy is unchanged.
    EXPECT_EQ(Cursor().CurrentRecordBuffer, cursor_buffer);
    EXPECT_EQ(std::memcmp(copy.data(), cursor_buffer, copy.size()), 0);
  }
  // Without this count a table that gave no records would pass, since the loop would check
  // nothing.
  EXPECT_EQ(n, rows_.size());
}

TEST_P(MemoFieldTest, ABlobFieldGivesTheReferenceBytesOfTheRecord) {
  TABSExprNodeField blob(&Cursor(), "", "B");
  Cursor().First();
  std::vector<uint8_t> copy;
  ASSERT_TRUE(Next(copy));
  blob.AssignRecordBuffer(copy.data(), 0);
  const TABSFieldDef& field = Cursor().TableFieldDefs.GetItem(3);
  TABSVariant& value = blob.GetValue();
  EXPECT_EQ(value.BaseType(), btBlob);
  // The size is that of the slot in the record, not the three bytes stored for row 1: unlike a
  // memo, a BLOB is not read through its stream here.
  ASSERT_EQ(value.DataSize(), field.DataSize);
  EXPECT_EQ(std::memcmp(value.Data(), copy.data() + field.BufferOffset, static_cast<size_t>(field.DataSize)), 0);
}

// A stream that fails on reading and notes that it was freed.
class FailingStream : public TABSMemoryStream {
 public:
  // The size of 10 makes the stream look filled, so a reader has a reason to call Read and meet
  // the exception.
  explicit FailingStream(bool& freed) : freed_(freed) { SetSize(10); }
  ~FailingStream() override { freed_ = true; }
  int32_t Read(void*, int32_t) override { throw EABSException(99904, "read failed"); }

 private:
  // Refers to a flag in the node that opened the stream; the node has to outlive it, as the
  // destructor writes there.
  bool& freed_;
};

// A memo node whose stream fails to open or to read.
class FailingMemoNode : public TABSExprNodeField {
 public:
  enum class Failure { Open, Read };
  FailingMemoNode(TABSCursor* cursor, Failure failure) : TABSExprNodeField(cursor, "", "M"), failure_(failure) {}

  uint8_t* buffer_seen = nullptr;
  bool stream_freed = false;

 protected:
  std::unique_ptr<TABSStream> OpenMemoStream(TABSLocalCursor& cursor) override {
    // Noted before the exception is thrown, so the buffer in use at opening is known for both
    // kinds of failure.
    buffer_seen = cursor.CurrentRecordBuffer;
    if (failure_ == Failure::Open) throw EABSException(99903, "open failed");
    return std::make_unique<FailingStream>(stream_freed);
  }

 private:
  Failure failure_;
};

TEST_P(MemoFieldTest, AFailingStreamLeavesTheCursorsBufferAsItWas) {
  Cursor().First();
  std::vector<uint8_t> copy;
  ASSERT_TRUE(Next(copy));
  uint8_t* const cursor_buffer = Cursor().CurrentRecordBuffer;
  for (auto failure : {FailingMemoNode::Failure::Open, FailingMemoNode::Failure::Read}) {
    FailingMemoNode node(&Cursor(), failure);
    node.AssignRecordBuffer(copy.data(), 0);
    test::ExpectEngineError([&] { node.GetValue(); }, failure == FailingMemoNode::Failure::Open ? 99903 : 99904);
    // The stream was opened on the node's buffer; the cursor has its own back.
    EXPECT_EQ(node.buffer_seen, copy.data());
    EXPECT_EQ(Cursor().CurrentRecordBuffer, cursor_buffer);
    // When opening fails there is no stream to free, so the flag stays false. When reading fails,
    // the stream exists and must be destroyed while the exception passes through GetValue.
    EXPECT_EQ(node.stream_freed, failure == FailingMemoNode::Failure::Read);
  }
  // The real node still reads afterwards.
  TABSExprNodeField memo(&Cursor(), "", "M");
  memo.AssignRecordBuffer(copy.data(), 0);
  EXPECT_EQ(memo.GetValue().GetAsString(), rows_[0].Memo);
}

INSTANTIATE_TEST_SUITE_P(Databases, MemoFieldTest, ::testing::Values(Where::Memory, Where::File),
                         [](const ::testing::TestParamInfo<Where>& info) {
                           // The returned text becomes part of the test name, so it has to be
                           // unique and made of letters, digits or underscores.
                           return info.param == Where::Memory ? std::string("Memory") : std::string("File");
                         });

}  // namespace field_node_memo_test
}  // namespace roz
