// TABSMemoryStream: a stream over one growable block of the engine memory
// manager. Sizes and positions are 64-bit; bytes the stream grows over are
// always zero, so no stale heap content reaches a stored form.
#pragma once

#include <cstdint>

#include "engine/core/memory/memory_manager.h"
#include "engine/core/streams/stream.h"

namespace roz {

class TABSMemoryStream : public TABSStream {
 public:
  TABSMemoryStream() = default;
  // Preallocates capacity bytes; the size stays 0.
  explicit TABSMemoryStream(int64_t capacity);
  // Adopts a memory-manager block; its recorded size becomes size and capacity.
  explicit TABSMemoryStream(MemBlock block);
  ~TABSMemoryStream() override = default;

  void SetSize(int64_t new_size) override;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;

  uint8_t* Memory() const { return memory_.get(); }
  int64_t Capacity() const { return capacity_; }

 private:
  MemBlock memory_;
  int64_t size_ = 0;
  int64_t capacity_ = 0;
  int64_t position_ = 0;  // may lie beyond the size, or below 0; then nothing moves
};

}  // namespace roz
