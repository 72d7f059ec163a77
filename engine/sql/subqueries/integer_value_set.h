// TABSIntegerValueSet: a fixed set of whole numbers, asked once per
// enclosing row whether it holds one (an existence test's equality values).
//
// Values that lie close together (their span at most a few words of bits
// per value) are held as one bit per number of the span, so that a lookup
// is a subtraction, a shift and a mask; others are kept sorted and found by
// a binary search.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace roz {

class TABSIntegerValueSet {
 public:
  // Duplicates are held once.
  explicit TABSIntegerValueSet(std::vector<int64_t> values);

  bool Contains(int64_t value) const noexcept {
    if (!bits_.empty()) {
      // A value below the lowest wraps round to an offset past the span.
      const uint64_t offset = static_cast<uint64_t>(value) - static_cast<uint64_t>(low_);
      return offset < span_ && ((bits_[offset >> 6] >> (offset & 63)) & 1U) != 0;
    }
    return std::binary_search(sorted_.begin(), sorted_.end(), value);
  }
  size_t Count() const noexcept { return count_; }
  // Whether the values are held as bits (tests).
  bool HeldAsBits() const noexcept { return !bits_.empty(); }

 private:
  size_t count_ = 0;
  int64_t low_ = 0;
  uint64_t span_ = 0;
  std::vector<uint64_t> bits_;
  std::vector<int64_t> sorted_;
};

}  // namespace roz
