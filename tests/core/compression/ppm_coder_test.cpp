// The PPM coder: header layout, round trips in every mode and through model
// restarts, independence of calls and threads, damaged streams, and frozen
// digests that guard the stored format.
#include "engine/core/compression/ppm_coder.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/core/compression/compressed_blob_stream.h"
#include "engine/core/compression/compression.h"
#include "engine/core/streams/crc32.h"
#include "engine/core/errors/exception.h"
#include "engine/core/streams/memory_stream.h"

namespace roz {
namespace ppm_coder_test {

// A fixed corpus: words from a small vocabulary, digits and a few control
// bytes, from a plain LCG so that it never depends on the library.
std::vector<uint8_t> Corpus(size_t n, uint32_t seed) {
  // The frozen digests below depend on these words, their order and their number, so an edit here
  // changes them without any change in the coder.
  static const char* words[] = {"cable", "copper", "PVC", "quote", "price", "电缆", "铜芯", "规格", "0.75", "mm2",
                                "YJV",   "BV",     "the", "and",   "of",    "\t",   "\r\n", "报价", "4x16", "3+1"};
  std::vector<uint8_t> out;
  uint32_t x = seed;
  while (out.size() < n) {
    x = x * 1664525u + 1013904223u;
    std::string w = words[(x >> 16) % 20];
    out.insert(out.end(), w.begin(), w.end());
    out.push_back((x >> 8) % 7 == 0 ? ',' : ' ');
  }
  out.resize(n);
  return out;
}

std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> out(n);
  uint32_t x = seed;
  for (auto& b : out) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return out;
}

PpmParameters Mode(int mode) {
  // The struct starts zeroed, so it holds defined values even if the mode is refused, since
  // EXPECT_TRUE records the failure and goes on.
  PpmParameters p{};
  EXPECT_TRUE(PpmParametersOfMode(static_cast<uint8_t>(mode), p));
  return p;
}

std::vector<uint8_t> Pack(const std::vector<uint8_t>& in, PpmParameters p, PpmStatistics* stats = nullptr) {
  std::vector<uint8_t> out;
  int32_t n = PpmCompress(in.data(), static_cast<int32_t>(in.size()), out, p, stats);
  EXPECT_EQ(n, static_cast<int32_t>(out.size()));
  return out;
}

std::vector<uint8_t> Unpack(const std::vector<uint8_t>& packed, size_t capacity, PpmStatistics* stats = nullptr) {
  // The capacity is the limit given to the decoder, not the expected length; the vector is then
  // cut to the count returned. A header the decoder refuses gives 0 and so an empty vector.
  std::vector<uint8_t> out(capacity);
  int32_t n = PpmDecompress(packed.data(), static_cast<int32_t>(packed.size()), out.data(),
                            static_cast<int32_t>(capacity), stats);
  out.resize(static_cast<size_t>(n));
  return out;
}

TEST(PpmCoder, HeaderLayoutForEveryMode) {
  // The header is order - 1 in bits 0 to 3, memory_mb - 1 in bits 4 to 11 and the value 6 above
  // them. Mode 9 gives 0x663F: F is 15 for order 16, and 0x63 is 99 for 100 MB. Slot 0 is a
  // filler, as modes start at 1.
  const uint32_t expected[10] = {0, 0x6011, 0x6022, 0x6063, 0x60F4, 0x6156, 0x6187, 0x6279, 0x663C, 0x663F};
  uint8_t byte = 'x';
  for (int mode = 1; mode <= 9; ++mode) {
    std::vector<uint8_t> out;
    ASSERT_GT(PpmCompress(&byte, 1, out, Mode(mode)), 4);
    uint32_t header = out[0] | out[1] << 8 | out[2] << 16 | static_cast<uint32_t>(out[3]) << 24;
    EXPECT_EQ(header, expected[mode]) << mode;
  }
  std::vector<uint8_t> empty;
  // Empty input still gives a header and some coded bytes. Order 2 with 2 MB stores 1 and 1, hence
  // 0x6011 in little-endian order. Decoding it returns 0, the same count as a refusal, so 0 alone
  // does not mean an error.
  ASSERT_GT(PpmCompress(nullptr, 0, empty, {2, 2}), 4);
  EXPECT_EQ(std::vector<uint8_t>(empty.begin(), empty.begin() + 4), (std::vector<uint8_t>{0x11, 0x60, 0, 0}));
  uint8_t none[1];
  EXPECT_EQ(PpmDecompress(empty.data(), static_cast<int32_t>(empty.size()), none, 1), 0);
}

TEST(PpmCoder, RefusesParametersOutsideTheFormat) {
  uint8_t byte = 1;
  std::vector<uint8_t> out;
  // Each pair is one step outside a single limit, with the other value valid: order runs from 2 to
  // 16 and memory from 1 to 100 MB.
  for (PpmParameters p : {PpmParameters{1, 2}, PpmParameters{17, 2}, PpmParameters{4, 0}, PpmParameters{4, 101}}) {
    EXPECT_EQ(PpmCompress(&byte, 1, out, p), 0) << p.order << " " << p.memory_mb;
  }
}

TEST(PpmCoder, RoundTripsInEveryMode) {
  auto text = Corpus(40000, 1);
  auto noise = Noise(5000, 2);
  for (int mode = 1; mode <= 9; ++mode) {
    EXPECT_EQ(Unpack(Pack(text, Mode(mode)), text.size()), text) << mode;
    EXPECT_EQ(Unpack(Pack(noise, Mode(mode)), noise.size()), noise) << mode;
  }
}

TEST(PpmCoder, RoundTripsThroughModelRestarts) {
  // Noise over a small model exhausts its memory several times.
  auto noise = Noise(120000, 3);
  PpmStatistics packing;
  PpmStatistics unpacking;
  auto packed = Pack(noise, {16, 1}, &packing);
  EXPECT_GE(packing.restarts, 1);
  // The restart path is part of the format too.
  EXPECT_EQ(packing.restarts, 3);
  EXPECT_EQ(packed.size(), 122379u);
  EXPECT_EQ(UpdateBlockCrc32(0, packed.data(), static_cast<int32_t>(packed.size())), 0xF3D96FEBu);
  EXPECT_EQ(Unpack(packed, noise.size(), &unpacking), noise);
  // The decoder grows the same model from the bytes it has decoded, so it must run out of memory
  // and restart at the same points as the coder. A different count means the two have drifted
  // apart.
  EXPECT_EQ(unpacking.restarts, packing.restarts);
  // Incompressible data still packs, a little larger than it came.
  EXPECT_GT(packed.size(), noise.size());
}

TEST(PpmCoder, CallsAndThreadsAreIndependent) {
  auto a = Corpus(30000, 4);
  auto b = Noise(8000, 5);
  auto alone_a = Pack(a, Mode(5));
  auto alone_b = Pack(b, Mode(5));
  // One call after another gives the same bytes as each alone.
  EXPECT_EQ(Pack(b, Mode(5)), alone_b);
  // These calls run in the reverse order of the first two, so model state left over from one call
  // would show up as different bytes.
  EXPECT_EQ(Pack(a, Mode(5)), alone_a);

  // The vector has its full length before the threads start and each thread writes only its own
  // element, so no lock is needed. t is captured by value because the loop changes it while
  // threads run.
  std::vector<std::vector<uint8_t>> results(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] { results[t] = Pack(t % 2 == 0 ? a : b, Mode(5)); });
  }
  for (auto& t : threads) t.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(results[t], t % 2 == 0 ? alone_a : alone_b) << t;
}

