// Block CRC, the whole-buffer compression dispatch and the algorithm names.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/core/compression/compression.h"
#include "engine/core/streams/crc32.h"

namespace roz {
namespace compression_test {

// The table form of the block CRC, written out as a reference.
uint32_t TableCrc(uint32_t crc, const uint8_t* p, size_t n) {
  // Built on the first call and kept. Entry i is what a byte i leaves after eight shifts through
  // the reflected polynomial: 0x80 shifts down to 1 in seven steps, and the eighth turns it into
  // 0xEDB88320, so t[128] is that constant.
  static const auto table = [] {
    std::vector<uint32_t> t(256);
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  // The state is not inverted before or after the loop, so the result for one part can be passed
  // as the start for the next. It also means that a start of 0 stays 0 over bytes of value 0.
  for (size_t i = 0; i < n; ++i) crc = (crc >> 8) ^ table[(crc ^ p[i]) & 255];
  return crc;
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 g(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(g());
  return v;
}

std::vector<uint8_t> Text(size_t n, uint32_t seed) {
  static const char* words[] = {"电缆 ", "copper ", "price ", "the ", "quote ", "PVC ", "insulation ", "mm2 ", "\n"};
  std::mt19937 g(seed);
  std::string s;
  while (s.size() < n) s += words[g() % 9];
  s.resize(n);
  return {s.begin(), s.end()};
}

TEST(BlockCrc, KnownValueTableFormAndChaining) {
  EXPECT_EQ(UpdateBlockCrc32(0, "abc", 3), 0xCA6598D0u);
  EXPECT_EQ(static_cast<int32_t>(UpdateBlockCrc32(0, "abc", 3)), -899311408);
  // A null pointer, a zero length and a negative length each hand back the start value, so
  // chaining over an empty part changes nothing.
  EXPECT_EQ(UpdateBlockCrc32(0x1234, nullptr, 5), 0x1234u);
  EXPECT_EQ(UpdateBlockCrc32(0x1234, "abc", 0), 0x1234u);
  EXPECT_EQ(UpdateBlockCrc32(0x1234, "abc", -1), 0x1234u);
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    auto data = RandomBytes(1 + seed * 97, seed);
    uint32_t start = seed * 0x9E3779B9u;
    uint32_t whole = UpdateBlockCrc32(start, data.data(), static_cast<int32_t>(data.size()));
    EXPECT_EQ(whole, TableCrc(start, data.data(), data.size()));
    // Both calls together must equal one call over the whole. Seed 1 gives 98 bytes cut at 31, so
    // the second call starts from the state after 31 bytes and takes the other 67.
    size_t cut = seed * 31 % data.size();
    uint32_t part = UpdateBlockCrc32(start, data.data(), static_cast<int32_t>(cut));
    EXPECT_EQ(UpdateBlockCrc32(part, data.data() + cut, static_cast<int32_t>(data.size() - cut)), whole);
  }
}

// Lengths on both sides of each step of the folded form (64-byte lanes,
// 16-byte lane, byte tail), from every alignment, chained at odd cuts.
TEST(BlockCrc, EveryLengthAndAlignmentMatchesTableForm) {
  // The 64 spare bytes leave room for the offsets: the furthest read ends at 15 + 4096 = 4111,
  // inside the 4160 bytes.
  const auto data = RandomBytes(4096 + 64, 7);
  const size_t lengths[] = {1, 15, 16, 17, 63, 64, 65, 79, 80, 95, 127, 128, 129, 143, 191, 192, 255, 256, 4096};
  for (size_t offset = 0; offset < 16; ++offset) {
    for (size_t length : lengths) {
      const uint8_t* bytes = data.data() + offset;
      for (uint32_t start : {0u, 0xFFFFFFFFu, 0x9E3779B9u}) {
        const uint32_t want = TableCrc(start, bytes, length);
        EXPECT_EQ(UpdateBlockCrc32(start, bytes, static_cast<int32_t>(length)), want)
            << "offset " << offset << " length " << length << " start " << start;
        // A length of 64 is cut into 45 and 19, so neither part is a whole number of lanes. A
        // length of 1 is cut at 0, which makes the first part empty.
        const size_t cut = length * 5 / 7;
        const uint32_t part = UpdateBlockCrc32(start, bytes, static_cast<int32_t>(cut));
        EXPECT_EQ(UpdateBlockCrc32(part, bytes + cut, static_cast<int32_t>(length - cut)), want)
            << "offset " << offset << " length " << length << " cut " << cut;
      }
    }
  }
  // Every length up to a few lanes, where the tail and the fold meet.
  for (size_t length = 1; length <= 300; ++length) {
    EXPECT_EQ(UpdateBlockCrc32(0, data.data(), static_cast<int32_t>(length)), TableCrc(0, data.data(), length))
        << length;
  }
  // Bytes that are all ones or all zeros drive every product's carries.
  for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}}) {
    // 1000 bytes are 15 blocks of 64, two of 16 and 8 single bytes, so one length covers lanes,
    // fold and tail.
    const std::vector<uint8_t> same(1000, fill);
    EXPECT_EQ(UpdateBlockCrc32(0, same.data(), 1000), TableCrc(0, same.data(), 1000)) << int{fill};
  }
}

