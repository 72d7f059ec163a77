/*
 * Compresses and decompresses whole buffers with zlib, bzip2 or PPM behind two entry points that
 * turn a failure, including an exception, into a false result and an empty output. For
 * decompression out_size carries the expected size in and the produced size out. The zlib and
 * bzip2 decoders keep at most the expected bytes and only count the rest, so a caller can compare
 * the sizes to detect a mismatch.
 */
#include "engine/core/compression/compression.h"

#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <string>

#include "platform/text/case_mapping.h"

namespace roz {
namespace {

// Both tables are indexed by mode, and PpmParametersOfMode refuses mode 0 before entry 0 is used.
// Mode 6 gives order 8 and 25 MB.
constexpr int32_t kOrders[10] = {0, 2, 3, 4, 5, 7, 8, 10, 13, 16};
constexpr int32_t kMemoriesMb[10] = {0, 2, 3, 7, 16, 22, 25, 40, 100, 100};

// Bytes past the expected size are decoded here only to be counted.
constexpr size_t kScratchSize = 65536;

// A plain cast of a larger total could turn negative and be taken for a failure by the out_size >
// 0 tests.
int32_t SaturatingTotal(uint64_t total) { return total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total); }

bool CompressZlib(uint8_t level, const void* source, int32_t size, std::vector<uint8_t>& out) {
  // The bound covers the worst case for this input size, so compress2 does not run out of room; it
  // then sets length to the bytes really used.
  uLongf length = compressBound(static_cast<uLong>(size));
  out.resize(length);
  if (compress2(out.data(), &length, static_cast<const Bytef*>(source), static_cast<uLong>(size), level) != Z_OK) {
    return false;
  }
  out.resize(length);
  return true;
}

bool CompressBzip(uint8_t block_size, const void* source, int32_t size, std::vector<uint8_t>& out) {
  // Leaves room for input that grows when compressed: 100,000 bytes get a buffer of 101,600.
  auto length = static_cast<unsigned>(size + size / 100 + 600);
  out.resize(length);
  int rc = BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &length,
                                    const_cast<char*>(static_cast<const char*>(source)), static_cast<unsigned>(size),
                                    block_size, 0, 0);
  // A block_size outside 1 to 9 is refused by bzip2 and ends here, so mode 0 fails for this
  // algorithm though zlib accepts it.
  if (rc != BZ_OK) return false;
  out.resize(length);
  return true;
}

bool CompressPpm(uint8_t mode, const void* source, int32_t size, std::vector<uint8_t>& out) {
  PpmParameters parameters{};
  if (!PpmParametersOfMode(mode, parameters)) return false;
  return PpmCompress(source, size, out, parameters) > 0;
}

// The direct part of a decoder's output: it starts small and doubles up to
// the expected size as bytes arrive, so a damaged header's claim is never
// allocated up front.
class OutputWindow {
 public:
  OutputWindow(std::vector<uint8_t>& out, int32_t expected) : out_(out), expected_(static_cast<uint64_t>(expected)) {
    // An expected size of 0 leaves no room at all, and the decoders then go straight to scratch.
    out_.resize(static_cast<size_t>(std::min<uint64_t>(expected_, kScratchSize)));
  }
  uint8_t* Data() { return out_.data(); }
  unsigned Room(uint64_t used = 0) const { return static_cast<unsigned>(out_.size() - used); }
  // Makes room after `used` bytes; false when the expected size is reached.
  bool Grow(uint64_t used) {
    if (used >= expected_) return false;
    // For 200,000 expected bytes the size goes from 65,536 to 131,072 and then to 200,000.
    out_.resize(static_cast<size_t>(std::min<uint64_t>(expected_, std::max<uint64_t>(2 * out_.size(), kScratchSize))));
    return true;
  }

 private:
  std::vector<uint8_t>& out_;
  uint64_t expected_;
};

// The library decoders write into out, then into scratch, which only
// counts the excess.
bool DecompressZlib(const void* source, int32_t size, int32_t expected, std::vector<uint8_t>& out, int32_t& out_size) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  // Releases the inflate state on every way out, including the early returns and an exception from
  // a resize.
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end{&z};
  z.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(source));
  z.avail_in = static_cast<uInt>(size);
  OutputWindow window(out, expected);
  z.next_out = window.Data();
  z.avail_out = window.Room();
  std::array<Bytef, kScratchSize> scratch;
  for (;;) {
    if (z.avail_out == 0) {
      // Grow may move the vector's storage, so next_out is fetched again at the offset already
      // written. Once the expected size is full, output overwrites scratch: 1,200 bytes against
      // 1,000 expected leave 1,000 in out and an out_size of 1,200.
      if (window.Grow(z.total_out)) {
        z.next_out = window.Data() + z.total_out;
        z.avail_out = window.Room(z.total_out);
      } else {
        z.next_out = scratch.data();
        z.avail_out = static_cast<uInt>(scratch.size());
      }
    }
    // Z_BUF_ERROR is tolerated below, so a truncated input would loop forever without these counts
    // to show that a call made no progress.
    uInt before_in = z.avail_in;
    uInt before_out = z.avail_out;
    int rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
    if (z.avail_in == before_in && z.avail_out == before_out) return false;  // the input ends early
  }
  // The window grows ahead of the data, so the unused tail is cut off here.
  out.resize(std::min<uint64_t>(z.total_out, static_cast<uint64_t>(expected)));
  out_size = SaturatingTotal(z.total_out);
  return out_size > 0;
}

