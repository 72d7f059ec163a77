/*
 * Serves a statement's reads straight from an index when one range of it answers the cursor's
 * restrictions. Open takes that range from the table search and keeps its bounds beside a storage
 * walk, which does the moving and reading. First must place the walk before the other calls mean
 * anything; each step is then tested against the bounds.
 */
#include "engine/datasets/local/local_range_walk.h"

#include "engine/core/errors/exception.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/local/statement_storage.h"
#include "engine/storage/btree/btree_entry_walk.h"
#include "engine/storage/table/table_search.h"

namespace roz {

namespace {

constexpr int32_t kRangeWalkRetrieveCode = 10026;

}  // namespace

std::unique_ptr<TABSLocalRangeWalk> TABSLocalRangeWalk::Open(TABSLocalCursor& cursor, Whole whole) {
  TABSTableData* table = cursor.TableData();
  if (table == nullptr || HasActiveRecordBitmap(cursor)) return nullptr;
  TABSWholeNumberKeyRange range;
  if (!TABSTableSearch(*table, cursor).OwnIndexKeyRange(range)) return nullptr;
  // An unrestricted cursor also yields a range, a whole one, so a caller that did not allow it is
  // turned away here.
  if (range.Whole && whole == Whole::Refused) return nullptr;
  std::unique_ptr<TABSIndexEntryWalk> walk = TABSIndexEntryWalk::Open(*table, cursor);
  if (walk == nullptr) return nullptr;
  return std::unique_ptr<TABSLocalRangeWalk>(
      new TABSLocalRangeWalk(std::move(walk), range.Low, range.High, range.Descending, range.Whole));
}

TABSLocalRangeWalk::TABSLocalRangeWalk(std::unique_ptr<TABSIndexEntryWalk> walk, int64_t low, int64_t high,
                                       bool descending, bool whole)
    : walk_(std::move(walk)), low_(low), high_(high), descending_(descending), whole_(whole) {}

TABSLocalRangeWalk::~TABSLocalRangeWalk() = default;

bool TABSLocalRangeWalk::InRange() const {
  if (walk_->AtEnd()) return false;
  if (whole_) return true;
  // The null test comes first because a null key has no Key() to compare.
  return !walk_->KeyIsNull() && walk_->Key() >= low_ && walk_->Key() <= high_;
}

// The seek starts at the end the index meets first. For 5..9 it seeks 5 ascending or 9 descending;
// if the entry found is 12 or 3, InRange turns it into false.
bool TABSLocalRangeWalk::First() {
  if (whole_) return walk_->SeekFirst();
  if (low_ > high_) return false;
  return walk_->SeekFrom(descending_ ? high_ : low_) && InRange();
}

bool TABSLocalRangeWalk::Next() { return walk_->Next() && InRange(); }

bool TABSLocalRangeWalk::Lost() const { return walk_->Lost(); }
bool TABSLocalRangeWalk::KeyIsNull() const { return walk_->KeyIsNull(); }
int64_t TABSLocalRangeWalk::Key() const { return walk_->Key(); }
RecordID TABSLocalRangeWalk::Record() const { return walk_->Record(); }
int32_t TABSLocalRangeWalk::LeadingFieldNo() const { return walk_->LeadingFieldNo(); }
int32_t TABSLocalRangeWalk::RecordSize() const { return walk_->RecordSize(); }

void TABSLocalRangeWalk::ReadRecord(uint8_t* buffer) {
  if (!walk_->ReadRecord(buffer)) throw EABSException(kRangeWalkRetrieveCode, "Cannot retreive record");
}

}  // namespace roz