TEST(AlgorithmNames, AnyCaseAndUnknownNames) {
  // Only case is ignored. A trailing space or an extra character makes a name unknown, and an
  // unknown name gives 0, the same value as NONE, so the result alone cannot tell the two apart.
  const std::pair<const char*, int> cases[] = {{"NONE", 0}, {"zlib", 1}, {"Bzip", 2}, {"ppm", 3},
                                               {"LZMA", 0}, {"", 0},     {"PPM ", 0}, {"ZLIB2", 0}};
  for (auto [name, value] : cases) EXPECT_EQ(CompressionAlgorithmFromName(name), value) << name;
}

struct Input {
  const char* name;
  std::vector<uint8_t> bytes;
};

std::vector<Input> Inputs() {
  std::vector<uint8_t> repeats;
  for (int i = 0; i < 3000; ++i) {
    for (char c : std::string("abcabcabd")) repeats.push_back(static_cast<uint8_t>(c));
  }
  return {{"one byte", {0x41}},
          {"text", Text(20000, 1)},
          {"random", RandomBytes(20000, 2)},
          {"zeros", std::vector<uint8_t>(30000, 0)},
          {"repeats", repeats},
          {"beyond a block", Text(150000, 3)}};
}

TEST(CompressBuffer, EveryAlgorithmAndModeRoundTrips) {
  for (const Input& input : Inputs()) {
    for (auto algorithm : {CompressionAlgorithm::Zlib, CompressionAlgorithm::Bzip, CompressionAlgorithm::Ppm}) {
      // Mode 0 is valid for Zlib alone; the other two refuse it, as the failure cases below check.
      int first = algorithm == CompressionAlgorithm::Zlib ? 0 : 1;
      for (int mode = first; mode <= 9; ++mode) {
        // PPM's larger modes differ only in model size; the long input runs them once.
        if (algorithm == CompressionAlgorithm::Ppm && input.bytes.size() > 100000 && mode != 9) continue;
        SCOPED_TRACE(std::string(input.name) + " algorithm " + std::to_string(int(algorithm)) + " mode " +
                     std::to_string(mode));
        std::vector<uint8_t> packed;
        ASSERT_TRUE(CompressBuffer(algorithm, static_cast<uint8_t>(mode), input.bytes.data(),
                                   static_cast<int32_t>(input.bytes.size()), packed));
        std::vector<uint8_t> unpacked;
        // The size goes in as the expected length and comes back as the length found, so it is
        // checked again after the call.
        int32_t size = static_cast<int32_t>(input.bytes.size());
        ASSERT_TRUE(DecompressBuffer(algorithm, packed.data(), static_cast<int32_t>(packed.size()), unpacked, size));
        EXPECT_EQ(size, static_cast<int32_t>(input.bytes.size()));
        EXPECT_EQ(unpacked, input.bytes);
      }
    }
  }
}

