// TABSLocalRangeWalk: a statement's own walk along the rows of a local
// cursor whose restrictions one range of its index answers alone, over
// whole-number keys of the index's leading column (storage's
// TABSIndexEntryWalk), or, where the statement allows it, of a cursor
// without restrictions read whole along such an index: the entries of the
// range in the index's order, as the cursor would read them, each step
// from a copy of the leaf instead of a search through the cursor's layers;
// the record is read only where the statement wants it.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/values/record_address.h"

namespace roz {

class TABSIndexEntryWalk;
class TABSLocalCursor;

class TABSLocalRangeWalk {
 public:
  // Over the cursor's current index, where one range of it answers the
  // cursor's restrictions (or, whole allowed, the cursor has none) and the
  // walk can serve that index; nil otherwise.
  enum class Whole : bool { Refused = false, Allowed = true };
  static std::unique_ptr<TABSLocalRangeWalk> Open(TABSLocalCursor& cursor, Whole whole = Whole::Refused);
  ~TABSLocalRangeWalk();
  TABSLocalRangeWalk(const TABSLocalRangeWalk&) = delete;
  TABSLocalRangeWalk& operator=(const TABSLocalRangeWalk&) = delete;

  // On the range's first entry; false when it holds none, or Lost.
  bool First();
  // On the next entry of the range; false past its end, or Lost.
  bool Next();
  // The place no longer holds: the table changed under the walk, and the
  // cursor goes on from Record() instead.
  bool Lost() const;
  // The entry's key and record address; the walk stands on an entry. A
  // null key (only a whole walk meets one) has no Key().
  bool KeyIsNull() const;
  int64_t Key() const;
  RecordID Record() const;
  // The table field that leads the index.
  int32_t LeadingFieldNo() const;
  // The entry's record read into `buffer` of RecordSize() bytes; raises
  // "Cannot retreive record" where the index names a record not there.
  void ReadRecord(uint8_t* buffer);
  int32_t RecordSize() const;

 private:
  friend class TABSLocalWalkHold;
  TABSLocalRangeWalk(std::unique_ptr<TABSIndexEntryWalk> walk, int64_t low, int64_t high, bool descending,
                     bool whole);
  // Whether the entry the walk stands on lies in the range.
  bool InRange() const;

  std::unique_ptr<TABSIndexEntryWalk> walk_;
  int64_t low_;
  int64_t high_;
  bool descending_;
  bool whole_;
};

}  // namespace roz
