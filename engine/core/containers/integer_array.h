// TABSIntegerArray: the growable array of 32-bit integers the engine keeps
// page numbers, record numbers and session page sets in.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/core/memory/array_sizing.h"

namespace roz {

inline constexpr TABSArrayGrowth<int32_t> kDefaultIntegerArrayGrowth{.Delta = 10, .MaxDelta = 100};

class TABSIntegerArray {
 public:
  explicit TABSIntegerArray(int32_t size = 0, TABSArrayGrowth<int32_t> growth = kDefaultIntegerArrayGrowth);

  // A negative size raises 10433.
  void SetSize(int32_t n);
  void Append(int32_t value);
  // Moves the values after index one place down; keeps the storage. An index
  // outside 0 .. Count - 1 raises 10431.
  void Delete(int32_t index);
  bool Contains(int32_t value) const;

  // The Count values in use.
  std::span<int32_t> Items() { return {items_.data(), static_cast<size_t>(sizing_.Count)}; }
  std::span<const int32_t> Items() const { return {items_.data(), static_cast<size_t>(sizing_.Count)}; }
  int32_t& operator[](int32_t index) { return items_[static_cast<size_t>(index)]; }
  int32_t operator[](int32_t index) const { return items_[static_cast<size_t>(index)]; }

  int32_t Count() const { return sizing_.Count; }
  int32_t Capacity() const { return sizing_.Capacity; }
  int32_t GrowDelta() const { return sizing_.GrowDelta; }
  int32_t ShrinkDelta() const { return sizing_.ShrinkDelta; }
  int32_t MaxDelta() const { return sizing_.MaxDelta; }

 private:
  TABSArraySizing<int32_t> sizing_;
  std::vector<int32_t> items_;  // Capacity() long
};

}  // namespace roz
