// Scratch keys and values the B-tree code copies entries into while it
// compares, splits and merges.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/core/memory/memory_manager.h"
#include "engine/core/values/record_address.h"
#include "engine/storage/btree/btree_key_ref.h"
#include "engine/storage/btree/btree_page.h"

namespace roz::btree_scratch {

inline MemBlock ScratchKey(const TABSBTreeKeyRef& key_ref) { return key_ref.AllocKey(); }

// A zeroed key or value copied out of a page, on the stack when it fits:
// a descent that meets tied separators takes one per comparison.
class ScratchBytes {
 public:
  explicit ScratchBytes(int32_t size) {
    const size_t bytes = static_cast<size_t>(std::max(size, 1));
    if (bytes > sizeof(inline_)) {
      heap_ = MemBlock(static_cast<uint8_t*>(MemoryManager().AllocMem(static_cast<int64_t>(bytes))));
      data_ = heap_.get();
    }
    std::memset(data_, 0, bytes);
  }
  ScratchBytes(const ScratchBytes&) = delete;
  ScratchBytes& operator=(const ScratchBytes&) = delete;
  uint8_t* get() { return data_; }

 private:
  alignas(8) uint8_t inline_[256];
  MemBlock heap_;
  uint8_t* data_ = inline_;
};

inline MemBlock ScratchValue() {
  return MemBlock(static_cast<uint8_t*>(MemoryManager().AllocMem(RecordID::kSize + btree_layout::kNodeValueSize)));
}

}  // namespace roz::btree_scratch
