// GetMem/FreeMem of small blocks (16-200 bytes) on 1 and 4 threads, next to
// plain malloc/free: the price of the guards and the shared counter.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>

#include "engine/core/memory/memory_manager.h"

namespace {

constexpr int kBatch = 64;

// Sizes spread over 16..200 bytes, the same for both allocators.
constexpr std::array<int, kBatch> MakeSizes() {
  std::array<int, kBatch> sizes{};
  for (int i = 0; i < kBatch; ++i) sizes[i] = 16 + (i * 37) % 185;
  return sizes;
}
constexpr auto kSizes = MakeSizes();

void BM_GetMemFreeMem(benchmark::State& state) {
  auto& manager = roz::MemoryManager();
  std::array<void*, kBatch> blocks{};
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) blocks[i] = manager.GetMem(kSizes[i]);
    benchmark::DoNotOptimize(blocks.data());
    for (int i = 0; i < kBatch; ++i) manager.FreeMem(blocks[i]);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_GetMemFreeMem)->Threads(1)->Threads(4)->UseRealTime();

void BM_MallocFree(benchmark::State& state) {
  std::array<void*, kBatch> blocks{};
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) blocks[i] = std::malloc(kSizes[i]);
    benchmark::DoNotOptimize(blocks.data());
    for (int i = 0; i < kBatch; ++i) std::free(blocks[i]);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_MallocFree)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace
