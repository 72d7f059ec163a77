// The PPM coder: whole-buffer compression by prediction by partial
// matching (information inheritance, secondary escape estimation) over a
// carry-less 32-bit range coder. Each call builds its model from nothing in
// memory of its own, so calls are independent and may run on any number of
// threads at once.
//
// Stream format:
//   bytes 0..3  u32 little-endian header:
//                 bits 0..3   model order - 1
//                 bits 4..11  model memory in megabytes - 1
//                 bits 12..15 6 (the variant)
//                 bits 16..31 0
//   bytes 4..   range-coder output: the input symbols, then the end mark (an
//               escape out of every context, the root included), then four
//               flush bytes. There is no length field.
//
// Every rule of the model (unit sizes, classes, tables, tie-breaks) shapes
// the stored bytes: the decoder can only follow the encoder step for step.
#pragma once

#include <cstdint>
#include <vector>

namespace roz {

struct PpmParameters {
  int32_t order;      // 2..16
  int32_t memory_mb;  // 1..100
};

// Figures of one call, for tests.
struct PpmStatistics {
  int32_t restarts = 0;  // model restarts after the model memory ran out
};

// Codes source into destination (replaced; grows as needed) and returns
// its length, header included; 0 when the parameters are out of range or
// the model memory cannot be had.
int32_t PpmCompress(const void* source, int32_t source_size, std::vector<uint8_t>& destination,
                    PpmParameters parameters, PpmStatistics* statistics = nullptr);

// Decodes source into destination, which holds capacity bytes, and returns
// the bytes written. 0 for a header of another variant (the destination is
// untouched), an order below 2 or more than 100 MB of model memory, memory
// that cannot be had, or a stream that decodes past the capacity. Input
// bytes past source_size read as all ones.
int32_t PpmDecompress(const void* source, int32_t source_size, void* destination, int32_t capacity,
                      PpmStatistics* statistics = nullptr);
// The same into a vector that grows with the output, up to capacity bytes,
// so a damaged stream's claim costs no memory it does not decode.
int32_t PpmDecompress(const void* source, int32_t source_size, std::vector<uint8_t>& destination, int32_t capacity,
                      PpmStatistics* statistics = nullptr);

}  // namespace roz
