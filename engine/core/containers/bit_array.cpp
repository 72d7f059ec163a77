/*
 * Stores a growable run of bits in a raw byte buffer and answers rank and select queries on it.
 * Queries read the buffer 64 bits at a time through Word, and the zero spare bits of the last byte
 * let them count whole words without a mask. The set-bit count is kept up to date by each change,
 * while the per-block directory is only marked stale and rebuilt by the next rank or select that
 * needs it. Code that changes bits must therefore keep the spare bits, the count and the directory
 * flag in step.
 */
#include "engine/core/containers/bit_array.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/core/errors/exception.h"
#include "engine/core/errors/nil_pointer.h"
#include "engine/core/values/little_endian.h"
#include "engine/core/streams/stream.h"

namespace roz {

namespace {

// Each failure has its own code, so the number alone tells which step raised it, down to the field
// of the stream being read or written.
constexpr int32_t kBadSizeCode = 10433;
constexpr int32_t kGetBitRangeCode = 10394;
constexpr int32_t kSetBitRangeCode = 10395;
constexpr int32_t kSetBitNumberRangeCode = 10428;
constexpr int32_t kPositionRangeCode = 10429;
constexpr int32_t kBitCountWriteCode = 10398;
constexpr int32_t kSetBitCountWriteCode = 10427;
constexpr int32_t kNilBitsCode = 10399;
constexpr int32_t kBitsWriteCode = 10400;
constexpr int32_t kBitCountReadCode = 10401;
constexpr int32_t kSetBitCountReadCode = 10426;
constexpr int32_t kBitsReadCode = 10402;

// The bytes of the largest array: INT32_MAX bits.
constexpr int64_t kMaxBytes = (int64_t{INT32_MAX} + 7) / 8;

// Shared by positions and ranks: SetBitNumberToPosition fills it with a rank and the number of set
// bits instead.
constexpr const char* kInvalidBitNo = "Invalid bit no = %d, number of bits = %d";

// The set bit of rank k (from 0) within one word that has more than k.
int32_t SelectInWord(uint64_t word, int32_t k) {
  // Each step clears the lowest set bit, so after k steps the lowest one left has rank k. For word
  // 10110 in binary and k = 1, bit 1 goes and the answer is 2.
  for (int32_t i = 0; i < k; ++i) word &= word - 1;
  return std::countr_zero(word);
}

}  // namespace

bool GetBit(int32_t bit_number, const void* buffer) {
  // Bit 13 is bit 5 of byte 1: 13 >> 3 = 1 and 13 & 7 = 5.
  const auto* byte = static_cast<const uint8_t*>(buffer) + (static_cast<uint32_t>(bit_number) >> 3);
  return (*byte >> (static_cast<uint32_t>(bit_number) & 7)) & 1;
}

uint64_t TABSBitsArray::Word(int32_t w) const {
  const int32_t first = w * 8;
  const int32_t available = ByteCount() - first;
  // The last word may have fewer than 8 bytes behind it: 70 bits take 9 bytes, so word 1 has one.
  // The copy below takes just those bytes and leaves the others 0.
  if (available >= 8) return LoadLE<uint64_t>(buffer_.get() + first);
  uint64_t word = 0;
  std::memcpy(&word, buffer_.get() + first, static_cast<size_t>(available));
  return word;
}

void TABSBitsArray::ClearSpareBits() {
  const int32_t used = bit_count_ & 7;
  // With 70 bits, 6 bits of the last byte are in use and the mask is 0x3F. When the count is a
  // multiple of 8 there is nothing to clear.
  if (used != 0 && buffer_) buffer_.get()[ByteCount() - 1] &= static_cast<uint8_t>((1u << used) - 1);
}

const std::vector<int32_t>& TABSBitsArray::Directory() const {
  if (!directory_valid_) {
    const int32_t words = WordCount();
    const int32_t blocks = (words + kDirectoryBlockWords - 1) / kDirectoryBlockWords;
    // The extra entry holds the total. 1000 bits make 16 words, hence 2 blocks of 512 bits and 3
    // entries.
    directory_.assign(static_cast<size_t>(blocks) + 1, 0);
    int32_t count = 0;
    for (int32_t w = 0; w < words; ++w) {
      // The count is stored before the block's first word is added, so an entry excludes its own
      // block.
      if (w % kDirectoryBlockWords == 0) directory_[static_cast<size_t>(w / kDirectoryBlockWords)] = count;
      count += std::popcount(Word(w));
    }
    directory_[static_cast<size_t>(blocks)] = count;
    directory_valid_ = true;
  }
  return directory_;
}

int32_t TABSBitsArray::CountSetBits() const {
  int32_t count = 0;
  const int32_t words = WordCount();
  for (int32_t w = 0; w < words; ++w) count += std::popcount(Word(w));
  return count;
}

void TABSBitsArray::SetSize(int32_t n) {
  if (n < 0) throw EABSException(kBadSizeCode, "Invalid array size = %d", {n});
  if (n == 0) {
    buffer_.reset();
    capacity_bytes_ = 0;
    bit_count_ = 0;
    set_bit_count_ = 0;
    InvalidateDirectory();
    return;
  }
  // The sum is taken in 64 bits because n + 7 would overflow near INT32_MAX.
  const int64_t new_bytes = (static_cast<int64_t>(n) + 7) / 8;
  const int32_t old_bytes = ByteCount();
  if (!buffer_ || new_bytes > capacity_bytes_) {
    // A scan that marks records in address order grows the array a few bits
    // at a time: room is made for twice as many, or every step would copy
    // the whole array.
    int64_t capacity = new_bytes;
    // The first allocation is exact and only later ones double: a 100-byte buffer that needs 101
    // bytes becomes 200. The cap keeps the capacity within int32_t.
    if (buffer_) capacity = std::max(new_bytes, std::min(int64_t{capacity_bytes_} * 2, kMaxBytes));
    MemBlock fresh(static_cast<uint8_t*>(MemoryManager().AllocMem(capacity)));
    if (buffer_) std::memcpy(fresh.get(), buffer_.get(), static_cast<size_t>(old_bytes));
    buffer_ = std::move(fresh);
    capacity_bytes_ = static_cast<int32_t>(capacity);
  } else if (new_bytes > old_bytes) {
    // Room kept from a larger size still holds its old bits.
    std::memset(buffer_.get() + old_bytes, 0, static_cast<size_t>(new_bytes - old_bytes));
  }
  // Taken before bit_count_ changes. The new count must then be in place before the clearing and
  // recount below, as both work from ByteCount().
  const bool shrinks = n < bit_count_;
  bit_count_ = n;
  InvalidateDirectory();
  if (shrinks) {
    // Dropped bits must not come back as set bits when the array grows.
    ClearSpareBits();
    set_bit_count_ = CountSetBits();
  }
}

void TABSBitsArray::Clear() {
  // Room beyond this goes, as a large bitmap's would otherwise stay with
  // its cursor.
  constexpr int32_t kKeptRoomBytes = 4096;
  // A large buffer is released through SetSize(0); a smaller one keeps its capacity and only the
  // counts are reset.
  if (capacity_bytes_ > kKeptRoomBytes) {
    SetSize(0);
    return;
  }
  // The kept bytes are zeroed as the bits grow back over them (SetSize).
  bit_count_ = 0;
  set_bit_count_ = 0;
  InvalidateDirectory();
}

bool TABSBitsArray::GetBit(int32_t i) const {
  if (i < 0 || i >= bit_count_) throw EABSException(kGetBitRangeCode, kInvalidBitNo, {i, bit_count_});
  return roz::GetBit(i, buffer_.get());
}

void TABSBitsArray::SetBitValue(int32_t i, bool value) {
  if (i < 0 || i >= bit_count_) throw EABSException(kSetBitRangeCode, kInvalidBitNo, {i, bit_count_});
  // Writing the value a bit already has must not move the count, and it also keeps the directory
  // valid.
  if (roz::GetBit(i, buffer_.get()) == value) return;
  roz::SetBit(value, i, buffer_.get());
  set_bit_count_ += value ? 1 : -1;
  InvalidateDirectory();
}

void TABSBitsArray::SetAll() {
  if (!buffer_) return;
  std::memset(buffer_.get(), 0xFF, static_cast<size_t>(ByteCount()));
  // The fill also sets the spare bits, which would otherwise be counted and found as set bits past
  // the end.
  ClearSpareBits();
  set_bit_count_ = bit_count_;
  InvalidateDirectory();
}

bool TABSBitsArray::FindFirst(bool value, int32_t& position) const {
  const int32_t words = WordCount();
  for (int32_t w = 0; w < words; ++w) {
    // A search for 0 inverts the word, so both searches look for the lowest 1.
    const uint64_t word = value ? Word(w) : ~Word(w);
    if (word == 0) continue;
    const int32_t found = w * 64 + std::countr_zero(word);
    // Past BitCount only the zero spare bits lie, which a search for 0 finds.
    if (found >= bit_count_) return false;
    position = found;
    return true;
  }
  return false;
}

bool TABSBitsArray::FindNextSet(TBitSearch search, int32_t current, int32_t& position) const {
  if (bit_count_ == 0) return false;
  const bool forward = search == TBitSearch::First || search == TBitSearch::Next;
  // Held in 64 bits so that current + 1 and current - 1 cannot overflow at the ends of int32_t.
  int64_t start;
  switch (search) {
    case TBitSearch::First:
      start = 0;
      break;
    case TBitSearch::Last:
      start = bit_count_ - 1;
      break;
    case TBitSearch::Next:
      start = static_cast<int64_t>(current) + 1;
      break;
    default:
      start = static_cast<int64_t>(current) - 1;
      break;
  }
  if (forward) {
    // A current below the range starts at bit 0 going forward; one past the end is pulled back to
    // the last bit going backward. In the other two cases nothing is left to search, and position
    // stays untouched.
    if (start < 0) start = 0;
    if (start >= bit_count_) return false;
    int32_t w = static_cast<int32_t>(start / 64);
    // Drops the bits below start in the first word: for start 70, word 1 loses its bits 0 to 5.
    uint64_t word = Word(w) & (~uint64_t{0} << (start % 64));
    const int32_t words = WordCount();
    while (word == 0) {
      if (++w >= words) return false;
      word = Word(w);
    }
    position = w * 64 + std::countr_zero(word);  // spare bits are 0
    return true;
  }
  if (start < 0) return false;
  if (start >= bit_count_) start = bit_count_ - 1;
  int32_t w = static_cast<int32_t>(start / 64);
  const int shift = 63 - static_cast<int>(start % 64);
  // Shifting up and back drops the bits above start: for start 70 the shift is 57 and bits 0 to 6
  // of word 1 remain.
  uint64_t word = (Word(w) << shift) >> shift;
  while (word == 0) {
    if (--w < 0) return false;
    word = Word(w);
  }
  position = w * 64 + 63 - std::countl_zero(word);
  return true;
}

int32_t TABSBitsArray::SetBitNumberToPosition(int32_t k) const {
  if (k < 0 || k >= set_bit_count_) throw EABSException(kSetBitNumberRangeCode, kInvalidBitNo, {k, set_bit_count_});
  // When every bit is set, rank and position are the same number and no directory is needed.
  if (set_bit_count_ == bit_count_) return k;
  const std::vector<int32_t>& directory = Directory();
  // The last block with fewer than k + 1 set bits before it holds bit k.
  const auto block = std::upper_bound(directory.begin(), directory.end() - 1, k) - directory.begin() - 1;
  int32_t seen = directory[static_cast<size_t>(block)];
  const int32_t words = WordCount();
  for (int32_t w = static_cast<int32_t>(block) * kDirectoryBlockWords; w < words; ++w) {
    const uint64_t word = Word(w);
    const int32_t count = std::popcount(word);
    if (seen + count > k) return w * 64 + SelectInWord(word, k - seen);
    seen += count;
  }
  // Unreachable while SetBitCount matches the bits.
  throw EABSException(kSetBitNumberRangeCode, kInvalidBitNo, {k, set_bit_count_});
}

int32_t TABSBitsArray::PositionToSetBitNumber(int32_t p) const {
  if (p < 0 || p >= bit_count_) throw EABSException(kPositionRangeCode, kInvalidBitNo, {p, bit_count_});
  if (set_bit_count_ == bit_count_) return p;
  const int32_t last_word = p / 64;
  const int32_t block = last_word / kDirectoryBlockWords;
  // Starts from the count before p's block, so at most 7 whole words are added before the partial
  // one. For p = 600 that is block 1, then word 8, then bits 0 to 24 of word 9.
  int32_t count = Directory()[static_cast<size_t>(block)];
  for (int32_t w = block * kDirectoryBlockWords; w < last_word; ++w) count += std::popcount(Word(w));
  const int shift = 63 - (p % 64);
  count += std::popcount((Word(last_word) << shift) >> shift);
  return count - 1;
}

void TABSBitsArray::SaveToStream(TABSStream& stream) const {
  uint8_t word[4];
  StoreLE(word, bit_count_);
  WriteStreamBuffer(word, 4, stream, kBitCountWriteCode);
  StoreLE(word, set_bit_count_);
  WriteStreamBuffer(word, 4, stream, kSetBitCountWriteCode);
  if (bit_count_ > 0) {
    if (!buffer_) ThrowNilPointer(kNilBitsCode);
    WriteStreamBuffer(buffer_.get(), ByteCount(), stream, kBitsWriteCode);
  }
}

void TABSBitsArray::LoadFromStream(TABSStream& stream) {
  constexpr const char* kDamaged = "Invalid bit array: number of bits = %d, number of set bits = %d";
  uint8_t word[4];
  ReadStreamBuffer(word, 4, stream, kBitCountReadCode);
  const auto bit_count = LoadLE<int32_t>(word);
  if (bit_count < 0) throw EABSException(kBitCountReadCode, kDamaged, {bit_count, 0});
  ReadStreamBuffer(word, 4, stream, kSetBitCountReadCode);
  const auto set_bit_count = LoadLE<int32_t>(word);
  // This also forces the set-bit count to 0 when there are no bits, a case the later recount does
  // not reach.
  if (set_bit_count < 0 || set_bit_count > bit_count) {
    throw EABSException(kSetBitCountReadCode, kDamaged, {bit_count, set_bit_count});
  }
  // Build the new state aside, so a damaged stream leaves the array as it was.
  TABSBitsArray loaded;
  if (bit_count > 0) {
    const int64_t bytes = (static_cast<int64_t>(bit_count) + 7) / 8;
    // Tested before SetSize, so a damaged count cannot ask for more memory than the stream has
    // bytes left.
    if (bytes > stream.Size() - stream.Position()) {
      throw EABSException(kBitsReadCode, kDamaged, {bit_count, set_bit_count});
    }
    loaded.SetSize(bit_count);
    ReadStreamBuffer(loaded.buffer_.get(), static_cast<int32_t>(bytes), stream, kBitsReadCode);
    // Stray bits beyond bit_count in the last byte are dropped before the recount, so they do not
    // make it fail.
    loaded.ClearSpareBits();
    if (loaded.CountSetBits() != set_bit_count) {
      throw EABSException(kBitsReadCode, kDamaged, {bit_count, set_bit_count});
    }
    // SetSize left this count at 0, and the bits were read straight into the buffer, so it is set
    // by hand.
    loaded.set_bit_count_ = set_bit_count;
  }
  *this = std::move(loaded);
}

}  // namespace roz
