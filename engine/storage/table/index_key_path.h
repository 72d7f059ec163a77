// TABSKeyPath: a position in an index, as the chain of pages and entries
// from the root of its tree down to a leaf. The index interface
// (index_manager.h), the record bitmap and the table search speak in key
// paths; the B-tree record index (btree/) makes and walks them.
//
// Each level names a page, the entry taken there and the page's entry count
// at the time of the step. Paths also serve as numbers: EncodePosition
// writes the entry indexes as the digits of a base (fan-out + 1) number,
// which keeps index order, and DecodePosition reads them back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/core/cursor/key_path_base.h"

namespace roz {

// No member initialisers: a path leaves its unused levels unset, which a
// search state of two paths would otherwise fill on every lookup.
struct TABSKeyPathLevel {
  int32_t PageNo;
  int32_t EntryIndex;
  int32_t EntryCount;
};

class TABSKeyPath : public TABSKeyPathBase {
 public:
  static constexpr int32_t kMaxLevels = 32;

  TABSKeyPath() = default;
  TABSKeyPath(const TABSKeyPath& other) : TABSKeyPathBase() { Assign(other); }
  TABSKeyPath& operator=(const TABSKeyPath& other) {
    Assign(other);
    return *this;
  }

  void Clear() {
    Depth = 0;
    Level = 0;
  }
  void Assign(const TABSKeyPath& other);
  // Raises beyond kMaxLevels: such a tree cannot be described.
  void Push(int32_t page_no, int32_t entry_index, int32_t entry_count);
  void Pop();
  void LevelDown() { ++Level; }
  void LevelUp() { --Level; }
  // -1 outside the levels set.
  int32_t CurrentPageNo() const;
  bool ContainsPage(int32_t page_no) const;
  // Position order of two paths of one tree: -1, 0 or 1.
  int Compare(const TABSKeyPath& other) const;
  // How far into the tree the path points, in [0, 1).
  double RelativePosition() const;
  int64_t EncodePosition(int32_t fan_out) const;
  // A number <= 0 gives a cleared path, which callers take as no position.
  void DecodePosition(int64_t number, int32_t fan_out);

  TABSKeyPathLevel& Leaf() { return Levels[static_cast<size_t>(Depth - 1)]; }
  const TABSKeyPathLevel& Leaf() const { return Levels[static_cast<size_t>(Depth - 1)]; }

  // Only the levels below Depth are set.
  std::array<TABSKeyPathLevel, kMaxLevels> Levels;
  int32_t Depth = 0;
  int32_t Level = 0;
};

}  // namespace roz
