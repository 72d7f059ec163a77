// TABSMemoryManager: the one allocator of engine data blocks.
//
// Block layout (13 bytes of overhead around n data bytes):
//   offset 0      u32  n, the requested size
//   offset 4      u8   allocation method (0 heap, 1 virtual memory, 2 global memory)
//   offset 5      u32  head guard 0xACCACCAC
//   offset 9      n    data (the caller's pointer)
//   offset 9 + n  u32  tail guard 0xACCEACCE
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace roz {

enum class ZeroTail : bool { No = false, Yes = true };

class TABSMemoryManager {
 public:
  void* GetMem(int64_t size);
  void* AllocMem(int64_t size);  // GetMem, then the data bytes are zeroed
  // Frees the block and sets the pointer to nil.
  void FreeMem(void*& pointer);
  template <typename T>
  void FreeMem(T*& pointer) {
    void* raw = pointer;
    pointer = nullptr;
    FreeMem(raw);
  }
  // Replaces the block by one of new_size bytes, keeping the common prefix.
  void ReallocMem(void*& pointer, ZeroTail zero_tail, int64_t new_size);
  void ReallocMemZero(void*& pointer, int64_t new_size) { ReallocMem(pointer, ZeroTail::Yes, new_size); }
  int64_t GetBlockSize(const void* pointer) const;
  int64_t GetAvailableMemory();

  std::atomic<int64_t> Limit{0};
  std::atomic<int64_t> AllocatedMemory{0};
  std::atomic<int64_t> AvailableMemory{0};
};

// The process-wide instance; it lives until the process ends.
TABSMemoryManager& MemoryManager();

// Overlap-safe byte copy; a count of 0 or less copies nothing.
void SafeMove(const void* source, void* destination, int32_t count);

// Owning handle of a memory-manager block.
struct MemBlockDeleter {
  void operator()(void* pointer) const noexcept;
};
using MemBlock = std::unique_ptr<uint8_t, MemBlockDeleter>;
inline MemBlock MakeMemBlock(int64_t size) { return MemBlock(static_cast<uint8_t*>(MemoryManager().GetMem(size))); }

}  // namespace roz
