// TABSTable: key buffers, ranges and the master-detail link.
//
// A key buffer is a record buffer of the dataset's record form followed, at
// the cursor's KeyInfoOffset, by: whether a key was entered (1 byte), whether
// its end of the range excludes the key (1 byte) and how many key fields
// count (int32, 0 for all of the index).
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/errors/nil_pointer.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/table/table.h"
#include "engine/storage/locks/table_lock_manager.h"
#include "platform/db/database_error.h"
#include "platform/text/code_page.h"

namespace roz {

namespace {

constexpr int32_t kSetKeyBufferNilCode = 10286;
constexpr int32_t kPostKeyBufferNilCode = 10288;
constexpr int32_t kSetCursorRangeNilCode = 10296;
constexpr int32_t kSetRangeFromMasterNilCode = 10299;
// With 100 ms between tries, 900 tries let a range change wait for about 90 seconds before the
// lock counts as refused.
constexpr int32_t kRangeLockTries = 900;
constexpr int32_t kRangeLockDelayMs = 100;

// Offsets within the key info, counted from KeyInfoOffset. With KeyInfoOffset at 200, the entered
// byte is at 200, the exclusive byte at 201 and the field count in bytes 202 to 205.
constexpr int32_t kEnteredOffset = 0;
constexpr int32_t kExclusiveOffset = 1;
constexpr int32_t kFieldCountOffset = 2;

bool KeyEntered(const TABSLocalCursor& cursor, const uint8_t* key) { return key[cursor.KeyInfoOffset + kEnteredOffset] != 0; }
bool KeyExclusiveOf(const TABSLocalCursor& cursor, const uint8_t* key) {
  return key[cursor.KeyInfoOffset + kExclusiveOffset] != 0;
}
int32_t KeyFieldCountOf(const TABSLocalCursor& cursor, const uint8_t* key) {
  int32_t count = 0;
  // The count starts two bytes into the key info, so it may be unaligned for an int32; memcpy
  // reads it without needing alignment.
  std::memcpy(&count, key + cursor.KeyInfoOffset + kFieldCountOffset, sizeof(count));
  return count;
}
void SetKeyFieldCountOf(const TABSLocalCursor& cursor, uint8_t* key, int32_t count) {
  std::memcpy(key + cursor.KeyInfoOffset + kFieldCountOffset, &count, sizeof(count));
}
// The length for each whole-buffer copy and comparison below. It has to take in the key info
// behind the record, or a restored or applied key would lose its flags and field count.
size_t KeySize(const TABSLocalCursor& cursor) { return static_cast<size_t>(cursor.DataSetRecordSize); }

// The table lock of a range change, let go in every case.
class RangeLock {
 public:
  explicit RangeLock(TABSLocalCursor& cursor) : cursor_(cursor) {
    TABSTableLockRequest request;
    request.LockKind = lkRead;
    request.Tries = kRangeLockTries;
    request.DelayMs = kRangeLockDelayMs;
    held_ = cursor_.LockTable(request);
  }
  ~RangeLock() {
    // A refused lock leaves nothing to give back. The try block matters because an exception
    // leaving a destructor would end the program.
    if (!held_) return;
    try {
      cursor_.UnlockTable(lkRead, TIgnoreIfNotHeld::Yes);
    } catch (...) {
      // The lock goes with the session at the latest.
    }
  }
  RangeLock(const RangeLock&) = delete;
  RangeLock& operator=(const RangeLock&) = delete;

