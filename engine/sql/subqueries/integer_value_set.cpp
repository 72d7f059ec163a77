#include "engine/sql/subqueries/integer_value_set.h"

#include <utility>

namespace roz {

namespace {

// Bits are taken where their words number at most this many per value,
// plus a few for small sets: no more room than the sorted values take
// (one word each) twice over.
constexpr uint64_t kWordsPerValue = 2;
constexpr uint64_t kSpareWords = 16;

}  // namespace

TABSIntegerValueSet::TABSIntegerValueSet(std::vector<int64_t> values) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  count_ = values.size();
  if (values.empty()) return;
  low_ = values.front();
  // The span as an unsigned count of numbers; the whole range of 64 bits
  // wraps to 0 and is not held as bits.
  const uint64_t span = static_cast<uint64_t>(values.back()) - static_cast<uint64_t>(low_) + 1;
  const uint64_t words = span / 64 + 1;
  if (span != 0 && words <= kWordsPerValue * count_ + kSpareWords) {
    span_ = span;
    bits_.assign(static_cast<size_t>(words), 0);
    for (const int64_t value : values) {
      const uint64_t offset = static_cast<uint64_t>(value) - static_cast<uint64_t>(low_);
      bits_[offset >> 6] |= uint64_t{1} << (offset & 63);
    }
    return;
  }
  sorted_ = std::move(values);
}

}  // namespace roz
