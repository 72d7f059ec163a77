// The page cache over the in-memory test store: large transactions and
// random pins over a working set ten times the cache capacity.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/storage/pages/page_manager.h"
#include "tests/storage/test_page_store.h"

namespace {

using roz::test::TestPageStore;

constexpr uint16_t kPageSize = 512;  // small pages keep 100k-page runs in memory

// One session allocates n pages, writes a byte into each and commits.
void BM_CommitTransaction(benchmark::State& state) {
  const auto pages = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    TestPageStore store(kPageSize, roz::kDiskPageHeaderSize);
    store.SetCapacity(1000);
    for (int32_t i = 0; i < pages; ++i) {
      roz::TABSPage* page = store.AddPage(1, roz::ptTableRecord);
      page->Data()[0] = static_cast<uint8_t>(i);
      store.PutPage(*page);
    }
    store.Commit(1);
    benchmark::DoNotOptimize(store.Writes);
  }
  state.SetItemsProcessed(state.iterations() * pages);
}
BENCHMARK(BM_CommitTransaction)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One session changes n committed pages in random order and commits.
void BM_CommitChangedPages(benchmark::State& state) {
  const auto pages = static_cast<int32_t>(state.range(0));
  TestPageStore store(kPageSize, roz::kDiskPageHeaderSize);
  store.SetCapacity(1000);
  for (int32_t i = 0; i < pages; ++i) store.PutPage(*store.AddPage(1, roz::ptTableRecord));
  store.Commit(1);
  std::vector<int32_t> order(static_cast<size_t>(pages));
  for (int32_t i = 0; i < pages; ++i) order[static_cast<size_t>(i)] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  for (auto _ : state) {
    for (int32_t page_no : order) {
      roz::TABSPage* page = store.GetPage(1, page_no, roz::ptTableRecord, false);
      ++page->Data()[0];
      page->Dirty = true;
      store.PutPage(*page);
    }
    store.Commit(1);
  }
  state.SetItemsProcessed(state.iterations() * pages);
}
BENCHMARK(BM_CommitChangedPages)->Arg(100000)->Unit(benchmark::kMillisecond);

// Pins and releases at random over ten times as many pages as the cache
// keeps, so most pins read and most releases evict.
void BM_RandomPins(benchmark::State& state) {
  constexpr int32_t kCapacity = 1000;
  constexpr int32_t kWorkingSet = 10 * kCapacity;
  TestPageStore store(kPageSize, roz::kDiskPageHeaderSize);
  store.SetCapacity(kCapacity);
  for (int32_t i = 0; i < kWorkingSet; ++i) store.PutPage(*store.AddPage(1, roz::ptTableRecord));
  store.Commit(1);
  std::mt19937 random(11);
  std::uniform_int_distribution<int32_t> pick(0, kWorkingSet - 1);
  std::vector<int32_t> sequence(1 << 16);
  for (auto& page_no : sequence) page_no = pick(random);
  size_t next = 0;
  for (auto _ : state) {
    roz::TABSPage* page = store.GetPage(2, sequence[next], roz::ptTableRecord, false);
    benchmark::DoNotOptimize(page->Data()[0]);
    store.PutPage(*page);
    next = (next + 1) & (sequence.size() - 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomPins);

}  // namespace
