// First cut: plain heap blocks without guards; the guarded layout follows.
#include "engine/core/memory_manager.h"

#include <cstdlib>
#include <cstring>

#include "engine/core/exception.h"

namespace roz {

// Hands out heap blocks that carry their own size in a 16-byte header just before the caller's
// pointer. GetMem writes the size there and returns the address past it; freeing, resizing and
// measuring step back two int64 values to find it, so they need a pointer that GetMem returned.
// AllocatedMemory counts requested bytes without the header, and a free subtracts the number
// stored in the block.
void* TABSMemoryManager::GetMem(int64_t size) {
  if (size == 0) throw EABSException(30286, "Cannot allocate 0 bytes");
  auto* block = static_cast<int64_t*>(std::malloc(static_cast<size_t>(size) + 16));
  if (block == nullptr) throw EABSException(30015, "GetMem error: %s", {"out of memory"});
  block[0] = size;
  AllocatedMemory += size;
  return block + 2;
}

void* TABSMemoryManager::AllocMem(int64_t size) {
  void* p = GetMem(size);
  std::memset(p, 0, static_cast<size_t>(size));
  return p;
}

void TABSMemoryManager::FreeMem(void*& pointer) {
  if (pointer == nullptr) return;
  auto* block = static_cast<int64_t*>(pointer) - 2;
  AllocatedMemory -= block[0];
  std::free(block);
  pointer = nullptr;
}

void TABSMemoryManager::ReallocMem(void*& pointer, ZeroTail zero_tail, int64_t new_size) {
  int64_t old_size = GetBlockSize(pointer);
  // Taken before the old block is touched: if this throws, as it does for a new size of 0, the
  // caller still holds the old block. Growing from 10 to 16 bytes copies 10, and ZeroTail::Yes
  // then clears the last 6.
  void* fresh = GetMem(new_size);
  std::memcpy(fresh, pointer, static_cast<size_t>(std::min(old_size, new_size)));
  if (zero_tail == ZeroTail::Yes && new_size > old_size) {
    std::memset(static_cast<char*>(fresh) + old_size, 0, static_cast<size_t>(new_size - old_size));
  }
  FreeMem(pointer);
  pointer = fresh;
}

int64_t TABSMemoryManager::GetBlockSize(const void* pointer) const {
  return pointer == nullptr ? 0 : static_cast<const int64_t*>(pointer)[-2];
}

int64_t TABSMemoryManager::GetAvailableMemory() { return AvailableMemory = int64_t{1} << 32; }

TABSMemoryManager& MemoryManager() {
  static auto* instance = new TABSMemoryManager();  // lives until the process ends
  return *instance;
}

void SafeMove(const void* source, void* destination, int32_t count) {
  if (count > 0) std::memmove(destination, source, static_cast<size_t>(count));
}

void MemBlockDeleter::operator()(void* pointer) const noexcept {
  try {
    MemoryManager().FreeMem(pointer);
  } catch (...) {
    // A destructor never throws; an overrun found here is lost.
  }
}

}  // namespace roz
