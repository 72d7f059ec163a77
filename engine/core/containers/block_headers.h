// TABSCompressedStreamBlockHeadersArray: the block list of one compressed
// BLOB, a 20-byte block header and the Int64 position of that header in
// the base stream per block. The headers are kept as the stored bytes; the
// compressed BLOB stream reads their fields.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/core/memory/array_sizing.h"

namespace roz {

using TABSCompressedStreamBlockHeaderBytes = std::array<uint8_t, 20>;

inline constexpr TABSArrayGrowth<int64_t> kBlockHeadersGrowth{.Delta = 10, .MaxDelta = 10000};

class TABSCompressedStreamBlockHeadersArray {
 public:
  TABSCompressedStreamBlockHeadersArray() = default;

  // New entries are zero until written. A negative count raises 10433.
  void SetSize(int64_t n);
  void AddBlock(const TABSCompressedStreamBlockHeaderBytes& header, int64_t position);
  // The index of the last block whose position is at most `position`; 0 when
  // there are no blocks or it lies before the first. Positions must increase
  // along the array.
  int32_t FindBlock(int64_t position) const;

  TABSCompressedStreamBlockHeaderBytes& Header(int64_t i) { return headers_[static_cast<size_t>(i)]; }
  const TABSCompressedStreamBlockHeaderBytes& Header(int64_t i) const { return headers_[static_cast<size_t>(i)]; }
  int64_t& Position(int64_t i) { return positions_[static_cast<size_t>(i)]; }
  int64_t Position(int64_t i) const { return positions_[static_cast<size_t>(i)]; }

  int64_t Count() const { return sizing_.Count; }
  int64_t Capacity() const { return sizing_.Capacity; }

 private:
  TABSArraySizing<int64_t> sizing_{kBlockHeadersGrowth};
  std::vector<TABSCompressedStreamBlockHeaderBytes> headers_;  // Capacity() long
  std::vector<int64_t> positions_;                             // Capacity() long
};

}  // namespace roz
