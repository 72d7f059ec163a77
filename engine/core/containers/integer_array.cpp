/*
 * Implements a growable array of 32-bit integers whose vector is held at the full reserved
 * capacity, while the sizing object tracks how many values are in use. SetSize is the one path
 * that resizes the storage, and the constructor and Append both go through it. Delete only shifts
 * values and lowers the count.
 */
#include "engine/core/containers/integer_array.h"

#include <algorithm>

#include "engine/core/errors/exception.h"

namespace roz {

namespace {

constexpr int32_t kBadSizeCode = 10433;
constexpr int32_t kBadIndexCode = 10431;

}  // namespace

TABSIntegerArray::TABSIntegerArray(int32_t size, TABSArrayGrowth<int32_t> growth) : sizing_(growth) { SetSize(size); }

void TABSIntegerArray::SetSize(int32_t n) {
  if (n < 0) throw EABSException(kBadSizeCode, "Invalid array size = %d", {n});
  const int32_t old_count = sizing_.Count;
  const int32_t capacity = sizing_.SetSize(n);
  if (capacity == 0) {
    // Swapping with an empty vector frees the memory, which clear() is not bound to do.
    std::vector<int32_t>().swap(items_);
    return;
  }
  // vector::resize grows its storage geometrically, so appends stay O(1).
  items_.resize(static_cast<size_t>(capacity));
  // Places given up and taken again later read as 0, as new ones do.
  if (n < old_count) std::fill(items_.begin() + n, items_.begin() + std::min(old_count, capacity), 0);
}

void TABSIntegerArray::Append(int32_t value) {
  // The count rises first, so the new value's place is Count - 1.
  SetSize(sizing_.Count + 1);
  items_[static_cast<size_t>(sizing_.Count - 1)] = value;
}

void TABSIntegerArray::Delete(int32_t index) {
  if (index < 0 || index >= sizing_.Count) {
    throw EABSException(kBadIndexCode, "Invalid item index = %d, number of items = %d", {index, sizing_.Count});
  }
  const auto first = items_.begin() + index;
  // Deleting index 1 of 5, 6, 7 moves 7 down and leaves 5, 7.
  std::move(first + 1, items_.begin() + sizing_.Count, first);
  --sizing_.Count;
}

bool TABSIntegerArray::Contains(int32_t value) const {
  const auto items = Items();
  return std::find(items.begin(), items.end(), value) != items.end();
}

}  // namespace roz
