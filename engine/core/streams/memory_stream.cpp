/*
 * Keeps a byte sequence in one block from the memory manager and tracks used size, allocated
 * capacity and position separately. Writes past the end go through SetSize, which grows the block,
 * zeroes the bytes gained and pulls the position back after a shrink. Seek makes no range checks,
 * so Read and Write test the position themselves before touching memory.
 */
#include "engine/core/streams/memory_stream.h"

#include <algorithm>
#include <cstring>

namespace roz {
namespace {

// The largest block the memory manager grants (13 bytes of guards inside 2^31 - 1).
constexpr int64_t kLargestBlock = INT32_MAX - 13;

int64_t WrapAdd(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }

}  // namespace

TABSMemoryStream::TABSMemoryStream(int64_t capacity) {
  if (capacity > 0) {
    memory_ = MakeMemBlock(capacity);
    capacity_ = capacity;
  }
}

TABSMemoryStream::TABSMemoryStream(MemBlock block) : memory_(std::move(block)) {
  size_ = capacity_ = MemoryManager().GetBlockSize(memory_.get());
}

void TABSMemoryStream::SetSize(int64_t new_size) {
  if (new_size <= 0) {
    memory_.reset();
    size_ = capacity_ = 0;
  } else {
    if (capacity_ == 0) {
      memory_ = MakeMemBlock(new_size);
      capacity_ = new_size;
    } else if (new_size > capacity_) {
      // Doubling keeps appends at O(log n) reallocations; past the largest
      // block the request goes as it is, so the manager raises its error.
      int64_t capacity = new_size > kLargestBlock ? new_size : std::min(2 * new_size, kLargestBlock);
      // The block leaves memory_ while raw may change and goes back on both paths, so it still has
      // one owner when ReallocMem throws; capacity_ then keeps its old value.
      void* raw = memory_.release();
      try {
        MemoryManager().ReallocMem(raw, ZeroTail::No, capacity);
      } catch (...) {
        memory_.reset(static_cast<uint8_t*>(raw));
        throw;
      }
      memory_.reset(static_cast<uint8_t*>(raw));
      capacity_ = capacity;
    }
    // Shrinking to a positive size keeps the block and its old bytes, so growth within the
    // capacity must clear them too.
    if (new_size > size_) std::memset(memory_.get() + size_, 0, static_cast<size_t>(new_size - size_));
    size_ = new_size;
  }
  if (position_ > size_) position_ = size_;
}

int32_t TABSMemoryStream::Read(void* buffer, int32_t count) {
  if (count < 1 || position_ < 0 || position_ >= size_) return 0;
  auto n = static_cast<int32_t>(std::min<int64_t>(count, size_ - position_));
  std::memcpy(buffer, memory_.get() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int32_t TABSMemoryStream::Write(const void* buffer, int32_t count) {
  // The last test keeps the addition below from overflowing.
  if (count < 1 || position_ < 0 || position_ > INT64_MAX - count) return 0;
  int64_t end = position_ + count;
  // With size 10 and position 20, writing 5 bytes makes the size 25, zeroes bytes 10 to 24 and
  // then fills 20 to 24.
  if (end > size_) SetSize(end);
  std::memcpy(memory_.get() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

int64_t TABSMemoryStream::Seek(int64_t offset, SeekOrigin origin) {
  switch (origin) {
    case SeekOrigin::Beginning: position_ = offset; break;
    // Wrapping adds: a seek stores whatever it computes, without UB.
    case SeekOrigin::Current: position_ = WrapAdd(position_, offset); break;
    case SeekOrigin::End: position_ = WrapAdd(size_, offset); break;
  }
  return position_;
}

}  // namespace roz
