// TABSLocalIndexWalk: a statement's own walk along the index its local
// cursor reads in, for a join that looks up one key per outer row and
// steps on from there (storage's TABSIndexEntryWalk): keys from the index
// alone, a record read only where the statement wants it, a key near the
// last one reached by a few steps instead of a descent.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/values/record_address.h"

namespace roz {

class TABSIndexEntryWalk;
class TABSLocalCursor;

class TABSLocalIndexWalk {
 public:
  // Over the cursor's current index, where the cursor reads its table
  // whole (no condition, filter or range of its own, no set of passing
  // records) and the walk can serve that index; nil otherwise.
  static std::unique_ptr<TABSLocalIndexWalk> Open(TABSLocalCursor& cursor);
  ~TABSLocalIndexWalk();
  TABSLocalIndexWalk(const TABSLocalIndexWalk&) = delete;
  TABSLocalIndexWalk& operator=(const TABSLocalIndexWalk&) = delete;

  // The table field that leads the index.
  int32_t LeadingFieldNo() const;
  // Each key names one entry at most.
  bool UniqueKeys() const;
  // On the first entry at or after `key` in the index's order; false when
  // there is none, or the walk is Lost (the table changed under it: the
  // cursor goes on instead).
  bool SeekFrom(int64_t key);
  // The next entry; false at the end, or Lost.
  bool Next();
  bool AtEnd() const;
  bool Lost() const;
  bool KeyIsNull() const;
  int64_t Key() const;
  // Whether the walk stands on an entry whose key lies in low..high: the
  // test of AtEnd, KeyIsNull and Key in one call.
  bool OnKeyWithin(int64_t low, int64_t high) const;
  RecordID Record() const;
  // Descents from the index's root so far.
  int64_t Descents() const;
  // The entry's record read into `buffer` of RecordSize() bytes; raises
  // "Cannot retreive record" where the index names a record not there.
  void ReadRecord(uint8_t* buffer);
  int32_t RecordSize() const;

 private:
  friend class TABSLocalWalkHold;
  explicit TABSLocalIndexWalk(std::unique_ptr<TABSIndexEntryWalk> walk);

  std::unique_ptr<TABSIndexEntryWalk> walk_;
};

}  // namespace roz
