// The record bitmap of a filtered cursor.
#include "engine/storage/table/record_bitmap.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/core/errors/nil_pointer.h"
#include "engine/storage/table/index_key_path.h"
#include "engine/storage/table/index_manager.h"
#include "engine/storage/table/table_data.h"

namespace roz {

namespace {

constexpr int32_t kNoTableDataCode = 10425;
constexpr int32_t kNoIndexManagerCode = 10380;
constexpr int32_t kBitmapPositionOutOfRangeCode = 20309;

// INT32_MAX itself is refused, so that a position plus one still fits as a bit count: 2147483646
// is the highest accepted and needs 2147483647 bits. Negative positions pass through.
int32_t CheckedPosition(int64_t position) {
  // The bit array counts in 32 bits; a wider position must not wrap.
  if (position >= INT32_MAX) {
    throw EABSException(kBitmapPositionOutOfRangeCode, "Record bitmap position out of range: %s",
                        {std::to_string(position)});
  }
  return static_cast<int32_t>(position);
}

}  // namespace

TABSRecordBitmap::TABSRecordBitmap(TABSTableData* table_data) : TableData(NotNil(table_data, kNoTableDataCode)) {}

void TABSRecordBitmap::Reset() {
  ClearBits();
  // A reset comes with new restrictions or new values in them: no step
  // goes on, but a search from an end may still take the prepared
  // conditions, which it checks against the restrictions first.
  Kept.DropSteps();
}

// Empties both forms the bitmap can take, the bits and the short list, and returns base_ to 0 so
// that the next position set chooses a new one.
void TABSRecordBitmap::ClearBits() {
  Active = false;
  Bits.Clear();
  base_ = 0;
  listed_.clear();
}

void TABSRecordBitmap::SetSize(int64_t n) {
  SpillListed();
  Bits.SetSize(CheckedPosition(n));
  base_ = 0;
}

// Turns the short list kept by IncludeRecords into bits, for the methods that work on bits alone.
// As the lowest position comes first and fixes base_, the later ones need no Rebase.
void TABSRecordBitmap::SpillListed() {
  if (listed_.empty()) return;
  std::vector<int64_t> listed;
  listed.swap(listed_);
  // Rising: the bits grow from the lowest, a step at a time.
  for (const int64_t position : listed) SetPosition(position, true);
}

// A position below base_ becomes -1, just before bit 0, so it keeps its order against the stored
// bits. With base_ 640, position 600 gives -40 and is raised to -1.
int32_t TABSRecordBitmap::Relative(int64_t position) const {
  return static_cast<int32_t>(std::clamp<int64_t>(position - base_, -1, INT32_MAX - 1));
}

// A position below the first bit: the bits move up, with room below for as
// many again, so that a walk downward moves them a logarithmic number of
// times.
void TABSRecordBitmap::Rebase(int64_t position) {
  // With base_ 1280, 100 bits and position 1200, the new base is the lower of 1200 and 1180,
  // rounded down to 1152. The shift is then 128 and the array takes 228 bits; old bit 5 becomes
  // bit 133, and both stand for position 1285.
  const int64_t span = Bits.BitCount();
  int64_t base = std::min<int64_t>(position, base_ - std::max<int64_t>(span, 64));
  // Rounding down to a multiple of 64 keeps the base at or below the position asked for, and
  // SetPosition has already turned negative positions away.
  base = std::max<int64_t>(base, 0) & ~int64_t{63};
  const int64_t shift = base_ - base;
  TABSBitsArray moved;
  moved.SetSize(CheckedPosition(span + shift));
  int32_t at = 0;
  // Goes from set bit to set bit, each one found being the start of the next search, so clear bits
  // need no copying.
  for (bool found = Bits.FindNextSet(TBitSearch::First, 0, at); found;
       found = Bits.FindNextSet(TBitSearch::Next, at, at)) {
    moved.SetBit(static_cast<int32_t>(at + shift), true);
  }
  // Bits and base_ change together and only after the new array is complete; an exception above
  // leaves the old pair in agreement.
  Bits = std::move(moved);
  base_ = base;
}

void TABSRecordBitmap::SetAll() {
  // A list left behind would hide the bits set here, since FindNextRecord looks at listed_ first.
  SpillListed();
  Bits.SetAll();
}

bool TABSRecordBitmap::IsOutdated() const { return Stamp != static_cast<int64_t>(TableData.ChangeCount()); }

// Clearing never grows the array, because a position outside it already counts as clear. The first
// position set chooses the base: 1000 gives base_ 960, bit 40 and a size of 41.
void TABSRecordBitmap::SetPosition(int64_t position, bool value) {
  if (position < 0) return;
  // Called only for its exception, before anything is changed.
  CheckedPosition(position);
  if (Bits.BitCount() == 0) {
    if (!value) return;
    base_ = position & ~int64_t{63};
  } else if (position < base_) {
    if (!value) return;
    Rebase(position);
  }
  const auto p = static_cast<int32_t>(position - base_);
  if (p >= Bits.BitCount()) {
    if (!value) return;
    Bits.SetSize(p + 1);
  }
  Bits.SetBit(p, value);
}

int32_t TABSRecordBitmap::FanOut(int32_t index_id) {
  return NotNil(TableData.IndexManager.get(), kNoIndexManagerCode).GetIndex(index_id).GetFanOut();
}

// The number depends on the index's fan-out, so a position can be decoded only with the fan-out it
// was encoded with.
int64_t TABSRecordBitmap::PositionOf(int32_t index_id, const TABSKeyPath& path) {
  return path.EncodePosition(FanOut(index_id));
}

void TABSRecordBitmap::IncludeRecord(RecordID record_id) {
  // The bits then number places in an index, which a record ID alone does not give. The bitmap is
  // emptied and made inactive, as it cannot be brought up to date here.
  if (IndexPositions) {
    ClearBits();
    return;
  }
  SpillListed();
  SetPosition(TableData.RecordIDToPosition(record_id), true);
}

void TABSRecordBitmap::IncludeRecords(std::span<const RecordID> records) {
  if (records.empty()) return;
  if (IndexPositions) {
    ClearBits();
    return;
  }
  constexpr size_t kListedAtMost = 16;
  // A few records going into an empty bitmap are kept as a sorted list, which saves building a bit
  // array that could span far more positions than there are records.
  if (records.size() <= kListedAtMost && listed_.empty() && Bits.BitCount() == 0) {
    try {
      for (const RecordID& record_id : records) {
        const int64_t position = TableData.RecordIDToPosition(record_id);
        // As the bits would: no position below 0, none they cannot number.
        if (position >= 0) listed_.push_back(CheckedPosition(position));
      }
    } catch (...) {
      // A list cut short is neither complete nor sorted, and a later search would take it for the
      // whole result.
      listed_.clear();
      throw;
    }
    // The binary searches in FindNextListed need rising order, and a repeated record must count
    // once: 9, 4, 9 becomes 4, 9.
    std::sort(listed_.begin(), listed_.end());
    listed_.erase(std::unique(listed_.begin(), listed_.end()), listed_.end());
    return;
  }
  SpillListed();
  // The two ends first, so that the bits grow at most twice.
  int64_t lowest = INT64_MAX;
  int64_t highest = INT64_MIN;
  for (const RecordID& record_id : records) {
    const int64_t position = TableData.RecordIDToPosition(record_id);
    lowest = std::min(lowest, position);
    highest = std::max(highest, position);
  }
  SetPosition(lowest, true);
  if (highest == lowest) return;
  SetPosition(highest, true);
  // Sets the two ends a second time, which changes nothing.
  for (const RecordID& record_id : records) SetPosition(TableData.RecordIDToPosition(record_id), true);
}

void TABSRecordBitmap::ExcludeRecord(RecordID record_id) {
  if (IndexPositions) {
    ClearBits();
    return;
  }
  SpillListed();
  SetPosition(TableData.RecordIDToPosition(record_id), false);
}

// Does not look at IndexPositions, so the caller must know that the bits number places in this
// same index.
void TABSRecordBitmap::IncludeIndexPosition(int32_t index_id, const TABSKeyPath& path) {
  SpillListed();
  SetPosition(PositionOf(index_id, path), true);
}

void TABSRecordBitmap::ExcludeIndexPosition(int32_t index_id, const TABSKeyPath& path) {
  SpillListed();
  SetPosition(PositionOf(index_id, path), false);
}

bool TABSRecordBitmap::IsIndexPositionSet(int32_t index_id, const TABSKeyPath& path) {
  SpillListed();
  const int64_t p = PositionOf(index_id, path) - base_;
  // Tested in 64 bits before the cast below, so a distant position cannot wrap into the array.
  if (p < 0 || p >= Bits.BitCount()) return false;
  return Bits.GetBit(static_cast<int32_t>(p));
}

int64_t TABSRecordBitmap::RecNoOfPosition(int64_t position) const {
  // Below the first bit no bit is set: the number before the first one.
  if (position < 0 || position - base_ >= Bits.BitCount()) return -1;
  if (position < base_) return 0;
  // Set bits are numbered from 0 and records from 1. With base_ 64 and positions 66 and 70 set,
  // position 70 is bit 6, the set bit numbered 1, and so record 2.
  return static_cast<int64_t>(Bits.PositionToSetBitNumber(static_cast<int32_t>(position - base_))) + 1;
}

int64_t TABSRecordBitmap::RecNoOfRecordID(RecordID record_id) {
  SpillListed();
  return RecNoOfPosition(TableData.RecordIDToPosition(record_id));
}

int64_t TABSRecordBitmap::RecNoOfIndexPosition(int32_t index_id, const TABSKeyPath& path) {
  SpillListed();
  return RecNoOfPosition(PositionOf(index_id, path));
}

// The reverse of RecNoOfRecordID: record 1 is the set bit numbered 0, and base_ is added to get
// back from the bit to the table's position.
void TABSRecordBitmap::RecordIDOfRecNo(RecordID& record_id, int64_t rec_no) {
  SpillListed();
  const int32_t p = Bits.SetBitNumberToPosition(CheckedPosition(rec_no - 1));
  TableData.PositionToRecordID(record_id, CheckedPosition(p + base_));
}

void TABSRecordBitmap::KeyPathOfRecNo(int32_t index_id, TABSKeyPath& path, int64_t rec_no) {
  SpillListed();
  const int32_t p = Bits.SetBitNumberToPosition(CheckedPosition(rec_no - 1));
  path.DecodePosition(CheckedPosition(p + base_), FanOut(index_id));
}

// Needs a list that is not empty, as Last steps back from its end; FindNextRecord sees to that.
// The current record need not be listed: with 4, 9, 15 and current position 10, Next gives 15 and
// Prior gives 9.
bool TABSRecordBitmap::FindNextListed(TBitSearch search, RecordID& record_id, RecordID current) {
  auto at = listed_.end();
  switch (search) {
    case TBitSearch::First: at = listed_.begin(); break;
    case TBitSearch::Last: at = std::prev(listed_.end()); break;
    case TBitSearch::Next:
      at = std::upper_bound(listed_.begin(), listed_.end(), TableData.RecordIDToPosition(current));
      break;
    case TBitSearch::Prior: {
      const auto not_below = std::lower_bound(listed_.begin(), listed_.end(), TableData.RecordIDToPosition(current));
      if (not_below != listed_.begin()) at = std::prev(not_below);
      break;
    }
  }
  if (at == listed_.end()) return false;
  TableData.PositionToRecordID(record_id, static_cast<int32_t>(*at));
  return true;
}

bool TABSRecordBitmap::FindNextRecord(TBitSearch search, RecordID& record_id, RecordID current) {
  if (!listed_.empty()) return FindNextListed(search, record_id, current);
  int32_t current_position = 0;
  // First and Last do not read the current record, so it need not hold a valid ID for them.
  if (search == TBitSearch::Next || search == TBitSearch::Prior) {
    const int64_t p = TableData.RecordIDToPosition(current);
    current_position = Relative(CheckedPosition(p));
  }
  int32_t found = 0;
  if (!Bits.FindNextSet(search, current_position, found)) return false;
  TableData.PositionToRecordID(record_id, CheckedPosition(found + base_));
  return true;
}

bool TABSRecordBitmap::FindNextIndexPosition(TBitSearch search, int32_t index_id, TABSKeyPath& path,
                                             const TABSKeyPath& current) {
  SpillListed();
  int32_t current_position = 0;
  if (search == TBitSearch::Next || search == TBitSearch::Prior) {
    // The current path is encoded before the result is written, so path and current may be the
    // same object.
    current_position = Relative(CheckedPosition(PositionOf(index_id, current)));
  }
  int32_t found = 0;
  if (!Bits.FindNextSet(search, current_position, found)) return false;
  path.DecodePosition(CheckedPosition(found + base_), FanOut(index_id));
  return true;
}

}  // namespace roz
