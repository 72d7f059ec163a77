// Reading numbers from a bound field, and finding a field by name, take
// nothing from the heap: the application does both for every column of
// every row.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "platform/db/dataset.h"
#include "tests/platform/db/vector_dataset.h"

namespace {

// Kept per thread, so allocations made by other threads do not disturb the count.
thread_local bool counting = false;
thread_local int allocations = 0;

void* Allocate(std::size_t size) {
  if (counting) ++allocations;
  // malloc(0) may return null, which would be mistaken for exhausted memory, so at least one byte
  // is requested.
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

}  // namespace

// These replace the global operators for the whole program. Memory comes from malloc, so each
// delete form must release it with free.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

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

  // Counting starts after Open, because building the table and its rows may allocate.
  counting = true;
  allocations = 0;
  int64_t sum = 0;
  double total = 0;
  for (const char* name : {"FItemID", "fprice", "FTOTAL", "FDate", "fCount", "FDone"}) {
    Field& field = table.FieldByNameOrFail(name);
    if (field.DataType() == ftBoolean) {
      sum += field.AsBoolean() ? 1 : 0;
    } else {
      // A date field raises when read as an integer, so it is read just as a float. FTotal adds 0
      // here, since the low 32 bits of 2^40 are zero.
      if (field.DataType() != ftDate) sum += field.AsInteger();
      total += field.AsFloat();
    }
    Variant value = field.AsVariant();
    sum += value.IsNull() ? 0 : 1;
  }
  // Switched off before the checks, so that allocations inside GoogleTest are not counted. By now
  // sum is 7 + 2 + 0 + 3 + 1, plus 6 for the variants: 19.
  counting = false;
  EXPECT_EQ(allocations, 0);
  EXPECT_GT(sum, 0);
  EXPECT_GT(total, 0);
}

}  // namespace
}  // namespace platform
