// TABSKeyPath: positions in an index's tree.
#include "engine/storage/table/index_key_path.h"

#include "engine/core/errors/exception.h"

namespace roz {

namespace {

// Holds a tree path as a fixed array in which Depth counts the filled levels and Level marks the
// current one. Push and Pop move both together, while LevelDown and LevelUp move Level alone. The
// path can also be ordered against another, turned into a fraction for a rough place in the index,
// or packed into one integer and unpacked again.
constexpr int32_t kTooDeepCode = 20302;
constexpr int32_t kDepthMismatchCode = 20051;
constexpr int32_t kPageMismatchCode = 20052;
constexpr int32_t kPositionOutOfRangeCode = 20308;

}  // namespace

// Copies only the filled levels, since those from Depth on are unset and must not be read.
void TABSKeyPath::Assign(const TABSKeyPath& other) {
  if (this == &other) return;
  Depth = other.Depth;
  Level = other.Level;
  for (int32_t i = 0; i < Depth; ++i) Levels[static_cast<size_t>(i)] = other.Levels[static_cast<size_t>(i)];
}

// Level ends up one past the level just written, so CurrentPageNo gives -1 until LevelUp steps
// back onto it.
void TABSKeyPath::Push(int32_t page_no, int32_t entry_index, int32_t entry_count) {
  if (Level < 0 || Level >= kMaxLevels) {
    throw EABSException(kTooDeepCode, "Index error: tree is deeper than %d levels", {kMaxLevels});
  }
  Levels[static_cast<size_t>(Level)] = {page_no, entry_index, entry_count};
  ++Level;
  ++Depth;
}

void TABSKeyPath::Pop() {
  --Level;
  --Depth;
}

int32_t TABSKeyPath::CurrentPageNo() const {
  if (Level < 0 || Level >= Depth) return -1;
  return Levels[static_cast<size_t>(Level)].PageNo;
}

bool TABSKeyPath::ContainsPage(int32_t page_no) const {
  for (int32_t i = 0; i < Depth; ++i) {
    if (Levels[static_cast<size_t>(i)].PageNo == page_no) return true;
  }
  return false;
}

// Entry indexes compare only within the same page, so at each level the page is checked first. The
// first differing entry decides: entries 1, 3 come before 1, 5.
int TABSKeyPath::Compare(const TABSKeyPath& other) const {
  if (Depth != other.Depth) throw EABSException(kDepthMismatchCode, "Invalid index key path");
  for (int32_t i = 0; i < Depth; ++i) {
    const TABSKeyPathLevel& mine = Levels[static_cast<size_t>(i)];
    const TABSKeyPathLevel& theirs = other.Levels[static_cast<size_t>(i)];
    if (mine.PageNo != theirs.PageNo) throw EABSException(kPageMismatchCode, "Invalid index key path");
    if (mine.EntryIndex != theirs.EntryIndex) return mine.EntryIndex < theirs.EntryIndex ? -1 : 1;
  }
  return 0;
}

// Works from leaf to root, with m as the number of entries one step at that level spans. Entry 1
// of 4 in the root and 2 of 5 in the leaf give (2 + 1 * 5) / 20 = 0.35. An empty path gives 0.
double TABSKeyPath::RelativePosition() const {
  double s = 0;
  double m = 1;
  for (int32_t i = Depth - 1; i >= 0; --i) {
    const TABSKeyPathLevel& level = Levels[static_cast<size_t>(i)];
    s += static_cast<double>(level.EntryIndex) * m;
    m *= static_cast<double>(level.EntryCount > 0 ? level.EntryCount : 1);
  }
  return s / m;
}

// Each digit is the entry index plus 1, so entry 0 still leaves a digit and the depth can be
// recovered. With fan-out 4 the base is 5, and entries 2, 0 become 3 * 5 + 1 = 16.
int64_t TABSKeyPath::EncodePosition(int32_t fan_out) const {
  const int64_t base = static_cast<int64_t>(fan_out) + 1;
  int64_t result = 0;
  for (int32_t i = 0; i < Depth; ++i) {
    // Horner's rule: the root's digit ends up the most significant.
    if (__builtin_mul_overflow(result, base, &result) ||
        __builtin_add_overflow(result, static_cast<int64_t>(Levels[static_cast<size_t>(i)].EntryIndex) + 1, &result)) {
      throw EABSException(kPositionOutOfRangeCode, "Index position is out of range");
    }
  }
  return result;
}

// The digit count restores the depth: 16 in base 5 has two digits, giving entries 2 and 0. Pages
// and entry counts are not in the number, so they come back as -1 and 0, and such a path cannot be
// compared with a walked one.
void TABSKeyPath::DecodePosition(int64_t number, int32_t fan_out) {
  Clear();
  if (number <= 0 || fan_out < 1) return;
  const int64_t base = static_cast<int64_t>(fan_out) + 1;
  int32_t digits = 0;
  for (int64_t n = number; n > 0; n /= base) ++digits;
  if (digits > kMaxLevels) throw EABSException(kPositionOutOfRangeCode, "Index position is out of range");
  Depth = digits;
  Level = digits;
  int64_t n = number;
  for (int32_t i = digits - 1; i >= 0; --i) {
    Levels[static_cast<size_t>(i)] = {-1, static_cast<int32_t>(n % base) - 1, 0};
    n /= base;
  }
}

}  // namespace roz