TEST(PpmCoder, OtherVariantOrOutOfRangeHeaderDecodesToNothing) {
  auto packed = Pack(Corpus(1000, 6), Mode(2));
  std::vector<uint8_t> out(2000, 0xAB);
  // 0x7011 has 7 where the format wants 6, and 0x16011 sets a bit above the low 16. The 0xAB fill
  // must survive each of them, so a refused header writes no output.
  for (uint32_t header : {0x7011u, 0x16011u, 0x6010u /* order 1 */, 0x6643u /* 101 MB */}) {
    auto bad = packed;
    for (int i = 0; i < 4; ++i) bad[i] = static_cast<uint8_t>(header >> (8 * i));
    EXPECT_EQ(PpmDecompress(bad.data(), static_cast<int32_t>(bad.size()), out.data(), 2000), 0) << header;
    EXPECT_EQ(out, std::vector<uint8_t>(2000, 0xAB));
  }
  // Three bytes cannot hold the 4-byte header.
  EXPECT_EQ(PpmDecompress(packed.data(), 3, out.data(), 2000), 0);
}

TEST(PpmCoder, DamagedStreamsStayInsideTheirBuffers) {
  auto text = Corpus(6000, 7);
  auto packed = Pack(text, Mode(3));
  uint32_t x = 99;
  for (int round = 0; round < 60; ++round) {
    x = x * 1664525u + 1013904223u;
    auto bad = packed;
    // The position starts at 4, so the header stays whole and the decoder really runs on the
    // damage. Every third round cuts the stream there; the others flip one bit, chosen by the top
    // three bits of x.
    size_t at = 4 + (x >> 8) % (bad.size() - 4);
    if (round % 3 == 0) {
      bad.resize(at);
    } else {
      bad[at] ^= static_cast<uint8_t>(1u << (x >> 29));
    }
    // The exact capacity: ASan reports any byte written past it.
    std::vector<uint8_t> out(text.size());
    int32_t n = PpmDecompress(bad.data(), static_cast<int32_t>(bad.size()), out.data(), static_cast<int32_t>(out.size()));
    // Only the count is checked, since damaged input may decode to other bytes without an error;
    // the next test covers detection.
    EXPECT_GE(n, 0);
    EXPECT_LE(n, static_cast<int32_t>(text.size()));
  }
}

