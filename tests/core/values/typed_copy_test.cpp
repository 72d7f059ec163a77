/*
 * Checks that copying a typed value yields a new block of the right size with the same bytes.
 * Fixed-size types take their size from the type, strings from their terminator. The tests also
 * read the shared memory manager's counter before and after, to show that a block is released with
 * its copy and that a failed call leaves nothing allocated.
 */
#include "engine/core/values/typed_copy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/errors/exception.h"

namespace roz {
namespace typed_copy_test {

std::vector<uint8_t> Contents(const TypedValueCopy& copy) {
  return std::vector<uint8_t>(copy.Block.get(), copy.Block.get() + copy.Size);
}

// Every fixed-size base type copies exactly its size, wherever the source lies.
TEST(CopyTypedValueTest, FixedSizeTypesCopyTheirSize) {
  uint8_t source[16];
  for (int i = 0; i < 16; ++i) source[i] = static_cast<uint8_t>(i + 1);
  for (int code = 5; code <= 24; ++code) {
    auto type = static_cast<TABSBaseType>(code);
    // Strings are measured by their content and BYTES and VARBYTES by a declared size, so the size
    // taken from the type alone does not apply to them.
    if (IsStringBaseType(type) || type == btBytes || type == btVarBytes) continue;
    SCOPED_TRACE(BaseTypeName(type));
    // The offset of 1 gives the wider types an unaligned source.
    TypedValueCopy copy = CopyTypedValue(type, source + 1);
    ASSERT_EQ(copy.Size, GetBaseTypeSize(type, 0));
    EXPECT_EQ(MemoryManager().GetBlockSize(copy.Block.get()), copy.Size);
    EXPECT_EQ(Contents(copy), std::vector<uint8_t>(source + 1, source + 1 + copy.Size));
  }
  // BYTES and VARBYTES of declared size 0: one byte.
  EXPECT_EQ(CopyTypedValue(btVarBytes, source).Size, 1);
  EXPECT_EQ(CopyTypedValue(btExtended, source).Size, 10);
  EXPECT_EQ(CopyTypedValue(btBlob, source).Size, 10);
}

TEST(CopyTypedValueTest, StringsCopyTheirTextAndTerminator) {
  // Copying stops at the embedded 0, so "def" is not taken along.
  TypedValueCopy narrow = CopyTypedValue(btString, "abc\0def");
  EXPECT_EQ(Contents(narrow), (std::vector<uint8_t>{'a', 'b', 'c', 0}));
  EXPECT_EQ(CopyTypedValue(btChar, "\xd6\xd0").Size, 3);
  EXPECT_EQ(CopyTypedValue(btString, "").Size, 1);

  TypedValueCopy empty_wide = CopyTypedValue(btWideString, u"");
  EXPECT_EQ(Contents(empty_wide), (std::vector<uint8_t>{0, 0}));

  // A wide text at an odd address, with units whose one byte is 0.
  uint8_t buffer[9] = {0xEE, 0x2D, 0x4E, 0x00, 0x01, 0x41, 0x00, 0x00, 0x00};
  // The units are 0x4E2D, 0x0100, 0x0041 and 0. The search for the end must step by whole units:
  // the zero high byte of 0x0041 and the next byte already look like a terminator, one byte too
  // early.
  TypedValueCopy wide = CopyTypedValue(btWideChar, buffer + 1);
  EXPECT_EQ(Contents(wide), std::vector<uint8_t>(buffer + 1, buffer + 9));
}

// The block is the caller's and counts against the manager until freed.
TEST(CopyTypedValueTest, TheBlockIsCountedUntilReleased) {
  int64_t before = MemoryManager().AllocatedMemory;
  {
    TypedValueCopy copy = CopyTypedValue(btString, "hello");
    // Five letters and the terminator make 6 bytes, taken as a lower bound for the counter.
    EXPECT_GE(MemoryManager().AllocatedMemory - before, 6);
  }
  EXPECT_EQ(MemoryManager().AllocatedMemory, before);
}

// A failure before the block exists reaches the caller unchanged.
TEST(CopyTypedValueTest, FailuresBeforeTheBlockExistsPass) {
  int32_t value = 7;
  int64_t before = MemoryManager().AllocatedMemory;
  for (int code : {0, 25, 255}) {
    try {
      CopyTypedValue(static_cast<TABSBaseType>(code), &value);
      ADD_FAILURE() << "no error for " << code;
    } catch (const EABSException& e) {
      EXPECT_EQ(e.NativeError(), 30050);
    }
  }
  EXPECT_EQ(MemoryManager().AllocatedMemory, before);
}

TEST(CopyTypedValueTest, AnExhaustedMemoryLimitIsReported) {
  TABSMemoryManager& manager = MemoryManager();
  // Leaves room for 4 more bytes, fewer than the 8 of a LARGEINT.
  manager.Limit = manager.AllocatedMemory + 4;
  // The manager is shared with the other tests, so the destructor lifts the limit again on every
  // way out of this one.
  struct ResetLimit {
    ~ResetLimit() { MemoryManager().Limit = 0; }
  } reset;
  int64_t value = 1;
  try {
    CopyTypedValue(btLargeInt, &value);
    ADD_FAILURE() << "no error";
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 30004);
  }
}

}  // namespace typed_copy_test
}  // namespace roz
