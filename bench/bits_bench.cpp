// Rank and select on a 10M-bit array (record bitmaps of big tables), and
// appends to an integer array.
#include <benchmark/benchmark.h>

#include <random>

#include "engine/core/containers/bit_array.h"
#include "engine/core/containers/integer_array.h"

namespace {

// Times position-to-number and number-to-position look-ups on one shared bit array, and building
// an integer array by appending. Fixed seeds repeat the same bits and the same sequence of queries
// from run to run.
constexpr int32_t kBits = 10'000'000;

// Built once, on the first call, and shared by both look-up benchmarks; about five million bits
// end up set.
const roz::TABSBitsArray& HalfSetBits() {
  static const roz::TABSBitsArray bits = [] {
    roz::TABSBitsArray made;
    made.SetSize(kBits);
    std::mt19937 random(7);
    for (int32_t i = 0; i < kBits; ++i) {
      if (random() & 1) made.SetBit(i, true);
    }
    return made;
  }();
  return bits;
}

void BM_PositionToSetBitNumber(benchmark::State& state) {
  const auto& bits = HalfSetBits();
  std::mt19937 random(11);
  for (auto _ : state) {
    benchmark::DoNotOptimize(bits.PositionToSetBitNumber(static_cast<int32_t>(random() % kBits)));
  }
}
BENCHMARK(BM_PositionToSetBitNumber);

void BM_SetBitNumberToPosition(benchmark::State& state) {
  const auto& bits = HalfSetBits();
  std::mt19937 random(13);
  // Bounds the random numbers to 0 up to the count less one, so each names an existing set bit.
  const auto set = static_cast<uint32_t>(bits.SetBitCount());
  for (auto _ : state) {
    benchmark::DoNotOptimize(bits.SetBitNumberToPosition(static_cast<int32_t>(random() % set)));
  }
}
BENCHMARK(BM_SetBitNumberToPosition);

void BM_IntegerArrayAppend(benchmark::State& state) {
  const auto count = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    // Created inside the loop, so growing from empty is part of the time.
    roz::TABSIntegerArray array;
    for (int32_t i = 0; i < count; ++i) array.Append(i);
    benchmark::DoNotOptimize(array.Items().data());
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_IntegerArrayAppend)->Arg(1000)->Arg(1'000'000);

}  // namespace