TEST(PpmCoder, DamagedBlocksFailAtTheStreamLevel) {
  auto text = Corpus(6000, 8);
  TABSMemoryStream base;
  TABSBLOBDescriptor d;
  // The 6000 bytes fit in one block of 8000, and algorithm 3 is PPM.
  d.BlockSize = 8000;
  d.CompressionAlgorithm = 3;
  d.CompressionMode = 2;
  {
    TABSCompressedBLOBStream blob(base, ChainTolerance::Strict, BlobOpen::Empty, d);
    blob.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
    d = blob.Descriptor();
  }
  const int64_t stored = base.Size();
  std::vector<uint8_t> original(static_cast<size_t>(stored));
  base.SetPosition(0);
  base.ReadBuffer(original.data(), static_cast<int32_t>(stored));
  uint32_t x = 5;
  for (int round = 0; round < 40; ++round) {
    x = x * 1664525u + 1013904223u;
    auto bad = original;
    size_t at = 24 + (x >> 8) % (bad.size() - 24);  // past the block header and the PPM header
    bad[at] ^= static_cast<uint8_t>(1u << (x >> 29));
    TABSMemoryStream damaged;
    damaged.WriteBuffer(bad.data(), static_cast<int32_t>(bad.size()));
    TABSCompressedBLOBStream blob(damaged, ChainTolerance::Strict, BlobOpen::Stored, d);
    std::vector<uint8_t> out(text.size());
    // Two outcomes pass: the exact text, or one of three error codes. Wrong bytes returned without
    // an exception fail the test.
    try {
      blob.ReadBuffer(out.data(), static_cast<int32_t>(out.size()));
      EXPECT_EQ(out, text);  // a flip the decoder never looks at
    } catch (const EABSException& e) {
      EXPECT_TRUE(e.NativeError() == 10087 || e.NativeError() == 10088 || e.NativeError() == 10089)
          << e.NativeError();
    }
  }
}

// Changing one of these is a change of the stored format and needs a reason.
TEST(PpmCoder, FrozenDigestsOfEveryMode) {
  auto corpus = Corpus(60000, 2024);
  auto noise = Noise(4000, 77);
  corpus.insert(corpus.end(), noise.begin(), noise.end());
  const uint32_t digests[10] = {0,          0x653A879A, 0x791EA390, 0x8D667652, 0x555EEAA1,
                                0xCCD34501, 0x73B19FCC, 0xD2E0914C, 0x2848520C, 0x7A882364};
  const int32_t sizes[10] = {0, 12181, 12283, 12330, 12427, 12631, 12704, 12805, 12844, 12851};
  for (int mode = 1; mode <= 9; ++mode) {
    auto packed = Pack(corpus, Mode(mode));
    // The digest covers the header too, so a change in a mode's order or memory shows here even if
    // the coded bytes stay the same.
    uint32_t digest = UpdateBlockCrc32(0, packed.data(), static_cast<int32_t>(packed.size()));
    EXPECT_EQ(static_cast<int32_t>(packed.size()), sizes[mode]) << mode;
    EXPECT_EQ(digest, digests[mode]) << mode;
  }
}


// Runs of random bytes with random lengths.
std::vector<uint8_t> Runs(size_t n, uint32_t seed) {
  std::vector<uint8_t> out;
  uint32_t x = seed;
  while (out.size() < n) {
    x = x * 1664525u + 1013904223u;
    // The run length is 1 to 300: a remainder of 0 still adds one byte, so each pass makes
    // progress and the loop ends.
    out.insert(out.end(), 1 + (x >> 8) % 300, static_cast<uint8_t>(x >> 24));
  }
  out.resize(n);
  return out;
}

