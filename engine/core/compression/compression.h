// Whole-buffer compression of BLOB blocks and internal data: the dispatch
// over the four algorithms and the algorithm names.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core/compression/ppm_coder.h"

namespace roz {

// Stored as one byte; values beyond Ppm may come from a damaged file.
enum class CompressionAlgorithm : uint8_t { None = 0, Zlib = 1, Bzip = 2, Ppm = 3 };

// "NONE", "ZLIB", "BZIP", "PPM" in any case; 0 for any other name.
uint8_t CompressionAlgorithmFromName(std::string_view name);

// Compresses source into out (replaced). Mode: zlib level 0-9, bzip2 block
// size 1-9, PPM mode 1-9. False, never an exception, for algorithm None, an
// empty source, a mode the compressor refuses or any compressor failure.
bool CompressBuffer(CompressionAlgorithm algorithm, uint8_t mode, const void* source, int32_t source_size,
                    std::vector<uint8_t>& out);

// Decompresses source; out_size comes in as the expected size and goes out
// as the true number of bytes the data decodes to. out holds at most the
// expected size: bytes beyond it are only counted (zlib, bzip2), and PPM
// fails when its output would not fit. False, never an exception, on any
// failure or an out_size of 0 or below.
bool DecompressBuffer(CompressionAlgorithm algorithm, const void* source, int32_t source_size,
                      std::vector<uint8_t>& out, int32_t& out_size);

// Model order and memory of a PPM mode; false outside 1-9.
bool PpmParametersOfMode(uint8_t mode, PpmParameters& parameters);

}  // namespace roz