 private:
  TABSLocalCursor& cursor_;
  bool held_ = false;
};

}  // namespace

// Buffer numbers count from 1 and 0 means that no key has been edited. PostKeyBuffer leaves
// edited_key_ as it is, so the last key can still be read after it is posted.
uint8_t* TABSTable::EditedKeyBuffer() const { return edited_key_ > 0 ? KeyBuffer(edited_key_) : nullptr; }

// ---------------------------------------------------------------- key buffers

void TABSTable::SetKeyBuffer(int32_t which, bool clear) {
  TABSLocalCursor& cursor = RequireCursor(kSetKeyBufferNilCode);
  // A pending record edit has to be settled first, because the state moves from browsing to SetKey
  // below.
  CheckBrowseMode();
  uint8_t* buffer = KeyBuffer(which);
  if (buffer == nullptr) ThrowNilPointer(kSetKeyBufferNilCode);
  edited_key_ = which;
  platform::DataSet::SetKeyBuffer(buffer);
  // The copy is taken before the clear, so that Cancel brings back the key as it was before this
  // call, even when the caller asked for an empty one.
  std::memcpy(KeyBuffer(kSavedKey), buffer, KeySize(cursor));
  if (clear) ClearKeyBuffer(buffer);
  SetState(platform::DataSetState::SetKey);
  // Modified starts from the entered flag. A key that was entered before and is posted again
  // without a change therefore stays entered, since PostKeyBuffer writes the flag from Modified.
  SetModified(KeyEntered(cursor, buffer));
  SendDataEvent(platform::DataEvent::DataSetChange);
}

// Ends the SetKey state for both Post and Cancel. The range itself does not change here; that
// waits for ApplyRange.
void TABSTable::PostKeyBuffer(bool commit) {
  TABSLocalCursor& cursor = RequireCursor(kPostKeyBufferNilCode);
  uint8_t* buffer = EditedKeyBuffer();
  if (buffer == nullptr) ThrowNilPointer(kPostKeyBufferNilCode);
  // Sent before Modified is read and before the saved key is copied back, so a value that a
  // listener still writes counts on commit and is undone on cancel.
  SendDataEvent(platform::DataEvent::CheckBrowseMode);
  if (commit) {
    buffer[cursor.KeyInfoOffset + kEnteredOffset] = Modified() ? 1 : 0;
  } else {
    std::memcpy(buffer, KeyBuffer(kSavedKey), KeySize(cursor));
  }
  SetState(platform::DataSetState::Browse);
  SendDataEvent(platform::DataEvent::DataSetChange);
}

bool TABSTable::KeyExclusive() const {
  const uint8_t* buffer = EditedKeyBuffer();
  return buffer != nullptr && KeyExclusiveOf(RequireCursor(kSetKeyBufferNilCode), buffer);
}

// The setter needs the SetKey state, while the getter also works after the key is posted. The flag
// belongs to the buffer being edited, so each end of a range has its own.
void TABSTable::SetKeyExclusive(bool exclusive) {
  TABSLocalCursor& cursor = RequireCursor(kSetKeyBufferNilCode);
  uint8_t* buffer = EditedKeyBuffer();
  if (buffer == nullptr || State() != platform::DataSetState::SetKey) {
    throw platform::DatabaseError(this, "Dataset not in edit or insert mode");
  }
  buffer[cursor.KeyInfoOffset + kExclusiveOffset] = exclusive ? 1 : 0;
}

// Gives 0 when no key has been edited, the same value that a key using the whole index has.
int32_t TABSTable::KeyFieldCount() const {
  const uint8_t* buffer = EditedKeyBuffer();
  return buffer != nullptr ? KeyFieldCountOf(RequireCursor(kSetKeyBufferNilCode), buffer) : 0;
}

void TABSTable::SetKeyFieldCount(int32_t count) {
  TABSLocalCursor& cursor = RequireCursor(kSetKeyBufferNilCode);
  uint8_t* buffer = EditedKeyBuffer();
  if (buffer == nullptr || State() != platform::DataSetState::SetKey) {
    throw platform::DatabaseError(this, "Dataset not in edit or insert mode");
  }
  SetKeyFieldCountOf(cursor, buffer, count);
}

void TABSTable::Post() {
  if (State() == platform::DataSetState::SetKey) {
    PostKeyBuffer(true);
    return;
  }
  TABSDataSet::Post();
}

void TABSTable::Cancel() {
  if (State() == platform::DataSetState::SetKey) {
    PostKeyBuffer(false);
    return;
  }
  TABSDataSet::Cancel();
}

platform::Field& TABSTable::GetIndexField(int32_t i) {
  if (i < 0 || i >= IndexFieldCount()) throw platform::DatabaseError(this, "Field index out of range");
  const int32_t field_no = IndexFieldNumber(i);
  for (int32_t f = 0; f < FieldCount(); ++f) {
    // A field number of 0 or less matches no field, so such an index field ends in the error
    // below.
    if (Fields(f).FieldNo() == field_no && field_no > 0) return Fields(f);
  }
  // The name is looked up for the message alone and stays empty if the cursor's index is not in
  // its definitions.
  std::string name;
  const TABSIndexDefs& indexes = RequireCursor(kSetKeyBufferNilCode).GetIndexDefs();
  if (const TABSIndexDef* index = indexes.FindByName(Cursor()->IndexName)) {
    if (static_cast<size_t>(i) < index->Columns.size()) name = index->Columns[static_cast<size_t>(i)].FieldName;
  }
  throw platform::DatabaseError(this, "Cannot access index field '" + platform::EngineToUtf8(name) + "'");
}

// ---------------------------------------------------------------- ranges

bool TABSTable::SetCursorRange() {
  TABSLocalCursor& cursor = RequireCursor(kSetCursorRangeNilCode);
  uint8_t* start = KeyBuffer(kRangeStart);
  uint8_t* end = KeyBuffer(kRangeEnd);
  uint8_t* current_start = KeyBuffer(kCurrentRangeStart);
  uint8_t* current_end = KeyBuffer(kCurrentRangeEnd);
  if (start == nullptr || end == nullptr || current_start == nullptr || current_end == nullptr) {
    ThrowNilPointer(kSetCursorRangeNilCode);
  }
  // The comparison below works on raw bytes, so the new and the applied keys must have their
  // strings in the same form, or equal keys could look changed.
  for (uint8_t* key : {start, end, current_start, current_end}) cursor.NormalizeStringFields(key);
  const size_t size = KeySize(cursor);
  // False tells ApplyRange that nothing changed, and it then leaves the current record where it
  // is.
  if (std::memcmp(start, current_start, size) == 0 && std::memcmp(end, current_end, size) == 0) return false;
  std::memcpy(current_start, start, size);
  std::memcpy(current_end, end, size);
  // The cursor reads the current copies, so that editing the range buffers
  // changes nothing until the range is applied again. An end without a key
  // stays open.
  auto field_count = [&](const uint8_t* key) {
    // On an index of three fields, a count of 2 compares the first two and a count of 0 becomes 3.
    const int32_t count = KeyFieldCountOf(cursor, key);
    return count > 0 ? count : IndexFieldCount();
  };
  TABSRangeKeys range;
  range.StartKey = KeyEntered(cursor, current_start) ? current_start : nullptr;
  range.EndKey = KeyEntered(cursor, current_end) ? current_end : nullptr;
  range.StartKeyFieldCount = field_count(current_start);
  range.EndKeyFieldCount = field_count(current_end);
  range.StartExclusive = KeyExclusiveOf(cursor, current_start);
  range.EndExclusive = KeyExclusiveOf(cursor, current_end);
  // If just one end was entered, SetRange still runs with a null key for the other. With neither
  // entered there is nothing to limit.
  if (range.StartKey == nullptr && range.EndKey == nullptr) {
    cursor.CancelRange();
  } else {
    cursor.SetRange(range);
  }
  return true;
}

void TABSTable::ApplyRange() {
  CheckBrowseMode();
  if (!SetCursorRange()) return;
  RangeLock lock(*Cursor());
  MoveFirst();
}

void TABSTable::CancelRange() {
  CheckBrowseMode();
  // The cursor is put on the dataset's current record while the range still holds, so that Resync
  // can rebuild the view around that record. ApplyRange moves to the first record instead.
  UpdateCursorPos();
  if (!ResetRange()) return;
  RangeLock lock(*Cursor());
  Resync();
}

// Builds a range whose two ends are the same key, taken from the master's current values. Two
// master fields on a three-field index give a count of 2, so the detail shows the records that
// match in the first two fields, whatever the third holds.
void TABSTable::SetRangeFromMaster() {
  TABSLocalCursor& cursor = RequireCursor(kSetRangeFromMasterNilCode);
  uint8_t* start = KeyBuffer(kRangeStart);
  uint8_t* end = KeyBuffer(kRangeEnd);
  if (start == nullptr || end == nullptr) ThrowNilPointer(kSetRangeFromMasterNilCode);
  const std::vector<platform::Field*>& master_fields = master_link_->MasterFields();
  {
    // The temporary SetKey state sends the assignments below to the key buffer instead of a
    // record. The destructor puts back the state and the key buffer even if an assignment throws.
    struct StateBack {
      TABSTable& table;
      platform::DataSetState saved;
      uint8_t* saved_key;
      ~StateBack() {
        table.RestoreState(saved);
        table.platform::DataSet::SetKeyBuffer(saved_key);
      }
    } back{*this, SetTempState(platform::DataSetState::SetKey),
           edited_key_ > 0 ? KeyBuffer(edited_key_) : nullptr};
    platform::DataSet::SetKeyBuffer(start);
    ClearKeyBuffer(start);
    // Set after the clear, so that the clear cannot undo it. Without this flag SetCursorRange
    // would treat the end as open.
    start[cursor.KeyInfoOffset + kEnteredOffset] = 1;
    for (size_t i = 0; i < master_fields.size(); ++i) {
      // Pairing is by position: master field 0 goes to index field 0 and so on. More master fields
      // than index fields makes GetIndexField throw.
      GetIndexField(static_cast<int32_t>(i)).Assign(*master_fields[i]);
    }
    SetKeyFieldCountOf(cursor, start, static_cast<int32_t>(master_fields.size()));
  }
  std::memcpy(end, start, KeySize(cursor));
}

// ---------------------------------------------------------------- master-detail

void TABSTable::SetMasterSource(platform::DataSource* source) {
  // Checked before the link changes, so a refused source leaves the old one in place.
  CheckNotCircular(source);
  master_link_->SetDataSource(source);
}

void TABSTable::SetMasterFields(std::string_view fields) { master_link_->SetFieldNames(std::string(fields)); }

// Sets the range without moving to a record, because SetIndex calls it in the middle of an index
// switch and does its own Resync afterwards.
void TABSTable::MasterChanged() {
  if (!master_link_->Active() || master_link_->MasterFields().empty()) return;
  SetRangeFromMaster();
  SetCursorRange();
}

void TABSTable::OnMasterChange() {
  CheckBrowseMode();
  SetRangeFromMaster();
  ApplyRange();
}

void TABSTable::OnMasterDisable() { CancelRange(); }

void TABSTable::DoOnNewRecord() {
  // The link values go in before the inherited handler runs, so that handler already sees a detail
  // record tied to its master.
  if (master_link_->Active() && !master_link_->MasterFields().empty()) {
    const std::vector<platform::Field*>& master_fields = master_link_->MasterFields();
    for (size_t i = 0; i < master_fields.size(); ++i) {
      GetIndexField(static_cast<int32_t>(i)).Assign(*master_fields[i]);
    }
  }
  TABSDataSet::DoOnNewRecord();
}

}  // namespace roz
