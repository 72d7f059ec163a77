// Compression throughput: whole-buffer compress and decompress per
// algorithm and mode, the compressed BLOB stream in one call and in 4 KiB
// pieces, and PPM on several threads.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/compression/compressed_blob_stream.h"
#include "engine/core/compression/compression.h"
#include "engine/core/streams/memory_stream.h"

namespace {

using roz::CompressionAlgorithm;

// Measures compression speed on generated text and on random bytes. Input builds both samples once
// from fixed seeds, so the algorithms and modes work on the same data. Compress and Decompress
// handle a whole buffer per iteration, BlobStream writes and rereads a longer text through the
// stream class, and PpmThreads runs the same compression in parallel. Decompressed bytes are not
// compared with the input.
std::vector<uint8_t> TextLike(size_t n) {
  static const char* words[] = {"cable", "copper", "PVC",  "quote", "price", "insulation", "sheath", "conductor",
                                "YJV",   "BV",     "0.75", "mm2",   "the",   "and",        "of",     "armoured",
                                "电缆",  "铜芯",   "规格", "报价",  "\n",    "4x16",       "3+1",    "450/750V"};
  std::mt19937 g(12345);
  std::string s;
  while (s.size() < n) {
    // 24 is the number of entries in words; an added word is never picked until this grows too.
    s += words[g() % 24];
    s += ' ';
  }
  // The loop overshoots by part of a word. The cut may split a multi-byte character, which does
  // not matter to byte compressors.
  s.resize(n);
  return {s.begin(), s.end()};
}

std::vector<uint8_t> Random(size_t n) {
  std::mt19937 g(54321);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(g());
  return v;
}

// The first call builds both samples of 1 MiB, whichever is asked for; callers fetch them before
// their timed loops.
const std::vector<uint8_t>& Input(bool text) {
  static const auto t = TextLike(1 << 20);
  static const auto r = Random(1 << 20);
  return text ? t : r;
}

void Compress(benchmark::State& state) {
  auto algorithm = static_cast<CompressionAlgorithm>(state.range(0));
  auto mode = static_cast<uint8_t>(state.range(1));
  const auto& in = Input(state.range(2) != 0);
  std::vector<uint8_t> out;
  for (auto _ : state) {
    if (!roz::CompressBuffer(algorithm, mode, in.data(), static_cast<int32_t>(in.size()), out)) {
      state.SkipWithError("compress failed");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  // Packed size over original size, so smaller is better; random input should stay near 1.
  state.counters["ratio"] = static_cast<double>(out.size()) / static_cast<double>(in.size());
}

void Decompress(benchmark::State& state) {
  auto algorithm = static_cast<CompressionAlgorithm>(state.range(0));
  auto mode = static_cast<uint8_t>(state.range(1));
  const auto& in = Input(state.range(2) != 0);
  std::vector<uint8_t> packed;
  // Packs once before the loop, so only unpacking is timed.
  roz::CompressBuffer(algorithm, mode, in.data(), static_cast<int32_t>(in.size()), packed);
  std::vector<uint8_t> out;
  for (auto _ : state) {
    // Set again for each pass, so a call always starts from the full unpacked length.
    int32_t size = static_cast<int32_t>(in.size());
    if (!roz::DecompressBuffer(algorithm, packed.data(), static_cast<int32_t>(packed.size()), out, size)) {
      state.SkipWithError("decompress failed");
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

// Eight algorithm and mode pairs for each kind of input, sixteen cases in all; text = 1 selects
// the word sample.
void BufferArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"alg", "mode", "text"});
  for (int text : {1, 0}) {
    for (int mode : {1, 6, 9}) b->Args({1, mode, text});
    for (int mode : {1, 9}) b->Args({2, mode, text});
    for (int mode : {1, 5, 9}) b->Args({3, mode, text});
  }
  b->Unit(benchmark::kMillisecond);
}
BENCHMARK(Compress)->Apply(BufferArgs);
BENCHMARK(Decompress)->Apply(BufferArgs);

// Writes then reads 8 MiB of text through a BLOB stream with 102,400-byte blocks.
void BlobStream(benchmark::State& state) {
  static const auto data = TextLike(8 << 20);
  // Either one call for the whole text or 4096-byte pieces, which makes 2048 calls for 8 MiB, 25
  // of them to a 102,400-byte block.
  const int32_t piece = state.range(2) == 0 ? static_cast<int32_t>(data.size()) : 4096;
  roz::TABSBLOBDescriptor d;
  d.BlockSize = 102400;
  d.CompressionAlgorithm = static_cast<uint8_t>(state.range(0));
  d.CompressionMode = static_cast<uint8_t>(state.range(1));
  std::vector<uint8_t> back(data.size());
  for (auto _ : state) {
    // Declared before blob, which works on it, so it is destroyed after it.
    roz::TABSMemoryStream base;
    roz::TABSCompressedBLOBStream blob(base, roz::ChainTolerance::Strict, roz::BlobOpen::Empty, d);
    for (size_t at = 0; at < data.size(); at += static_cast<size_t>(piece)) {
      blob.WriteBuffer(data.data() + at, static_cast<int32_t>(std::min<size_t>(piece, data.size() - at)));
    }
    // Writing leaves the position at the end; reading back has to start at 0.
    blob.SetPosition(0);
    for (size_t at = 0; at < data.size(); at += static_cast<size_t>(piece)) {
      blob.ReadBuffer(back.data() + at, static_cast<int32_t>(std::min<size_t>(piece, data.size() - at)));
    }
  }
  // Doubled because the data passes through once written and once read.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size() * 2));
}
BENCHMARK(BlobStream)
    ->ArgNames({"alg", "mode", "pieces"})
    ->Args({0, 0, 0})->Args({0, 0, 1})
    ->Args({1, 6, 0})->Args({1, 6, 1})
    ->Args({2, 9, 0})->Args({2, 9, 1})
    ->Args({3, 5, 0})->Args({3, 5, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// PPM mode 5 on 1 MiB blocks, one block per thread.
void PpmThreads(benchmark::State& state) {
  // The threads share this input read-only, and each has its own output buffer.
  const auto& in = Input(true);
  for (auto _ : state) {
    std::vector<uint8_t> out;
    roz::CompressBuffer(CompressionAlgorithm::Ppm, 5, in.data(), static_cast<int32_t>(in.size()), out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
// Wall-clock time shows whether eight threads really finish more blocks per second than one; CPU
// time would hide it.
BENCHMARK(PpmThreads)->Threads(1)->Threads(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
