// Bits: the single bits of a raw buffer (record null bitmaps) and
// TABSBitsArray, a bit array that keeps a running count of its set bits
// (record bitmaps and page maps).
//
// Bit i is bit (i mod 8), least significant first, of byte (i div 8). The
// spare high bits of a bit array's last byte are always 0.
//
// Stream form of a TABSBitsArray (little-endian):
//   Int32   BitCount
//   Int32   SetBitCount
//   bytes   ceil(BitCount / 8) buffer bytes, only when BitCount > 0
#pragma once

#include <concepts>
#include <cstdint>
#include <vector>

#include "engine/core/memory/memory_manager.h"

namespace roz {

class TABSStream;

// The bit of a raw buffer; no bounds are tested.
bool GetBit(int32_t bit_number, const void* buffer);
// The value must be a bool, so that it cannot trade places with the number.
template <std::same_as<bool> Bool>
void SetBit(Bool value, int32_t bit_number, void* buffer) {
  auto* byte = static_cast<uint8_t*>(buffer) + (static_cast<uint32_t>(bit_number) >> 3);
  const auto mask = static_cast<uint8_t>(1u << (static_cast<uint32_t>(bit_number) & 7));
  *byte = value ? static_cast<uint8_t>(*byte | mask) : static_cast<uint8_t>(*byte & ~mask);
}

// Where FindNextSet starts and which way it walks.
enum class TBitSearch : uint8_t {
  First,  // from bit 0 forward
  Last,   // from the last bit backward
  Next,   // from current + 1 forward
  Prior,  // from current - 1 backward
};

class TABSBitsArray {
 public:
  TABSBitsArray() = default;

  // New bits are 0; shrinking recounts the set bits that remain.
  void SetSize(int32_t n);
  // No bits, as SetSize(0), but a small room stays for the next bits: a
  // cursor's bitmap emptied and filled again on every search allocates once.
  void Clear();
  // Bit numbers outside 0 .. BitCount - 1 raise 10394 / 10395.
  bool GetBit(int32_t i) const;
  template <std::same_as<bool> Bool>
  void SetBit(int32_t i, Bool value) {
    SetBitValue(i, value);
  }
  void SetAll();

  // The lowest position whose bit equals value.
  bool FindFirst(bool value, int32_t& position) const;
  // The first set bit from the start that `search` names, in its direction.
  bool FindNextSet(TBitSearch search, int32_t current, int32_t& position) const;

  // Select: the position of the set bit of rank k (from 0); k outside
  // 0 .. SetBitCount - 1 raises 10428. Rank and select read a directory of
  // set-bit counts per block, made again on first use after a change.
  int32_t SetBitNumberToPosition(int32_t k) const;
  // Rank: the number of set bits at positions 0 .. p, minus 1 (the rank of
  // p when set, else of the last set bit before it, -1 when none); p outside
  // 0 .. BitCount - 1 raises 10429.
  int32_t PositionToSetBitNumber(int32_t p) const;

  // A damaged stream (counts out of range, too few bytes, a set-bit count
  // that does not match the bits) raises the read codes 10401, 10426, 10402
  // and leaves the array as it was.
  void LoadFromStream(TABSStream& stream);
  // Bits without a buffer raise 10399.
  void SaveToStream(TABSStream& stream) const;

  int32_t BitCount() const { return bit_count_; }
  int32_t SetBitCount() const { return set_bit_count_; }
  // The ceil(BitCount / 8) bytes, or nullptr when there are no bits.
  const uint8_t* Buffer() const { return bit_count_ > 0 ? buffer_.get() : nullptr; }

 private:
  void SetBitValue(int32_t i, bool value);
  int32_t ByteCount() const { return static_cast<int32_t>((static_cast<int64_t>(bit_count_) + 7) / 8); }
  int32_t WordCount() const { return (ByteCount() + 7) / 8; }
  // Word w of the buffer, bytes past the end read as 0.
  uint64_t Word(int32_t w) const;
  void ClearSpareBits();
  int32_t CountSetBits() const;
  void InvalidateDirectory() { directory_valid_ = false; }
  // Set bits before each block of kDirectoryBlockWords words, and the total.
  const std::vector<int32_t>& Directory() const;

  static constexpr int32_t kDirectoryBlockWords = 8;

  MemBlock buffer_;
  int32_t capacity_bytes_ = 0;  // bytes of buffer_; the bits use ByteCount() of them
  int32_t bit_count_ = 0;
  int32_t set_bit_count_ = 0;
  mutable std::vector<int32_t> directory_;
  mutable bool directory_valid_ = false;
};

}  // namespace roz
