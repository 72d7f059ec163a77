/*
 * Moves a table's counters between the field and record managers and an internal file, and tracks
 * whose view of them is in memory. A save serializes into next_state_ and swaps it with
 * most_updated_, after writing the page or, if the session already has that page among its
 * changes, without writing it. Reload goes the other way and first flushes a state another session
 * left unwritten, because both would occupy most_updated_. The current, written and last-read
 * stamps hold the page manager's generation, so a change of generation invalidates them all.
 * InitLayout must size the buffers before a save or reload.
 */
#include "engine/storage/disk/disk_table_state.h"

#include <cstring>
#include <utility>

#include "engine/core/cursor/base_session.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/errors/exception.h"
#include "engine/core/values/little_endian.h"
#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/disk/disk_record_manager.h"
#include "engine/storage/disk/disk_table_cursor.h"
#include "engine/storage/disk/disk_table_data.h"
#include "engine/storage/file/internal_transacted_file.h"
#include "engine/storage/pages/page_header.h"
#include "engine/storage/pages/table_pages_cache_manager.h"
#include "engine/storage/table/field_manager.h"

namespace roz {

namespace {

constexpr int32_t kHeaderDataCode = 20164;
constexpr int32_t kMostUpdatedFileNilCode = 20176;

}  // namespace

TABSDiskTableState::TABSDiskTableState(TABSDiskTableData& table) : table_(table) {}

TABSDiskTableState::~TABSDiskTableState() = default;

TABSDiskPageManager& TABSDiskTableState::Pages() const { return table_.DiskDatabase().DiskPageManager(); }

void TABSDiskTableState::CreateFile() {
  file_ = std::make_unique<TABSInternalDBTransactedAccessFile>(Pages(), ptTableMostUpdated);
  file_->Create(kSystemSession);
}

void TABSDiskTableState::OpenFile(uint32_t start_page_no) {
  file_ = std::make_unique<TABSInternalDBTransactedAccessFile>(Pages(), ptTableMostUpdated);
  file_->Open(static_cast<int32_t>(start_page_no));
}

void TABSDiskTableState::DeleteFile() {
  if (file_ != nullptr) file_->Delete(kSystemSession);
}

// Frees the object without writing anything: a state still unwritten needs WriteUnwritten first,
// since that goes through file_.
void TABSDiskTableState::FreeFile() noexcept { file_.reset(); }

// Needs an open file, because file_ is dereferenced without a check.
uint32_t TABSDiskTableState::FileStart() const { return static_cast<uint32_t>(file_->StartPageNo); }

void TABSDiskTableState::InitLayout(int32_t fields) {
  // For 3 fields this is (3 x 8 + 8) x 4 = 128 bytes, while the stored layout takes 4 + 3 x 8 + 8
  // = 36. Both buffers get the same size because saving swaps them.
  most_updated_.assign(static_cast<size_t>((fields * 8 + 8) * 4), 0);
  next_state_.assign(most_updated_.size(), 0);
  current_ = false;
  unwritten_ = false;
  written_ = false;
}

// Tests the size before the first byte is written, using the counters actually held rather than
// the field count. The two savers advance offset in turn, so its final value is the number of
// bytes to store. Reload must load in the same order.
int32_t TABSDiskTableState::Serialize() {
  const size_t counters = 4 + 8 * table_.FieldManager->AutoincCounters.size();
  if (counters + TABSDiskRecordManager::kMostUpdatedSize > next_state_.size()) {
    throw EABSException(kHeaderDataCode, "Invalid table header data");
  }
  int32_t offset = 0;
  table_.FieldManager->SaveAutoincCounters(next_state_, offset);
  table_.DiskRecords().SaveMostUpdated(next_state_.data(), offset);
  return offset;
}

void TABSDiskTableState::Write(int32_t session_id, int32_t size) {
  // Another session's state goes to that session's pages first; this
  // session's own is replaced by the newer one.
  if (unwritten_ && unwritten_session_ != session_id) WriteUnwritten();
  file_->WriteFile(session_id, next_state_.data(), static_cast<uint32_t>(size), 0, 0);
  // Only a state in its page replaces the one kept: a failed write leaves
  // the last state saved for the operation's undo to load.
  std::swap(most_updated_, next_state_);
  state_size_ = size;
  unwritten_ = false;
  written_ = true;
  written_session_ = session_id;
  written_generation_ = Pages().Generation();
}

void TABSDiskTableState::Save(int32_t session_id) {
  // Cleared before anything can throw, so that a failed save leaves the state to be reloaded.
  current_ = false;
  Write(session_id, Serialize());
  NoteCurrent(session_id);
}

void TABSDiskTableState::SaveAfterOperation(int32_t session_id) {
  current_ = false;
  const int32_t size = Serialize();
  // Deferring is allowed only if this session made the last page write and the generation has not
  // moved since. Its first insert after a commit writes the page, a second one only swaps the
  // buffers, and the next commit moves the generation, so the insert after that writes again. No
  // other session's state can be pending in this branch: unwritten_ is set only for
  // written_session_, and Write flushes a foreign state before it changes that session.
  if (session_id != kSystemSession && written_ && written_session_ == session_id &&
      written_generation_ == Pages().Generation() && Pages().SoleWriter()) {
    std::swap(most_updated_, next_state_);
    state_size_ = size;
    unwritten_ = true;
    unwritten_session_ = session_id;
  } else {
    Write(session_id, size);
  }
  NoteCurrent(session_id);
}

void TABSDiskTableState::WriteUnwritten() {
  if (!unwritten_) return;
  // Written under the session that owns the state, whoever triggered the flush. The flag falls
  // only after the write, so a failure keeps the state pending.
  file_->WriteFile(unwritten_session_, most_updated_.data(), static_cast<uint32_t>(state_size_), 0, 0);
  unwritten_ = false;
}

void TABSDiskTableState::WriteUnwrittenOf(int32_t session_id) {
  if (unwritten_ && unwritten_session_ == session_id) WriteUnwritten();
}

void TABSDiskTableState::DropUnwrittenOf(int32_t session_id) {
  if (!unwritten_ || unwritten_session_ != session_id) return;
  unwritten_ = false;
  // The managers still hold the values that were rolled back, so the next operation has to reload
  // them.
  current_ = false;
}

void TABSDiskTableState::NoteCurrent(int32_t session_id) {
  current_ = true;
  current_session_ = session_id;
  current_generation_ = Pages().Generation();
}

bool TABSDiskTableState::CurrentFor(int32_t session_id) const {
  // What this session last loaded or saved stays what it would read while
  // no commit, rollback or dropped page intervened and no other process
  // writes the file.
  return current_ && current_session_ == session_id && current_generation_ == Pages().Generation() &&
         Pages().SoleWriter();
}

void TABSDiskTableState::NoteRead(const TABSCursor& cursor) {
  // Invalidated first: an early return below then leaves no older read that could be mistaken for
  // this one.
  last_read_.Valid = false;
  const uint8_t* values = cursor.CurrentRecordBuffer;
  const int32_t size = cursor.RecordDataSize;
  if (values == nullptr || size <= 0 || cursor.Session == nullptr || table_.RecordManager == nullptr) return;
  // The change count in memory may be another session's view.
  const int32_t session_id = disk_table::SessionOf(cursor);
  if (!CurrentFor(session_id)) return;
  last_read_.Session = session_id;
  last_read_.Address = cursor.CurrentRecordID;
  last_read_.Generation = Pages().Generation();
  last_read_.Changes = table_.ChangeCount();
  last_read_.Values.assign(values, values + size);
  last_read_.Valid = true;
}

bool TABSDiskTableState::ReadStillHolds(int32_t session_id, RecordID address, const uint8_t* values,
                                        int32_t size) const {
  // Every record change moves the count (a failed one puts back both the
  // count and the pages); commits, rollbacks and dropped pages move the
  // generation; other processes never count as "still".
  if (!last_read_.Valid || last_read_.Session != session_id || !(last_read_.Address == address) ||
      last_read_.Generation != Pages().Generation() || last_read_.Changes != table_.ChangeCount() ||
      !Pages().SoleWriter()) {
    return false;
  }
  // Without a buffer the question is only whether the stamp holds, not whether the values match.
  if (values == nullptr) return true;
  return static_cast<size_t>(size) == last_read_.Values.size() &&
         std::memcmp(values, last_read_.Values.data(), last_read_.Values.size()) == 0;
}

void TABSDiskTableState::Reload(int32_t session_id) {
  if (file_ == nullptr) throw EABSException(kMostUpdatedFileNilCode, "Pointer is nil");
  current_ = false;
  TABSDiskTablePagesCacheManager& cache = Pages().PagesCacheManager();
  TABSInternalFileSize size;
  // The session's own pending state is newer than its page and already lies in most_updated_, so
  // reading the page here would lose it.
  if (unwritten_ && unwritten_session_ == session_id) {
    // What the page would hold.
    size.DataSize = static_cast<uint32_t>(state_size_);
  } else {
    // The buffer is about to hold this session's state.
    WriteUnwritten();
    size = file_->ReadUpTo(session_id, most_updated_.data(), static_cast<uint32_t>(most_updated_.size()));
  }
  TABSBaseFieldManager& fields_manager = *table_.FieldManager;
  const int32_t fields = fields_manager.FieldDefs.GetCount();
  // With 3 fields exactly 36 bytes are expected. This check and the field count check both come
  // before the managers are loaded, so a refused state leaves their values untouched.
  const uint32_t expected = 4 + 8 * static_cast<uint32_t>(fields) + TABSDiskRecordManager::kMostUpdatedSize;
  // A damaged or foreign file must not overrun the work buffer.
  if (size.DataSize > most_updated_.size() || size.DataSize != expected) {
    throw EABSException(kDamagedMostUpdatedCode,
                        "Table '%s' is damaged: its most-updated state has %d bytes, %d expected for %d fields",
                        {table_.TableName, static_cast<int64_t>(size.DataSize), static_cast<int64_t>(expected), fields});
  }
  if (LoadLE<int32_t>(most_updated_.data()) != fields) {
    throw EABSException(kDamagedMostUpdatedCode, "Table '%s' is damaged: its most-updated state counts %d fields, not %d",
                        {table_.TableName, LoadLE<int32_t>(most_updated_.data()), fields});
  }
  int32_t offset = 0;
  fields_manager.LoadAutoincCounters(most_updated_.data(), static_cast<int32_t>(size.DataSize), offset);
  table_.DiskRecords().LoadMostUpdated(most_updated_.data(), offset);
  // Must follow LoadMostUpdated, which brings in the ChangeCount used as the stamp.
  cache.SetStamp(session_id, static_cast<uint32_t>(table_.TableID), table_.DiskRecords().ChangeCount);
  NoteCurrent(session_id);
}

}  // namespace roz
