/*
 * Lets a local cursor's caller step through index entries and read keys without fetching each
 * record. Open decides whether such a walk is possible and returns null when it is not, so callers
 * need another way to read. After that every call passes to one owned entry walk, which holds the
 * position.
 */
#include "engine/datasets/local/local_index_walk.h"

#include "engine/core/errors/exception.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/local/statement_storage.h"
#include "engine/storage/btree/btree_entry_walk.h"

namespace roz {

namespace {

constexpr int32_t kRetrieveCode = 10026;

}  // namespace

std::unique_ptr<TABSLocalIndexWalk> TABSLocalIndexWalk::Open(TABSLocalCursor& cursor) {
  TABSTableData* table = cursor.TableData();
  // The walk works on the table's index entries, so a cursor with scan restrictions or an active
  // record bitmap is refused rather than shown entries it would hide.
  if (table == nullptr || cursor.HasScanRestrictions() || HasActiveRecordBitmap(cursor)) return nullptr;
  std::unique_ptr<TABSIndexEntryWalk> walk = TABSIndexEntryWalk::Open(*table, cursor);
  if (walk == nullptr) return nullptr;
  return std::unique_ptr<TABSLocalIndexWalk>(new TABSLocalIndexWalk(std::move(walk)));
}

TABSLocalIndexWalk::TABSLocalIndexWalk(std::unique_ptr<TABSIndexEntryWalk> walk) : walk_(std::move(walk)) {}

TABSLocalIndexWalk::~TABSLocalIndexWalk() = default;

int32_t TABSLocalIndexWalk::LeadingFieldNo() const { return walk_->LeadingFieldNo(); }
bool TABSLocalIndexWalk::UniqueKeys() const { return walk_->UniqueKeys(); }
bool TABSLocalIndexWalk::SeekFrom(int64_t key) { return walk_->SeekFrom(key); }
bool TABSLocalIndexWalk::Next() { return walk_->Next(); }
bool TABSLocalIndexWalk::AtEnd() const { return walk_->AtEnd(); }
bool TABSLocalIndexWalk::Lost() const { return walk_->Lost(); }
bool TABSLocalIndexWalk::KeyIsNull() const { return walk_->KeyIsNull(); }
int64_t TABSLocalIndexWalk::Key() const { return walk_->Key(); }
bool TABSLocalIndexWalk::OnKeyWithin(int64_t low, int64_t high) const {
  // Both bounds count: with 10 to 20, keys 10 and 20 pass and 21 does not. The end and null tests
  // come first, so the key is read only when the entry has one.
  return !walk_->AtEnd() && !walk_->KeyIsNull() && walk_->Key() >= low && walk_->Key() <= high;
}
RecordID TABSLocalIndexWalk::Record() const { return walk_->Record(); }
int64_t TABSLocalIndexWalk::Descents() const { return walk_->Descents(); }
int32_t TABSLocalIndexWalk::RecordSize() const { return walk_->RecordSize(); }

void TABSLocalIndexWalk::ReadRecord(uint8_t* buffer) {
  // A failed read becomes an exception, so a normal return means the read succeeded.
  if (!walk_->ReadRecord(buffer)) throw EABSException(kRetrieveCode, "Cannot retreive record");
}

}  // namespace roz
