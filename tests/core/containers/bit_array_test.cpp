/*
 * Exercises a bit array that can be resized, answers rank and select queries, searches for set
 * bits and saves itself to a stream. MakeBits builds small arrays whose answers can be worked out
 * by hand, while Oracle recomputes them bit by bit for random arrays. SetSize has to come before
 * SetBit, since a bit number at or past the size raises. Several tests return to the unused bits
 * of the last byte, which must stay clear or they would turn into set bits when the array grows.
 * The stream tests put raw bytes together with Header and StreamOf, so loading is tried on damaged
 * input too.
 */
#include "engine/core/containers/bit_array.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/core/values/little_endian.h"
#include "engine/core/streams/memory_stream.h"
#include "tests/support/engine_error_checks.h"

namespace roz {
namespace bit_array_test {

using test::ExpectEngineError;

TABSBitsArray MakeBits(int32_t size, std::initializer_list<int32_t> set) {
  TABSBitsArray bits;
  bits.SetSize(size);
  for (int32_t i : set) bits.SetBit(i, true);
  return bits;
}

TEST(RawBitsTest, LeastSignificantBitFirst) {
  uint8_t buffer[3] = {0, 0, 0};
  SetBit(true, 0, buffer);
  // Bit n lives in byte n / 8 under the mask 1 << (n % 8): bit 9 is byte 1 with 0x02, bit 23 is
  // byte 2 with 0x80.
  SetBit(true, 9, buffer);
  SetBit(true, 23, buffer);
  EXPECT_EQ(buffer[0], 0x01);
  EXPECT_EQ(buffer[1], 0x02);
  EXPECT_EQ(buffer[2], 0x80);
  EXPECT_TRUE(GetBit(9, buffer));
  EXPECT_FALSE(GetBit(8, buffer));
  SetBit(false, 9, buffer);
  EXPECT_EQ(buffer[1], 0x00);
}

TEST(TABSBitsArrayTest, RankSelectAndSearchOnTenBits) {
  TABSBitsArray bits = MakeBits(10, {1, 4, 9});
  EXPECT_EQ(bits.SetBitCount(), 3);
  // Set bits are numbered from 0, so number 2 is the third one, at 9. The reverse call counts the
  // set bits up to and including a position and takes off one: position 5 has 1 and 4 before it,
  // giving 1, while position 0 has none, giving -1.
  EXPECT_EQ(bits.SetBitNumberToPosition(2), 9);
  EXPECT_EQ(bits.PositionToSetBitNumber(5), 1);
  EXPECT_EQ(bits.PositionToSetBitNumber(0), -1);
  EXPECT_EQ(bits.PositionToSetBitNumber(4), 1);
  int32_t found = -7;
  // Next and Prior leave out the position they start from, which is what lets a caller walk the
  // set bits by passing the last result back in.
  EXPECT_TRUE(bits.FindNextSet(TBitSearch::Next, 4, found));
  EXPECT_EQ(found, 9);
  EXPECT_FALSE(bits.FindNextSet(TBitSearch::Next, 9, found));
  EXPECT_TRUE(bits.FindNextSet(TBitSearch::Prior, 4, found));
  EXPECT_EQ(found, 1);
  EXPECT_FALSE(bits.FindNextSet(TBitSearch::Prior, 1, found));
  EXPECT_TRUE(bits.FindNextSet(TBitSearch::First, 0, found));
  EXPECT_EQ(found, 1);
  EXPECT_TRUE(bits.FindNextSet(TBitSearch::Last, 0, found));
  EXPECT_EQ(found, 9);
  EXPECT_TRUE(bits.FindFirst(false, found));
  EXPECT_EQ(found, 0);
  EXPECT_TRUE(bits.FindFirst(true, found));
  EXPECT_EQ(found, 1);
}

TEST(TABSBitsArrayTest, SettingABitToItsValueKeepsTheCount) {
  TABSBitsArray bits = MakeBits(10, {3});
  bits.SetBit(3, true);
  bits.SetBit(4, false);
  EXPECT_EQ(bits.SetBitCount(), 1);
  bits.SetBit(3, false);
  EXPECT_EQ(bits.SetBitCount(), 0);
}

TEST(TABSBitsArrayTest, BitNumbersOutsideTheArrayRaise) {
  TABSBitsArray bits = MakeBits(10, {2});
  try {
    bits.GetBit(10);
    ADD_FAILURE();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 10394);
    EXPECT_EQ(e.Message(), "Invalid bit no = 10, number of bits = 10 - Native error: 10394");
  }
  ExpectEngineError([&] { bits.GetBit(-1); }, 10394);
  ExpectEngineError([&] { bits.SetBit(10, true); }, 10395);
  ExpectEngineError([&] { bits.SetBit(-8, true); }, 10395);
  ExpectEngineError([&] { bits.SetBitNumberToPosition(1); }, 10428);
  ExpectEngineError([&] { bits.SetBitNumberToPosition(-1); }, 10428);
  ExpectEngineError([&] { bits.PositionToSetBitNumber(10); }, 10429);
  ExpectEngineError([&] { bits.PositionToSetBitNumber(-1); }, 10429);
  ExpectEngineError([&] { bits.SetSize(-1); }, 10433);
  TABSBitsArray empty;
  ExpectEngineError([&] { empty.GetBit(0); }, 10394);
}

TEST(TABSBitsArrayTest, SpareBitsNeverBecomeSetBits) {
  // SetAll, then shrink, then grow: the bits past the shrunk size are clear.
  TABSBitsArray bits;
  bits.SetSize(13);
  bits.SetAll();
  EXPECT_EQ(bits.SetBitCount(), 13);
  EXPECT_EQ(bits.Buffer()[1], 0x1F);  // only the 5 used bits of the last byte
  // The second byte stays in use, now with 2 bits instead of 5. Bits 10 to 12 must be cleared by
  // the time the array grows, or they would come back as set bits at size 16.
  bits.SetSize(10);
  EXPECT_EQ(bits.SetBitCount(), 10);
  bits.SetSize(16);
  EXPECT_EQ(bits.SetBitCount(), 10);
  for (int32_t i = 10; i < 16; ++i) EXPECT_FALSE(bits.GetBit(i)) << i;
  EXPECT_EQ(bits.PositionToSetBitNumber(15), 9);
  // Growth beyond the byte, then a shrink to a byte boundary.
  bits.SetSize(100);
  bits.SetBit(99, true);
  bits.SetSize(64);
  EXPECT_EQ(bits.SetBitCount(), 10);
  bits.SetSize(0);
  EXPECT_EQ(bits.SetBitCount(), 0);
  EXPECT_EQ(bits.Buffer(), nullptr);
}

TEST(TABSBitsArrayTest, AClearedArrayGrowsBackWithoutItsOldBits) {
  // Small arrays keep their room over a clear, large ones give it up:
  // either way the bits that grow back are clear and counted anew.
  for (const int32_t size : {13, 1000, 40000}) {
    TABSBitsArray bits;
    bits.SetSize(size);
    bits.SetAll();
    bits.Clear();
    EXPECT_EQ(bits.BitCount(), 0) << size;
    EXPECT_EQ(bits.SetBitCount(), 0) << size;
    EXPECT_EQ(bits.Buffer(), nullptr) << size;
    int32_t position = -1;
    EXPECT_FALSE(bits.FindNextSet(TBitSearch::First, 0, position)) << size;
    bits.SetSize(size);
    EXPECT_EQ(bits.SetBitCount(), 0) << size;
    bits.SetBit(size - 1, true);
    for (int32_t i = 0; i + 1 < size; ++i) ASSERT_FALSE(bits.GetBit(i)) << size << " " << i;
    ASSERT_TRUE(bits.FindNextSet(TBitSearch::First, 0, position)) << size;
    EXPECT_EQ(position, size - 1) << size;
    EXPECT_EQ(bits.SetBitNumberToPosition(0), size - 1) << size;
    EXPECT_EQ(bits.PositionToSetBitNumber(size - 1), 0) << size;
  }
}

TEST(TABSBitsArrayTest, BytesDroppedByAShrinkComeBackClearWhenItGrows) {
  // Grown a bit at a time (as a scan marks records), then shrunk by whole
  // bytes and grown again: the bytes that come back hold no old bits.
  TABSBitsArray bits;
  for (int32_t i = 0; i < 1000; ++i) {
    bits.SetSize(i + 1);
    bits.SetBit(i, true);
  }
  EXPECT_EQ(bits.SetBitCount(), 1000);
  // 20 bits need 3 bytes, the third with 4 bits in use; growing to 900 needs 113, so 110 bytes
  // return and must be zero.
  bits.SetSize(20);
  EXPECT_EQ(bits.SetBitCount(), 20);
  bits.SetSize(900);
  EXPECT_EQ(bits.SetBitCount(), 20);
  int32_t position = -1;
  ASSERT_TRUE(bits.FindNextSet(TBitSearch::Last, 0, position));
  EXPECT_EQ(position, 19);
  for (int32_t i = 20; i < 900; ++i) ASSERT_FALSE(bits.GetBit(i)) << i;
  EXPECT_EQ(bits.PositionToSetBitNumber(899), 19);
}

// Naive rank and select over a plain vector.
struct Oracle {
  std::vector<bool> bits;
  int32_t Rank(int32_t p) const {
    int32_t count = 0;
    for (int32_t i = 0; i <= p; ++i) count += bits[static_cast<size_t>(i)];
    return count - 1;
  }
  int32_t Select(int32_t k) const {
    for (int32_t i = 0; i < static_cast<int32_t>(bits.size()); ++i) {
      // k goes down only on a set bit, because && skips the right side otherwise. With bits 1, 4
      // and 9 and k = 2, it is 1 after bit 1, 0 after bit 4, and bit 9 is returned.
      if (bits[static_cast<size_t>(i)] && k-- == 0) return i;
    }
    return -1;
  }
};

TEST(TABSBitsArrayTest, RankAndSelectAgreeWithANaiveCount) {
  std::mt19937 random(20240305);
  for (int round = 0; round < 200; ++round) {
    const int32_t size = 1 + static_cast<int32_t>(random() % 300);
    const uint32_t density = random() % 4;  // 0: sparse ... 3: all set
    TABSBitsArray bits;
    bits.SetSize(size);
    Oracle oracle{std::vector<bool>(static_cast<size_t>(size))};
    if (density == 3) {
      bits.SetAll();
      oracle.bits.assign(static_cast<size_t>(size), true);
    } else {
      for (int32_t i = 0; i < size; ++i) {
        // A bit is set with a chance of (density + 1) / 8, so 1/8, 1/4 or 3/8. Density 3 never
        // gets here: it takes the SetAll path, where the spare bits must not enter the count.
        const bool value = random() % 4 < density + 1 && random() % 2 == 0;
        bits.SetBit(i, value);
        oracle.bits[static_cast<size_t>(i)] = value;
      }
    }
    int32_t set_count = 0;
    for (bool b : oracle.bits) set_count += b;
    ASSERT_EQ(bits.SetBitCount(), set_count);
    for (int32_t p = 0; p < size; ++p) ASSERT_EQ(bits.PositionToSetBitNumber(p), oracle.Rank(p)) << size << ' ' << p;
    for (int32_t k = 0; k < set_count; ++k) ASSERT_EQ(bits.SetBitNumberToPosition(k), oracle.Select(k)) << k;
    // Walk forward and backward through the set bits.
    std::vector<int32_t> forward;
    int32_t at = 0;
    // The variable is both the start and the result, so each step goes on from the bit just found.
    // The loop ends on the first false.
    for (bool ok = bits.FindNextSet(TBitSearch::First, 0, at); ok; ok = bits.FindNextSet(TBitSearch::Next, at, at)) {
      forward.push_back(at);
    }
    ASSERT_EQ(static_cast<int32_t>(forward.size()), set_count);
    for (int32_t k = 0; k < set_count; ++k) ASSERT_EQ(forward[static_cast<size_t>(k)], oracle.Select(k));
    int32_t backward = 0;
    for (bool ok = bits.FindNextSet(TBitSearch::Last, 0, at); ok; ok = bits.FindNextSet(TBitSearch::Prior, at, at)) {
      ++backward;
    }
    ASSERT_EQ(backward, set_count);
    int32_t first_clear = -1;
    const bool has_clear = bits.FindFirst(false, first_clear);
    // In a full array FindFirst must find nothing: the spare bits of the last byte lie past the
    // size and do not count as clear bits.
    ASSERT_EQ(has_clear, set_count < size);
    if (has_clear) {
      ASSERT_FALSE(oracle.bits[static_cast<size_t>(first_clear)]);
    }
  }
}

TEST(TABSBitsArrayTest, SearchesFromCurrentPositionsOutsideTheArrayStayInside) {
  TABSBitsArray bits = MakeBits(70, {0, 69});
  int32_t found = 0;
  // The searches do not raise outside the array as GetBit does. A start of -5 acts as just before
  // bit 0 and 500 as just past bit 69, so both end bits are found.
  EXPECT_TRUE(bits.FindNextSet(TBitSearch::Next, -5, found));
  EXPECT_EQ(found, 0);
  EXPECT_TRUE(bits.FindNextSet(TBitSearch::Prior, 500, found));
  EXPECT_EQ(found, 69);
  EXPECT_FALSE(bits.FindNextSet(TBitSearch::Next, 500, found));
  EXPECT_FALSE(bits.FindNextSet(TBitSearch::Prior, 0, found));
  TABSBitsArray empty;
  EXPECT_FALSE(empty.FindNextSet(TBitSearch::First, 0, found));
  EXPECT_FALSE(empty.FindFirst(false, found));
}


std::vector<uint8_t> Saved(const TABSBitsArray& bits) {
  TABSMemoryStream stream;
  bits.SaveToStream(stream);
  return {stream.Memory(), stream.Memory() + stream.Size()};
}

// A stream holding the bytes, positioned at its start.
std::unique_ptr<TABSMemoryStream> StreamOf(const std::vector<uint8_t>& bytes) {
  auto stream = std::make_unique<TABSMemoryStream>();
  if (!bytes.empty()) stream->Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  stream->SetPosition(0);
  return stream;
}

std::vector<uint8_t> Header(int32_t bit_count, int32_t set_bit_count) {
  std::vector<uint8_t> bytes(8);
  StoreLE(bytes.data(), bit_count);
  StoreLE(bytes.data() + 4, set_bit_count);
  return bytes;
}

TEST(TABSBitsArrayStreamTest, SavesCountsThenTheBytes) {
  const TABSBitsArray bits = MakeBits(10, {1, 4, 9});
  // 0x12 holds bits 1 and 4, and 0x02 holds bit 9.
  const std::vector<uint8_t> expected = {10, 0, 0, 0, 3, 0, 0, 0, 0x12, 0x02};
  EXPECT_EQ(Saved(bits), expected);
  auto stream = StreamOf(expected);
  TABSBitsArray loaded;
  loaded.LoadFromStream(*stream);
  EXPECT_EQ(loaded.BitCount(), 10);
  EXPECT_EQ(loaded.SetBitCount(), 3);
  EXPECT_EQ(loaded.SetBitNumberToPosition(2), 9);
  // Loading reads the 8 count bytes and the 2 bytes that 10 bits need, and no more, so data stored
  // after the array can be read next.
  EXPECT_EQ(stream->Position(), 10);
  // An empty array is the two counts alone.
  EXPECT_EQ(Saved(TABSBitsArray()), Header(0, 0));
  auto empty = StreamOf(Header(0, 0));
  loaded.LoadFromStream(*empty);
  EXPECT_EQ(loaded.BitCount(), 0);
  EXPECT_EQ(loaded.Buffer(), nullptr);
}

TEST(TABSBitsArrayStreamTest, SpareBitsSetInAStoredArrayAreDropped) {
  // Arrays filled by an older SetAll carry 1s past the last bit.
  std::vector<uint8_t> bytes = Header(10, 10);
  // Both bytes are full, so 16 bits are 1 while the counts say 10. The spare bits must be left out
  // before the count is compared, otherwise 16 against 10 would be refused as a mismatch.
  bytes.push_back(0xFF);
  bytes.push_back(0xFF);
  auto stream = StreamOf(bytes);
  TABSBitsArray loaded;
  loaded.LoadFromStream(*stream);
  EXPECT_EQ(loaded.SetBitCount(), 10);
  EXPECT_EQ(loaded.Buffer()[1], 0x03);
  loaded.SetSize(16);
  EXPECT_EQ(loaded.SetBitCount(), 10);
  EXPECT_FALSE(loaded.GetBit(12));
}

TEST(TABSBitsArrayStreamTest, DamagedStreamsRaiseAndChangeNothing) {
  // The codes follow the order of reading: 10401 for the bit count, 10426 for the set count and
  // 10402 for the bytes. The huge count claims 268435456 bytes with none behind it. The last row
  // has one bit set where the count says 2.
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t code;
  } cases[] = {
      {"short count", {10, 0, 0}, 10401},
      {"negative bit count", Header(-8, 0), 10401},
      {"short set count", {10, 0, 0, 0, 3}, 10426},
      {"set count above bit count", Header(10, 11), 10426},
      {"negative set count", Header(10, -1), 10426},
      {"bytes missing", [] { auto b = Header(10, 1); b.push_back(1); return b; }(), 10402},
      {"huge bit count", Header(0x7FFFFFFF, 0), 10402},
      {"set count does not match", [] { auto b = Header(10, 2); b.push_back(1); b.push_back(0); return b; }(), 10402},
  };
  for (const auto& c : cases) {
    // The array holds data before the load, so the checks after it show that a failed load keeps
    // the old size, count and bits.
    TABSBitsArray bits = MakeBits(5, {0, 3});
    auto stream = StreamOf(c.bytes);
    try {
      bits.LoadFromStream(*stream);
      ADD_FAILURE() << c.what;
    } catch (const EABSException& e) {
      EXPECT_EQ(e.NativeError(), c.code) << c.what << ": " << e.Message();
    }
    EXPECT_EQ(bits.BitCount(), 5) << c.what;
    EXPECT_EQ(bits.SetBitCount(), 2) << c.what;
    EXPECT_TRUE(bits.GetBit(3)) << c.what;
  }
}

}  // namespace bit_array_test
}  // namespace roz
