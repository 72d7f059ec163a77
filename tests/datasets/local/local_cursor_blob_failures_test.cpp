// BLOB transfers that fail in the middle: the engine's error reaches the
// caller, the process lives, and the cursor stays usable or closes cleanly.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/core/memory/memory_manager.h"
#include "engine/core/memory/scope_guard.h"
#include "tests/datasets/fixtures/bridge_fixture.h"

namespace roz::testing {
namespace local_cursor_blob_failures_test {

using BlobFailureTest = BridgeTest;

std::vector<uint8_t> Content(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 13 + i / 251);
  return bytes;
}

// Posts the cursor's record with the engine's memory held to what it has
// now, so that storing the BLOB's pages fails; true when the post failed.
bool PostStarved(OpenCursor& open) {
  TABSMemoryManager& memory = MemoryManager();
  ScopeGuard lift([&memory] { memory.Limit = 0; });
  memory.Limit = memory.AllocatedMemory.load() + 64;
  try {
    open.cursor.PostRecord(TRecordEdit::Insert);
  } catch (const EABSException&) {
    return true;
  }
  return open.cursor.ResultCode != 0;
}

void FillRow(OpenCursor& open, int32_t id, const std::vector<uint8_t>& blob) {
  open.cursor.InitRecord(open.buffer.get(), TApplyDefaults::Yes);
  TABSVariant value;
  value.SetAsInt32(id);
  open.cursor.SetFieldValue(value, 0, TFieldNumbering::Visible);
  open.SetName("row" + std::to_string(id));
  open.SetBlob(2, blob);
}

TEST_F(BlobFailureTest, AHundredFailedBlobInsertsThenInsertsAndReadsNormally) {
  const std::string file = NewFile("blobs.abs");
  auto session = Connected(OnFile(file));
  CreateSample(*session, "T");
  const std::vector<uint8_t> large = Content(60000, 1);
  {
    OpenCursor open(*session, "T");
    for (int32_t i = 0; i < 100; ++i) {
      FillRow(open, 1000 + i, large);
      ASSERT_TRUE(PostStarved(open)) << i;
    }
    // Still usable: rows with and without BLOBs go in and read back.
    for (int32_t id = 1; id <= 3; ++id) {
      FillRow(open, id, Content(static_cast<size_t>(id) * 20000, static_cast<uint8_t>(id)));
      open.cursor.PostRecord(TRecordEdit::Insert);
      ASSERT_EQ(open.cursor.ResultCode, 0) << open.cursor.ErrorText;
    }
    EXPECT_EQ(open.cursor.GetRecordCount(), 3);
    for (int32_t id = 1; id <= 3; ++id) {
      ASSERT_TRUE(open.Go(id)) << id;
      EXPECT_EQ(open.Blob(2), Content(static_cast<size_t>(id) * 20000, static_cast<uint8_t>(id))) << id;
    }
  }
  // The cursor closed cleanly; a new one sees the same three rows.
  OpenCursor again(*session, "T");
  EXPECT_EQ(again.cursor.GetRecordCount(), 3);
  ASSERT_TRUE(again.Go(2));
  EXPECT_EQ(again.Blob(2), Content(40000, 2));
}

// A failed store leaves its value loaded in the record; closing the cursor
// then, with or without an error unwinding, frees it and closes the table.
TEST_F(BlobFailureTest, CursorClosesCleanlyAfterAFailedStore) {
  const std::string file = NewFile("close.abs");
  auto session = Connected(OnFile(file));
  CreateSample(*session, "T");
  for (const bool unwinding : {false, true}) {
    SCOPED_TRACE(unwinding);
    try {
      OpenCursor open(*session, "T");
      FillRow(open, 7, Content(50000, 7));
      ASSERT_TRUE(PostStarved(open));
      if (unwinding) throw EABSException(99999, "the caller's own error");
      open.cursor.CloseTable();
      EXPECT_EQ(open.cursor.TableData(), nullptr);
    } catch (const EABSException& error) {
      EXPECT_TRUE(unwinding);
      EXPECT_EQ(error.NativeError(), 99999);
    }
  }
  OpenCursor open(*session, "T");
  EXPECT_EQ(open.cursor.GetRecordCount(), 0);
  FillRow(open, 8, Content(50000, 8));
  open.cursor.PostRecord(TRecordEdit::Insert);
  ASSERT_EQ(open.cursor.ResultCode, 0) << open.cursor.ErrorText;
  ASSERT_TRUE(open.Go(8));
  EXPECT_EQ(open.Blob(2), Content(50000, 8));
}

}  // namespace local_cursor_blob_failures_test
}  // namespace roz::testing
