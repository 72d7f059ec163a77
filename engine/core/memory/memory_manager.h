// TABSMemoryManager: the one allocator of engine data blocks.
//
// Block layout (13 bytes of overhead around n data bytes, after 7 bytes of
// padding that put the data on a 16-byte boundary):
//   offset -7     7    padding, never read
//   offset 0      u32  n, the requested size (little-endian)
//   offset 4      u8   allocation method (0 heap, 1 virtual memory, 2 global memory)
//   offset 5      u32  head guard 0xACCACCAC (bytes AC CC CA AC)
//   offset 9      n    data (the caller's pointer, 16-byte aligned)
//   offset 9 + n  u32  tail guard 0xACCEACCE (bytes CE AC CE AC)
//
// A foreign pointer is refused when it is freed, resized or measured (its
// head guard is wrong); a write past the end is found when the block is
// freed. The byte counter is a lock-free atomic, so the hot path takes no
// lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/core/memory/scope_guard.h"

namespace roz {

enum class ZeroTail : bool { No = false, Yes = true };

class TABSMemoryManager {
 public:
  void* GetMem(int64_t size);
  void* AllocMem(int64_t size);  // GetMem, then the data bytes are zeroed
  // Frees the block and sets the pointer to nil. A refused pointer (nil
  // included) is left as it is; after an overrun the block is freed and the
  // pointer is nil before the error is raised.
  void FreeMem(void*& pointer);
  template <typename T>
  void FreeMem(T*& pointer) {
    void* raw = const_cast<void*>(static_cast<const void*>(pointer));
    ScopeGuard write_back([&] { pointer = static_cast<T*>(raw); });
    FreeMem(raw);
  }
  // Replaces the block by one of new_size bytes, keeping the common prefix.
  // Every failure comes as 30014 carrying the inner message; after an
  // overrun of the old block the pointer already names the new one.
  void ReallocMem(void*& pointer, ZeroTail zero_tail, int64_t new_size);
  template <typename T>
  void ReallocMem(T*& pointer, ZeroTail zero_tail, int64_t new_size) {
    void* raw = const_cast<void*>(static_cast<const void*>(pointer));
    ScopeGuard write_back([&] { pointer = static_cast<T*>(raw); });
    ReallocMem(raw, zero_tail, new_size);
  }
  template <typename T>
  void ReallocMemZero(T*& pointer, int64_t new_size) {
    ReallocMem(pointer, ZeroTail::Yes, new_size);
  }
  int64_t GetBlockSize(const void* pointer) const;
  // Free physical memory (lowered to a container's limit), and Limit when
  // that is smaller. The reading behind it costs about ten file reads, and
  // every table open asks, so it is kept for RefreshIntervalNs and taken
  // anew at most that often; Limit always applies at once.
  int64_t GetAvailableMemory();
  // The next GetAvailableMemory reads the system again.
  void ForgetAvailableMemory() noexcept;

  // Where the reading comes from; tests put a counted stand-in here.
  using AvailableMemoryReader = int64_t (*)();
  static int64_t ReadSystemAvailableMemory();

  std::atomic<int64_t> Limit{0};  // 0: no limit
  std::atomic<int64_t> AllocatedMemory{0};
  std::atomic<int64_t> AvailableMemory{0};  // the last reading
  std::atomic<int64_t> RefreshIntervalNs{1'000'000'000};
  std::atomic<AvailableMemoryReader> Reader{&ReadSystemAvailableMemory};

 private:
  static constexpr int64_t kNeverRead = INT64_MIN;
  std::atomic<int64_t> read_at_ns_{kNeverRead};  // steady clock of the last reading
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

namespace memory_detail {

inline constexpr int kHeaderSize = 9;
inline constexpr int kTailSize = 4;
inline constexpr int kPadding = 7;  // puts the data 16 bytes after the start of the allocation
inline constexpr uint32_t kHeadGuard = 0xACCACCAC;
inline constexpr uint32_t kTailGuard = 0xACCEACCE;

enum class AllocationMethod : uint8_t { Heap = 0, VirtualMemory = 1, GlobalMemory = 2 };

// The method for a block of `total_size` bytes (data plus 13).
AllocationMethod ChooseMethod(int32_t total_size);

// GetMem with a given method; lets tests reach the methods the table never
// chooses.
void* GetMemWith(TABSMemoryManager& manager, int64_t size, uint8_t method);

}  // namespace memory_detail

}  // namespace roz
