/*
 * Keeps block headers and their positions in two parallel vectors and finds the block that covers
 * a position. Both vectors are sized to the capacity that sizing_ returns, so only the first
 * sizing_.Count entries are live. FindBlock searches by halves, so blocks must be added in
 * ascending order of position.
 */
#include "engine/core/containers/block_headers.h"

#include <algorithm>

#include "engine/core/errors/exception.h"

namespace roz {

namespace {

constexpr int32_t kBadSizeCode = 10433;

}  // namespace

void TABSCompressedStreamBlockHeadersArray::SetSize(int64_t n) {
  if (n < 0) throw EABSException(kBadSizeCode, "Invalid array size = %d", {n});
  const int64_t old_count = sizing_.Count;
  const int64_t capacity = sizing_.SetSize(n);
  if (capacity == 0) {
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<TABSCompressedStreamBlockHeaderBytes>().swap(headers_);
    std::vector<int64_t>().swap(positions_);
    return;
  }
  headers_.resize(static_cast<size_t>(capacity));
  positions_.resize(static_cast<size_t>(capacity));
  // Entries given up and taken again later read as 0, as new ones do.
  if (n < old_count) {
    // The resize may already have cut entries off: going from 10 to 4 with capacity 8 leaves 4 to
    // 7 to reset.
    const int64_t end = std::min(old_count, capacity);
    std::fill(headers_.begin() + n, headers_.begin() + end, TABSCompressedStreamBlockHeaderBytes{});
    std::fill(positions_.begin() + n, positions_.begin() + end, 0);
  }
}

void TABSCompressedStreamBlockHeadersArray::AddBlock(const TABSCompressedStreamBlockHeaderBytes& header,
                                                     int64_t position) {
  SetSize(sizing_.Count + 1);
  headers_[static_cast<size_t>(sizing_.Count - 1)] = header;
  positions_[static_cast<size_t>(sizing_.Count - 1)] = position;
}

int32_t TABSCompressedStreamBlockHeadersArray::FindBlock(int64_t position) const {
  if (sizing_.Count == 0) return 0;
  const auto begin = positions_.begin();
  const auto end = begin + sizing_.Count;
  // First position greater than the one sought; the block before it holds it.
  const auto after = std::upper_bound(begin, end, position);
  // A position before the first block gives 0, as an empty array does. With positions 0, 100 and
  // 250, 249 gives block 1 and 300 gives block 2.
  if (after == begin) return 0;
  return static_cast<int32_t>(after - begin - 1);
}

}  // namespace roz
