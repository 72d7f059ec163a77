// The B-tree record index's upkeep: entries in and out as records come,
// change and go, and the uniqueness checks whose insert place an insert
// takes again.
#include "engine/storage/btree/btree_record_index.h"

#include <climits>
#include <cstring>

#include "engine/core/containers/bit_array.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/errors/exception.h"
#include "engine/core/memory/scope_guard.h"
#include "engine/storage/btree/btree_page.h"
#include "engine/storage/btree/btree_walk.h"
#include "engine/storage/btree/btree_codes.h"
#include "engine/storage/btree/btree_record_index_codes.h"

namespace roz {

using namespace btree_codes;
using namespace btree_record_index_codes;

// Inlined into both callers: a record's insert, the common path, stays
// one call deep.
[[gnu::always_inline]] inline void TABSBTreeRecordIndex::PutBuiltKey(int32_t session_id, int32_t root_no,
                                                                     const uint8_t* record_buffer,
                                                                     RecordID record_id) {
  uint8_t value[RecordID::kSize];
  record_id.Write(value);
  TABSBTreePage page(Pages(), *key_ref_);
  TABSKeyPath path;
  // The key is in no entry where it was checked, so the record address
  // breaks no tie on the way down: the place the check found is this
  // entry's place. After the last entry is the place of a key sorting
  // after it.
  const bool placed = TakeCheckedPlace(session_id, root_no, record_buffer, path, page) ||
                      AfterLastEntry(session_id, root_no, value, path, &page) > 0;
  // The insert forgets the first entries it changes: the rest stay kept.
  TABSFirstEntryMemo* memo = FirstEntries(session_id, root_no);
  NoteTreeChange(memo != nullptr);
  // An insert that fails halfway may have changed first entries it did
  // not get to forget.
  ScopeGuard forget([memo] {
    if (memo != nullptr) memo->Clear();
  });
  page.FirstEntries = memo;
  if (!placed) {
    page.Read(session_id, root_no);
    page.DescendToPlace(session_id, key_.get(), value, path);
  }
  if (page.InsertAtPlace(session_id, key_.get(), value, path)) KeepLastEntry(session_id, root_no, value, path, page);
  forget.Dismiss();
}

void TABSBTreeRecordIndex::InsertEntry(TABSCursor& cursor) {
  const int32_t root_no = RequireRoot(kNoRootForKeyChangeCode);
  key_ref_->BuildKey(cursor.CurrentRecordBuffer, key_.get());
  PutBuiltKey(SessionOf(cursor), root_no, cursor.CurrentRecordBuffer, cursor.CurrentRecordID);
}

void TABSBTreeRecordIndex::InsertBuiltKey(int32_t session_id, int32_t root_no, const uint8_t* record_buffer,
                                          RecordID record_id) {
  PutBuiltKey(session_id, root_no, record_buffer, record_id);
}

int32_t TABSBTreeRecordIndex::AfterLastEntry(int32_t session_id, int32_t root_no, const uint8_t* value,
                                             TABSKeyPath& path, TABSBTreePage* leaf) {
  if (!last_entry_.Valid) return -1;
  if (!last_entry_.Stamp.Holds(Pages(), session_id, root_no, tree_changes_)) {
    last_entry_.Valid = false;
    return -1;
  }
  // Entries lie in (key, record address) order, as the leaf's search
  // compares them.
  int c = key_ref_->Compare(key_.get(), last_entry_.Key.get(), KeyCompare::Full, session_id, nullptr,
                            last_entry_.Value);
  if (c == 0 && value != nullptr) c = TABSBTreeKeyRef::CompareValues(value, last_entry_.Value, RecordID::kSize);
  if (c <= 0) return c < 0 ? -1 : 0;
  const TABSKeyPathLevel& at = last_entry_.Path.Leaf();
  if (leaf != nullptr) {
    leaf->Read(session_id, at.PageNo);
    if (!leaf->IsLeaf() || leaf->EntryCount() != at.EntryCount || at.EntryIndex != at.EntryCount - 1 ||
        leaf->Next() != -1) {
      leaf->Release();
      last_entry_.Valid = false;
      return -1;
    }
  }
  path = last_entry_.Path;
  path.Leaf().EntryIndex = at.EntryCount;
  return 1;
}

void TABSBTreeRecordIndex::KeepLastEntry(int32_t session_id, int32_t root_no, const uint8_t* value,
                                         const TABSKeyPath& path, const TABSBTreePage& leaf) {
  if (key_ref_->HasTruncatedColumn() || leaf.Next() != -1 || path.Leaf().EntryIndex != leaf.EntryCount() - 1) return;
  last_entry_.Path = path;
  std::memcpy(last_entry_.Key.get(), key_.get(), static_cast<size_t>(key_ref_->KeySize));
  std::memcpy(last_entry_.Value, value, RecordID::kSize);
  last_entry_.Stamp = TABSKeptPathStamp::Now(Pages(), session_id, root_no, tree_changes_);
  last_entry_.Valid = true;
}

bool TABSBTreeRecordIndex::TakeCheckedPlace(int32_t session_id, int32_t root_no, const uint8_t* record_buffer,
                                            TABSKeyPath& path, TABSBTreePage& leaf) {
  if (!place_.Valid) return false;
  place_.Valid = false;
  if (!place_.Stamp.Holds(Pages(), session_id, root_no, tree_changes_)) return false;
  if (std::memcmp(place_.Key.get(), key_.get(), static_cast<size_t>(key_ref_->KeySize)) != 0) return false;
  if (key_ref_->HasTruncatedColumn()) {
    key_ref_->BuildFullKey(record_buffer, full_key_.get());
    if (std::memcmp(place_.FullKey.get(), full_key_.get(), static_cast<size_t>(key_ref_->FullKeySize)) != 0) {
      return false;
    }
  }
  const TABSKeyPathLevel& at = place_.Path.Leaf();
  leaf.Read(session_id, at.PageNo);
  if (!leaf.IsLeaf() || leaf.EntryCount() != at.EntryCount) {
    leaf.Release();
    return false;
  }
  path = place_.Path;
  return true;
}

bool TABSBTreeRecordIndex::DeleteKeyOf(int32_t session_id, const uint8_t* record_buffer, RecordID record_id) {
  const int32_t root_no = RequireRoot(kNoRootForKeyChangeCode);
  // The delete forgets the first entries it changes: the rest stay kept.
  TABSFirstEntryMemo* memo = FirstEntries(session_id, root_no);
  NoteTreeChange(memo != nullptr);
  // A delete that fails halfway may have changed first entries it did not
  // get to forget.
  ScopeGuard forget([memo] {
    if (memo != nullptr) memo->Clear();
  });
  key_ref_->BuildKey(record_buffer, key_.get());
  uint8_t value[RecordID::kSize];
  record_id.Write(value);
  TABSBTreePage root(Pages(), *key_ref_);
  root.Read(session_id, root_no);
  root.FirstEntries = memo;
  TABSKeyPath path;
  const bool deleted = root.DeleteEntry(session_id, key_.get(), path, value);
  forget.Dismiss();
  return deleted;
}

void TABSBTreeRecordIndex::DeleteEntry(TABSCursor& cursor) {
  if (!DeleteKeyOf(SessionOf(cursor), cursor.CurrentRecordBuffer, cursor.CurrentRecordID)) {
    throw EABSException(kDeleteEntryNotFoundCode, "Index error: cannot delete entry. Entry not found");
  }
}

void TABSBTreeRecordIndex::UpdateEntry(TABSCursor& cursor, TRemoveOldKey remove_old) {
  const uint8_t* old_record = cursor.OldRecordBuffer != nullptr ? cursor.OldRecordBuffer : cursor.CurrentRecordBuffer;
  if (SameFullKey(old_record, cursor.CurrentRecordBuffer)) return;
  if (remove_old == TRemoveOldKey::Yes) {
    if (!DeleteKeyOf(SessionOf(cursor), old_record, cursor.CurrentRecordID)) {
      throw EABSException(kUpdateEntryNotFoundCode, "Index error: cannot delete entry. Entry not found");
    }
  } else {
    InsertEntry(cursor);
  }
}

// --- uniqueness ------------------------------------------------------------------

bool TABSBTreeRecordIndex::IsKeyUnique(int32_t session_id, const uint8_t* record_buffer) {
  const int32_t root_no = RequireRoot(kNoRootForUniqueCheckCode);
  if (IndexDef()->Unique == 0 && IndexDef()->Primary == 0) return true;
  place_.Valid = false;
  key_ref_->BuildKey(record_buffer, key_.get());
  return BuiltKeyUnique(session_id, root_no, record_buffer);
}

bool TABSBTreeRecordIndex::BuiltKeyUnique(int32_t session_id, int32_t root_no, const uint8_t* record_buffer) {
  place_.Valid = false;
  // The descent an insert of the key takes, with an address below every
  // record's: the entries with an equal key, if any, start right at the
  // place found, and the insert that follows can use the place.
  uint8_t lowest[RecordID::kSize] = {};
  StoreLE<int32_t>(lowest, INT32_MIN);
  TABSKeyPath& path = place_.Path;
  path.Clear();
  // A key after the tree's last entry is in none, and its place is past
  // that entry (the insert that takes it reads the leaf); the last entry's
  // own key is taken.
  const int32_t after_last = AfterLastEntry(session_id, root_no, nullptr, path, nullptr);
  if (after_last == 0) return false;
  if (after_last < 0) {
    path.Clear();
    TABSBTreePage leaf(Pages(), *key_ref_);
    leaf.Read(session_id, root_no);
    if (leaf.DescendAheadOfKey(session_id, key_.get(), lowest, path)) return false;
    // The entry found is past the key; past the leaf's end it is the first
    // of a later leaf.
    if (path.Leaf().EntryIndex >= leaf.EntryCount() && NextEntryHoldsKey(session_id, leaf)) return false;
  }
  place_.Stamp = TABSKeptPathStamp::Now(Pages(), session_id, root_no, tree_changes_);
  std::memcpy(place_.Key.get(), key_.get(), static_cast<size_t>(key_ref_->KeySize));
  if (key_ref_->HasTruncatedColumn()) key_ref_->BuildFullKey(record_buffer, place_.FullKey.get());
  place_.Valid = true;
  return true;
}

bool TABSBTreeRecordIndex::NextEntryHoldsKey(int32_t session_id, TABSBTreePage& leaf) {
  // Empty leaves on the way are stepped over.
  TABSBTreePage next(Pages(), *key_ref_);
  TABSBTreePage::TWalkGuard guard(leaf);
  int32_t next_no = leaf.Next();
  for (int64_t steps = 0; next_no != -1; ++steps) {
    if (guard.Exceeded(steps)) leaf.RaiseIntegrity(kEndlessWalkCode, 0);
    next.Read(session_id, next_no);
    if (!next.IsLeaf()) next.RaiseIntegrity(kBadHeaderCode, -1);
    if (next.EntryCount() > 0) return next.CompareKeyAt(KeyCompare::Full, session_id, 0, key_.get()) == 0;
    next_no = next.Next();
  }
  return false;
}

bool TABSBTreeRecordIndex::IsKeyUniqueForUpdate(int32_t session_id, const uint8_t* old_buffer,
                                                const uint8_t* new_buffer) {
  if (SameFullKey(old_buffer, new_buffer)) return true;
  return IsKeyUnique(session_id, new_buffer);
}

bool TABSBTreeRecordIndex::SameFullKey(const uint8_t* buffer1, const uint8_t* buffer2) {
  // Twice per index at every update, which mostly leaves a key's columns
  // as they were: equal bytes in the two records are an equal full key
  // without building either. Only differing bytes need the typed
  // comparison of the built keys.
  bool same_bytes = true;
  for (const TABSKeyColumn& column : key_ref_->Columns) {
    const bool null1 = GetBit(column.FieldNo, buffer1);
    if (null1 != GetBit(column.FieldNo, buffer2) ||
        (!null1 && std::memcmp(buffer1 + column.BufferOffset, buffer2 + column.BufferOffset,
                               static_cast<size_t>(column.FullPartSize - 1)) != 0)) {
      same_bytes = false;
      break;
    }
  }
  if (same_bytes) return true;
  key_ref_->BuildFullKey(buffer1, old_full_key_.get());
  key_ref_->BuildFullKey(buffer2, new_full_key_.get());
  return key_ref_->CompareFull(old_full_key_.get(), new_full_key_.get()) == 0;
}

}  // namespace roz