bool DecompressBzip(const void* source, int32_t size, int32_t expected, std::vector<uint8_t>& out, int32_t& out_size) {
  bz_stream z{};
  if (BZ2_bzDecompressInit(&z, 0, 0) != BZ_OK) return false;
  struct End {
    bz_stream* z;
    ~End() { BZ2_bzDecompressEnd(z); }
  } end{&z};
  z.next_in = const_cast<char*>(static_cast<const char*>(source));
  z.avail_in = static_cast<unsigned>(size);
  OutputWindow window(out, expected);
  z.next_out = reinterpret_cast<char*>(window.Data());
  z.avail_out = window.Room();
  std::array<char, kScratchSize> scratch;
  for (;;) {
    if (z.avail_out == 0) {
      // bzip2 keeps its total in two 32-bit halves; the high one is widened before the shift so
      // that its bits are not lost.
      uint64_t so_far = (static_cast<uint64_t>(z.total_out_hi32) << 32) | z.total_out_lo32;
      if (window.Grow(so_far)) {
        z.next_out = reinterpret_cast<char*>(window.Data() + so_far);
        z.avail_out = window.Room(so_far);
      } else {
        z.next_out = scratch.data();
        z.avail_out = static_cast<unsigned>(scratch.size());
      }
    }
    unsigned before_in = z.avail_in;
    unsigned before_out = z.avail_out;
    int rc = BZ2_bzDecompress(&z);
    if (rc == BZ_STREAM_END) break;
    // bzip2 also returns BZ_OK when it lacks input, so a truncated stream passes this test and is
    // caught by the progress check.
    if (rc != BZ_OK) return false;
    if (z.avail_in == before_in && z.avail_out == before_out) return false;  // the input ends early
  }
  uint64_t total = (static_cast<uint64_t>(z.total_out_hi32) << 32) | z.total_out_lo32;
  out.resize(std::min<uint64_t>(total, static_cast<uint64_t>(expected)));
  out_size = SaturatingTotal(total);
  return out_size > 0;
}

}  // namespace

bool PpmParametersOfMode(uint8_t mode, PpmParameters& parameters) {
  if (mode < 1 || mode > 9) return false;
  parameters = {kOrders[mode], kMemoriesMb[mode]};
  return true;
}

uint8_t CompressionAlgorithmFromName(std::string_view name) {
  const std::string upper = platform::UpperCase(name);
  if (upper == "NONE") return 0;
  if (upper == "ZLIB") return 1;
  if (upper == "BZIP") return 2;
  if (upper == "PPM") return 3;
  // An unknown name gives the same 0 as NONE, so callers cannot tell the two apart.
  return 0;
}

bool CompressBuffer(CompressionAlgorithm algorithm, uint8_t mode, const void* source, int32_t source_size,
                    std::vector<uint8_t>& out) {
  out.clear();
  // None counts as a failure here; the BLOB stream handles raw data itself and does not call this
  // for it.
  if (algorithm == CompressionAlgorithm::None || source_size <= 0 || source == nullptr) return false;
  try {
    bool ok = false;
    switch (algorithm) {
      case CompressionAlgorithm::Zlib: ok = CompressZlib(mode, source, source_size, out); break;
      case CompressionAlgorithm::Bzip: ok = CompressBzip(mode, source, source_size, out); break;
      case CompressionAlgorithm::Ppm: ok = CompressPpm(mode, source, source_size, out); break;
      default: break;
    }
    if (ok && !out.empty()) return true;
  } catch (...) {
    // A compressor failure is reported by the result.
  }
  out.clear();
  return false;
}

bool DecompressBuffer(CompressionAlgorithm algorithm, const void* source, int32_t source_size,
                      std::vector<uint8_t>& out, int32_t& out_size) {
  // The expected size must be taken before out_size is cleared; a negative one is treated as 0.
  const int32_t expected = std::max(out_size, 0);
  out_size = 0;
  out.clear();
  if (algorithm == CompressionAlgorithm::None || source_size <= 0 || source == nullptr) return false;
  try {
    bool ok = false;
    switch (algorithm) {
      case CompressionAlgorithm::Zlib: ok = DecompressZlib(source, source_size, expected, out, out_size); break;
      case CompressionAlgorithm::Bzip: ok = DecompressBzip(source, source_size, expected, out, out_size); break;
      case CompressionAlgorithm::Ppm:
        out_size = PpmDecompress(source, source_size, out, expected);
        ok = out_size > 0;
        break;
      default: break;
    }
    if (ok) return true;
  } catch (...) {
    // A decompressor failure is reported by the result.
  }
  out.clear();
  return false;
}

}  // namespace roz
