// Reading numbers from a bound field, and finding a field by name, take
// nothing from the heap: the application does both for every column of
// every row. Its own test binary, since it replaces operator new.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <new>

#include "platform/db/dataset_base.h"
#include "tests/platform/db/vector_dataset.h"

namespace {

thread_local bool counting = false;
thread_local int allocations = 0;

void* Allocate(std::size_t size, std::size_t alignment = 0) {
  if (counting) ++allocations;
  if (size == 0) size = 1;
  if (alignment > alignof(std::max_align_t)) size = (size + alignment - 1) / alignment * alignment;
  return alignment > alignof(std::max_align_t) ? std::aligned_alloc(alignment, size) : std::malloc(size);
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment = 0) {
  if (void* block = Allocate(size, alignment)) return block;
  throw std::bad_alloc();
}

// Out of line: g++ takes the replaced operator new below for the library's
// and, with this free inlined into an operator delete, warns that memory
// from new goes to free.
[[gnu::noinline]] void Release(void* block) noexcept { std::free(block); }

}  // namespace

// Every form of the global allocation functions, so that each allocation is
// counted and each release matches its allocation.
void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete(void* block, std::align_val_t) noexcept { Release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { Release(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { Release(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { Release(block); }

namespace platform {
namespace {

using testing::Native;

TEST(FieldAllocationTest, NumbersAndNamesReadWithoutTheHeap) {
  testing::VectorDataSet table({{"FItemID", ftInteger},
                                {"FPrice", ftFloat},
                                {"FTotal", ftLargeint},
                                {"FDate", ftDate},
                                {"FCount", ftSmallint},
                                {"FDone", ftBoolean}});
  table.AddRow({Native<int32_t>(7), Native<double>(2.5), Native<int64_t>(int64_t{1} << 40), Native<int32_t>(700000),
                Native<int16_t>(3), Native<int16_t>(-1)});
  table.Open();

  counting = true;
  allocations = 0;
  int64_t sum = 0;
  double total = 0;
  for (const char* name : {"FItemID", "fprice", "FTOTAL", "FDate", "fCount", "FDone"}) {
    Field& field = table.FieldByNameOrFail(name);
    if (field.DataType() == ftBoolean) {
      sum += field.AsBoolean() ? 1 : 0;
    } else {
      if (field.DataType() != ftDate) sum += field.AsInteger();
      total += field.AsFloat();
    }
    Variant value = field.AsVariant();
    sum += value.IsNull() ? 0 : 1;
  }
  counting = false;
  EXPECT_EQ(allocations, 0);
  EXPECT_GT(sum, 0);
  EXPECT_GT(total, 0);
}

}  // namespace
}  // namespace platform
