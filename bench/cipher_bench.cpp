// Cipher throughput per database algorithm on 4096-byte buffers: a fresh
// cipher object per buffer (key schedule and password hash every time)
// against the buffer coder's kept key schedule; and RIPEMD-256 hashing.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/core/crypto/buffer_coder.h"
#include "engine/core/crypto/hash_ripemd.h"

namespace {

constexpr int32_t kPage = 4096;
const char* const kPassword = "benchmark password";

void FreshObjectPerBuffer(benchmark::State& state) {
  const auto algorithm = static_cast<int>(state.range(0));
  std::string page(kPage, 'p');
  // Class tables are built on first use; keep that out of the timing.
  roz::CodeBufferOnce(algorithm, kPassword, page.data(), kPage, false);
  for (auto _ : state) {
    roz::CodeBufferOnce(algorithm, kPassword, page.data(), kPage, false);
    benchmark::DoNotOptimize(page.data());
  }
  state.SetBytesProcessed(state.iterations() * kPage);
  state.SetLabel(roz::FindCipherAlgorithm(algorithm)->Name);
}

void CachedKeySchedule(benchmark::State& state) {
  const auto algorithm = static_cast<int>(state.range(0));
  const roz::TBufferCoder coder(algorithm, kPassword);
  std::string page(kPage, 'p');
  for (auto _ : state) {
    coder.EncodeBuffer(page.data(), kPage);
    benchmark::DoNotOptimize(page.data());
  }
  state.SetBytesProcessed(state.iterations() * kPage);
  state.SetLabel(roz::FindCipherAlgorithm(algorithm)->Name);
}

void RipeMD256(benchmark::State& state) {
  roz::THash_RipeMD256 hash;
  const std::string data(kPage, 'h');
  for (auto _ : state) {
    hash.Initialize();
    hash.Update(data.data(), kPage);
    hash.Finish();
    benchmark::DoNotOptimize(hash.GetDigest());
  }
  state.SetBytesProcessed(state.iterations() * kPage);
}

BENCHMARK(FreshObjectPerBuffer)->DenseRange(0, roz::kCipherAlgorithmCount - 1);
BENCHMARK(CachedKeySchedule)->DenseRange(0, roz::kCipherAlgorithmCount - 1);
BENCHMARK(RipeMD256);

}  // namespace
