// TABSMemoryManager: guarded blocks over the C heap, counted lock-free.
#include "engine/core/memory/memory_manager.h"

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/errors/best_effort.h"
#include "engine/core/errors/exception.h"
#include "platform/os/available_memory.h"

namespace roz {
namespace memory_detail {
namespace {

constexpr int32_t kUnknownMethodCode = 30340;
constexpr int32_t kGetMemCode = 30015;
constexpr int32_t kZeroSizeCode = 30286;
constexpr int32_t kLimitExceededCode = 30004;
constexpr int32_t kFreeMemCode = 30138;
constexpr int32_t kFreeBadPointerCode = 30001;
constexpr int32_t kOverrunCode = 30137;
constexpr int32_t kReallocBadPointerCode = 30002;
constexpr int32_t kReallocMemCode = 30014;
constexpr int32_t kSizeOfBadPointerCode = 30005;

constexpr const char* kInvalidPointerMessage = "Invalid pointer";
constexpr const char* kFreeMemMessage = "FreeAndNillMem error: %s";

static_assert(alignof(std::max_align_t) >= 16, "malloc must hand out 16-byte aligned memory");
constexpr int kOverhead = kPadding + kHeaderSize + kTailSize;

// (size bound, method), read from the last row to the first. The last bound
// takes every block, so the global-memory stand-in serves them all; the
// other rows are kept so that the choice stays where it was.
struct MethodRow {
  int32_t bound;
  AllocationMethod method;
};
constexpr MethodRow kMethods[] = {
    {726, AllocationMethod::Heap},
    {64500, AllocationMethod::GlobalMemory},
    {1048576, AllocationMethod::Heap},
    {2147483647, AllocationMethod::GlobalMemory},
};

// The block's header and guard words live only in this process's memory,
// so they are read and written in its own byte order (memcpy, as the
// guard words need not be aligned).
uint32_t LoadWord(const uint8_t* at) {
  uint32_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

void StoreWord(uint8_t* at, uint32_t word) { std::memcpy(at, &word, sizeof word); }

uint8_t* BlockStart(void* data) { return static_cast<uint8_t*>(data) - kHeaderSize; }
const uint8_t* BlockStart(const void* data) { return static_cast<const uint8_t*>(data) - kHeaderSize; }

bool HeadGuardIntact(const void* data) {
  return data != nullptr && LoadWord(static_cast<const uint8_t*>(data) - 4) == kHeadGuard;
}

uint32_t StoredSize(const void* data) { return LoadWord(BlockStart(data)); }
uint8_t StoredMethod(const void* data) { return BlockStart(data)[4]; }

bool SizeFits(int64_t size) { return size > 0 && size <= INT32_MAX - kHeaderSize - kTailSize; }

bool KnownMethod(uint8_t method) { return method <= static_cast<uint8_t>(AllocationMethod::GlobalMemory); }

std::string UnknownMethodText(uint8_t method) {
  return EABSException(kUnknownMethodCode, "Unknown GetMem method type: %d", {method}).Message();
}

// Allocation and release of the whole block, padding included. The heap
// and the global memory both stand on malloc; virtual memory on mmap.
void* AllocateBlock(uint8_t method, size_t total) {
  if (method == static_cast<uint8_t>(AllocationMethod::VirtualMemory)) {
    void* area = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return area == MAP_FAILED ? nullptr : area;
  }
  return std::malloc(total);
}

void ReleaseBlock(uint8_t method, void* block, size_t total) {
  if (method == static_cast<uint8_t>(AllocationMethod::VirtualMemory)) {
    munmap(block, total);
  } else {
    std::free(block);
  }
}

[[noreturn]] void ThrowGetMemError(const std::string& reason) {
  throw EABSException(kGetMemCode, "GetMem error: %s", {reason});
}

}  // namespace

AllocationMethod ChooseMethod(int32_t total_size) {
  for (auto row = std::rbegin(kMethods); row != std::rend(kMethods); ++row) {
    if (row->bound >= total_size) return row->method;
  }
  return std::rbegin(kMethods)->method;
}

void* GetMemWith(TABSMemoryManager& manager, int64_t size, uint8_t method) {
  if (size == 0) throw EABSException(kZeroSizeCode, "Cannot allocate 0 bytes");
  // The header keeps the size in 32 bits: refuse what it cannot hold
  // before anything is allocated or counted.
  if (!SizeFits(size)) {
    ThrowGetMemError(FormatText("Cannot allocate %d bytes", {size}));
  }
  int64_t limit = manager.Limit.load(std::memory_order_relaxed);
  if (limit != 0 && manager.AllocatedMemory.load(std::memory_order_relaxed) + size > limit) {
    throw EABSException(kLimitExceededCode, "Memory limit exceeded (Limit = %d bytes)", {limit});
  }
  if (!KnownMethod(method)) ThrowGetMemError(UnknownMethodText(method));

  size_t total = static_cast<size_t>(size) + kOverhead;
  auto* block = static_cast<uint8_t*>(AllocateBlock(method, total));
  if (block == nullptr) ThrowGetMemError("Out of memory");
  uint8_t* header = block + kPadding;
  uint8_t* data = header + kHeaderSize;
  StoreWord(header, static_cast<uint32_t>(size));
  header[4] = method;
  StoreWord(header + 5, kHeadGuard);
  StoreWord(data + size, kTailGuard);
  manager.AllocatedMemory.fetch_add(size, std::memory_order_relaxed);
  return data;
}

}  // namespace memory_detail

using namespace memory_detail;

void* TABSMemoryManager::GetMem(int64_t size) {
  // A size that does not fit is refused inside, before its total is taken.
  auto method = SizeFits(size) ? ChooseMethod(static_cast<int32_t>(size + kHeaderSize + kTailSize))
                               : AllocationMethod::GlobalMemory;
  return GetMemWith(*this, size, static_cast<uint8_t>(method));
}

void* TABSMemoryManager::AllocMem(int64_t size) {
  void* data = GetMem(size);
  std::memset(data, 0, static_cast<size_t>(size));
  return data;
}

void TABSMemoryManager::FreeMem(void*& pointer) {
  if (pointer == nullptr) throw EABSException(kFreeMemCode, kFreeMemMessage, {"Pointer is nil"});
  if (!HeadGuardIntact(pointer)) throw EABSException(kFreeBadPointerCode, kInvalidPointerMessage);
  uint8_t method = StoredMethod(pointer);
  if (!KnownMethod(method)) throw EABSException(kFreeMemCode, kFreeMemMessage, {UnknownMethodText(method)});
  uint32_t size = StoredSize(pointer);
  bool tail_intact = LoadWord(static_cast<uint8_t*>(pointer) + size) == kTailGuard;
  AllocatedMemory.fetch_sub(size, std::memory_order_relaxed);
  ReleaseBlock(method, BlockStart(pointer) - kPadding, size_t{size} + kOverhead);
  pointer = nullptr;
  if (!tail_intact) throw EABSException(kOverrunCode, "Memory overrun detected");
}

void TABSMemoryManager::ReallocMem(void*& pointer, ZeroTail zero_tail, int64_t new_size) {
  try {
    if (!HeadGuardIntact(pointer)) throw EABSException(kReallocBadPointerCode, kInvalidPointerMessage);
    int64_t old_size = StoredSize(pointer);
    void* fresh = GetMem(new_size);
    std::memcpy(fresh, pointer, static_cast<size_t>(std::min(old_size, new_size)));
    if (zero_tail == ZeroTail::Yes && new_size > old_size) {
      std::memset(static_cast<uint8_t*>(fresh) + old_size, 0, static_cast<size_t>(new_size - old_size));
    }
    try {
      FreeMem(pointer);
    } catch (...) {
      // After an overrun the old block is gone: the caller keeps the new
      // one. When the old block was refused, the new one goes back.
      if (pointer == nullptr) {
        pointer = fresh;
      } else {
        FreeMem(fresh);
      }
      throw;
    }
    pointer = fresh;
  } catch (const std::exception& error) {
    throw EABSException(kReallocMemCode, "ReallocMem error: %s", {error.what()});
  }
}

int64_t TABSMemoryManager::GetBlockSize(const void* pointer) const {
  if (pointer == nullptr) return 0;
  if (!HeadGuardIntact(pointer)) throw EABSException(kSizeOfBadPointerCode, kInvalidPointerMessage);
  return StoredSize(pointer);
}

int64_t TABSMemoryManager::ReadSystemAvailableMemory() { return platform::ReadAvailableMemory(); }

void TABSMemoryManager::ForgetAvailableMemory() noexcept { read_at_ns_.store(kNeverRead, std::memory_order_release); }

int64_t TABSMemoryManager::GetAvailableMemory() {
  int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::steady_clock::now().time_since_epoch())
                    .count();
  int64_t read_at = read_at_ns_.load(std::memory_order_acquire);
  int64_t available;
  // Threads that meet an old reading together may each read; the last one
  // stored wins, and every one of them is a fresh figure.
  if (read_at == kNeverRead || now - read_at >= RefreshIntervalNs.load(std::memory_order_relaxed)) {
    available = Reader.load(std::memory_order_relaxed)();
    AvailableMemory.store(available, std::memory_order_relaxed);
    read_at_ns_.store(now, std::memory_order_release);
  } else {
    available = AvailableMemory.load(std::memory_order_relaxed);
  }
  int64_t limit = Limit.load(std::memory_order_relaxed);
  return limit == 0 ? available : std::min(limit, available);
}

TABSMemoryManager& MemoryManager() {
  static auto* instance = new TABSMemoryManager();  // lives until the process ends
  return *instance;
}

void SafeMove(const void* source, void* destination, int32_t count) {
  if (count > 0) std::memmove(destination, source, static_cast<size_t>(count));
}

void MemBlockDeleter::operator()(void* pointer) const noexcept {
  BestEffort("a deleter never throws; an overrun found here is lost", [&] { MemoryManager().FreeMem(pointer); });
}

}  // namespace roz
