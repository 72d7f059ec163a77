/*
 * Checks how a scope swaps the record buffer a cursor points at and puts the old pointer back when
 * it ends, even while an exception unwinds. A fake cursor counts the buffers freed through it.
 * That count tells a buffer the caller lent, which stays at 0, from a scratch record the scope
 * made itself, which ends at 1.
 */
#include "engine/datasets/records/record_buffer_scope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "tests/core/fixtures/fake_cursor.h"

namespace roz {
namespace record_buffer_scope_test {

// A cursor that notes the record buffers given back to it.
class FreeingCursor : public testing::FakeCursor {
 public:
  // Matches the 16-byte arrays in the tests and sets how far the zero check walks.
  FreeingCursor() { RecordSize = 16; }
  void FreeRecordBuffer(uint8_t*& buffer) override {
    ++freed;
    testing::FakeCursor::FreeRecordBuffer(buffer);
  }
  int freed = 0;
};

TEST(RecordBufferScope, TheCursorGetsItsBufferBackWhateverTheWorkRaised) {
  FreeingCursor cursor;
  uint8_t own[16] = {};
  uint8_t lent[16] = {};
  cursor.CurrentRecordBuffer = own;
  EXPECT_THROW(
      {
        TABSRecordBufferScope scope(cursor, lent);
        EXPECT_EQ(cursor.CurrentRecordBuffer, lent);
        throw std::runtime_error("work failed");
      },
      std::runtime_error);
  EXPECT_EQ(cursor.CurrentRecordBuffer, own);
  EXPECT_EQ(cursor.freed, 0);
}

TEST(RecordBufferScope, AScratchRecordIsZeroedLentAsAskedAndFreedThroughTheCursor) {
  for (const auto lend : {TABSRecordBufferScope::TLend::Now, TABSRecordBufferScope::TLend::Later}) {
    FreeingCursor cursor;
    uint8_t own[16] = {};
    cursor.CurrentRecordBuffer = own;
    {
      TABSRecordBufferScope scratch(cursor, TABSRecordBufferScope::TScratch{}, lend);
      uint8_t* const record = scratch.Buffer();
      ASSERT_NE(record, nullptr);
      EXPECT_TRUE(std::all_of(record, record + cursor.RecordSize, [](uint8_t byte) { return byte == 0; }));
      EXPECT_EQ(cursor.CurrentRecordBuffer, lend == TABSRecordBufferScope::TLend::Now ? record : own);
      // A writer lends it per operation, after others pointed the cursor
      // elsewhere.
      cursor.CurrentRecordBuffer = nullptr;
      EXPECT_EQ(scratch.Lend(), record);
      EXPECT_EQ(cursor.CurrentRecordBuffer, record);
    }
    // The pointer was changed twice inside the block, yet the one restored is the one held before
    // the scope was built.
    EXPECT_EQ(cursor.CurrentRecordBuffer, own);
    EXPECT_EQ(cursor.freed, 1);
  }
}

}  // namespace record_buffer_scope_test
}  // namespace roz