// Every byte value, in a new order each round.
std::vector<uint8_t> AllBytes(int rounds, uint32_t seed) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> order(256);
  for (int i = 0; i < 256; ++i) order[i] = static_cast<uint8_t>(i);
  uint32_t x = seed;
  for (int r = 0; r < rounds; ++r) {
    // A Fisher-Yates shuffle: position i swaps with one of 0 to i. The order carries over from
    // round to round, and each round appends all 256 values once, so no byte is more frequent than
    // another.
    for (int i = 255; i > 0; --i) {
      x = x * 1664525u + 1013904223u;
      std::swap(order[i], order[(x >> 8) % (i + 1)]);
    }
    out.insert(out.end(), order.begin(), order.end());
  }
  return out;
}

// Bytes recorded from the coder for kinds of input the corpus above barely
// touches: long noise (escapes through every order, restarts in the small
// modes), runs, and all byte values. Any change here is a format change.
TEST(PpmCoder, FrozenDigestsOfNoiseRunsAndAllBytes) {
  struct Expected {
    int32_t size;
    uint32_t digest;
    int32_t restarts;
  };
  const std::vector<uint8_t> inputs[4] = {Noise(150000, 11), Corpus(100000, 12), Runs(100000, 13), AllBytes(200, 14)};
  // The first index is the input and the second the mode. Noise takes 154356 bytes in modes 3 to
  // 9, yet the digests differ, because the header alone already makes those streams different.
  const Expected expected[4][10] = {
      {{0, 0, 0}, {153515, 0x4AA15C61, 2}, {153796, 0x46834374, 1}, {154356, 0x14097D66, 0},
       {154356, 0x276E891D, 0}, {154356, 0xB39C31CB, 0}, {154356, 0xF9E56DA0, 0},
       {154356, 0xA088049A, 0}, {154356, 0xA56F3C34, 0}, {154356, 0xC7CC4665, 0}},
      {{0, 0, 0}, {13022, 0xF774E931, 0}, {13089, 0x5EC24699, 0}, {13153, 0xAE97B7A4, 0},
       {13285, 0x5976CD8C, 0}, {13572, 0x039D5508, 0}, {13703, 0x1BFBF465, 0},
       {13875, 0xC50E1333, 0}, {13945, 0xAD5A44B4, 0}, {13975, 0x9E2A272C, 0}},
      {{0, 0, 0}, {1918, 0xC6D9A410, 0}, {1951, 0xD450E772, 0}, {1983, 0x1F806269, 0},
       {2012, 0xA7A04A7E, 0}, {2062, 0x4C844D56, 0}, {2086, 0x1F621CB4, 0},
       {2128, 0x24448122, 0}, {2183, 0xE79D232B, 0}, {2228, 0xD14651E4, 0}},
      {{0, 0, 0}, {52401, 0xC06F525A, 1}, {52369, 0xE2242FCD, 0}, {52369, 0x17342AA2, 0},
       {52369, 0x7AD026CB, 0}, {52369, 0xAEEA8412, 0}, {52369, 0x294F565E, 0},
       {52369, 0x9194C362, 0}, {52369, 0x6D638CEC, 0}, {52369, 0x609EF51E, 0}}
  };
  for (int k = 0; k < 4; ++k) {
    for (int mode = 1; mode <= 9; ++mode) {
      PpmStatistics stats;
      auto packed = Pack(inputs[k], Mode(mode), &stats);
      uint32_t digest = UpdateBlockCrc32(0, packed.data(), static_cast<int32_t>(packed.size()));
      const Expected& e = expected[k][mode];
      EXPECT_EQ(static_cast<int32_t>(packed.size()), e.size) << k << " " << mode;
      EXPECT_EQ(digest, e.digest) << k << " " << mode;
      EXPECT_EQ(stats.restarts, e.restarts) << k << " " << mode;
    }
  }
  for (int k = 0; k < 4; ++k) {
    // Mode 1 decodes through restarts, two for the noise and one for the shuffled byte values;
    // mode 5 has room for all four inputs without one.
    for (int mode : {1, 5}) EXPECT_EQ(Unpack(Pack(inputs[k], Mode(mode)), inputs[k].size()), inputs[k]) << k << " " << mode;
  }
}

}  // namespace ppm_coder_test
}  // namespace roz