TEST(CompressBuffer, FailuresAreResultsNotExceptions) {
  auto data = Text(1000, 4);
  const int32_t n = static_cast<int32_t>(data.size());
  // Each row is wrong in one respect: no algorithm, an empty input, a mode outside the range, or
  // an algorithm value of 4, one above PPM. Unlike in the CRC, an empty input is a failure here.
  // 255 is the largest mode that the cast to uint8_t keeps.
  struct Case {
    CompressionAlgorithm algorithm;
    int mode;
    int32_t size;
  } cases[] = {
      {CompressionAlgorithm::None, 5, n},  {CompressionAlgorithm::Zlib, 5, 0},  {CompressionAlgorithm::Bzip, 5, 0},
      {CompressionAlgorithm::Ppm, 5, 0},   {CompressionAlgorithm::Bzip, 0, n},  {CompressionAlgorithm::Bzip, 10, n},
      {CompressionAlgorithm::Zlib, 10, n}, {CompressionAlgorithm::Ppm, 0, n},   {CompressionAlgorithm::Ppm, 10, n},
      {CompressionAlgorithm::Ppm, 255, n}, {static_cast<CompressionAlgorithm>(4), 1, n},
  };
  for (const Case& c : cases) {
    // The vector starts with contents, so the check below proves that a failed call empties it
    // rather than leaving old bytes behind.
    std::vector<uint8_t> out{1, 2, 3};
    EXPECT_FALSE(CompressBuffer(c.algorithm, static_cast<uint8_t>(c.mode), data.data(), c.size, out))
        << int(c.algorithm) << " " << c.mode << " " << c.size;
    EXPECT_TRUE(out.empty());
  }
  std::vector<uint8_t> out;
  int32_t size = 10;
  EXPECT_FALSE(DecompressBuffer(CompressionAlgorithm::None, data.data(), n, out, size));
  size = 10;
  EXPECT_FALSE(DecompressBuffer(CompressionAlgorithm::Zlib, data.data(), 0, out, size));
  size = 10;
  EXPECT_FALSE(DecompressBuffer(CompressionAlgorithm::Zlib, data.data(), n, out, size));  // not zlib data
  size = 10;
  EXPECT_FALSE(DecompressBuffer(CompressionAlgorithm::Bzip, data.data(), n, out, size));
}

TEST(DecompressBuffer, ExcessAndShortOutputGiveTheTrueCount) {
  auto data = Text(200000, 5);
  for (auto algorithm : {CompressionAlgorithm::Zlib, CompressionAlgorithm::Bzip}) {
    std::vector<uint8_t> packed;
    ASSERT_TRUE(CompressBuffer(algorithm, 6, data.data(), static_cast<int32_t>(data.size()), packed));
    // The expected size limits what is kept, not what is counted. With 1000 the output holds the
    // first 1000 bytes and size comes back as 200000; with 400000 the output holds all 200000
    // bytes and no padding.
    for (int32_t expected : {0, 1, 1000, 150000, 199999, 200001, 400000}) {
      std::vector<uint8_t> out;
      int32_t size = expected;
      bool ok = DecompressBuffer(algorithm, packed.data(), static_cast<int32_t>(packed.size()), out, size);
      EXPECT_TRUE(ok);
      EXPECT_EQ(size, 200000) << expected;
      size_t kept = std::min<size_t>(static_cast<size_t>(expected), data.size());
      ASSERT_EQ(out.size(), kept);
      EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
    }
    // A stream cut short is a failure, not a short count.
    std::vector<uint8_t> out;
    int32_t size = 200000;
    EXPECT_FALSE(DecompressBuffer(algorithm, packed.data(), static_cast<int32_t>(packed.size() / 2), out, size));
  }
  // PPM refuses output that would not fit its buffer.
  std::vector<uint8_t> packed;
  // Unlike the two above, PPM fails when the room is one byte short: 5000 bytes do not go into
  // 4999. Room for 6000 is enough, and size then returns the real 5000.
  ASSERT_TRUE(CompressBuffer(CompressionAlgorithm::Ppm, 1, data.data(), 5000, packed));
  std::vector<uint8_t> out;
  int32_t size = 4999;
  EXPECT_FALSE(DecompressBuffer(CompressionAlgorithm::Ppm, packed.data(), static_cast<int32_t>(packed.size()), out, size));
  size = 6000;
  EXPECT_TRUE(DecompressBuffer(CompressionAlgorithm::Ppm, packed.data(), static_cast<int32_t>(packed.size()), out, size));
  EXPECT_EQ(size, 5000);
}

}  // namespace compression_test
}  // namespace roz
