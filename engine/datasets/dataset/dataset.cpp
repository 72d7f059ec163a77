// TABSDataSet: properties, attaching the database, opening and closing.
#include "engine/datasets/dataset/dataset.h"

#include <cstring>
#include <utility>

#include "engine/core/errors/exception.h"
#include "engine/core/errors/nil_pointer.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/definitions/engine_field_defs_to_field_defs.h"
#include "engine/datasets/definitions/field_def_conversions.h"
#include "engine/datasets/definitions/index_def_conversions.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/local/local_session.h"
#include "engine/datasets/prompts/engine_prompts.h"
#include "engine/datasets/runtime/engine_runtime.h"
#include "engine/datasets/session/component_name.h"
#include "engine/datasets/session/session.h"
#include "engine/datasets/session/session_list.h"
#include "platform/db/database_error.h"
#include "platform/db/names.h"
#include "platform/os/reentrant_lock.h"
#include "platform/text/code_page.h"

namespace roz {

namespace {

constexpr int32_t kCreateHandleCode = 20001;
constexpr int32_t kIndexNotFoundCode = 10325;
constexpr int32_t kHasKeyFieldsNilCode = 10326;
// Buffer numbers run from 0 to 5, the range KeyBuffer accepts; ResetRange relies on numbers 3 and
// 4 being there.
constexpr int32_t kKeyBufferCount = 6;
constexpr std::string_view kMemoryName = "MEMORY";
constexpr int32_t kGuidSize = 38;

bool IsMemoryName(std::string_view name) { return platform::SameName(name, kMemoryName); }

}  // namespace

TABSDataSet::TABSDataSet(platform::ComponentOwner* owner) : platform::DataSet(owner) {}

TABSDataSet::~TABSDataSet() {
  // FreeKeyBuffers and FreeBeforeEditImage work through cursor_, so both run before the cursor is
  // released further down.
  CloseForDestruction();
  FreeBeforeEditImage();
  FreeKeyBuffers();
  // A dataset whose close failed still lets its database go.
  if (cursor_ != nullptr) {
    // Buffers a failed close freed are not the cursor's to reach.
    cursor_->CurrentRecordBuffer = nullptr;
    cursor_->OldRecordBuffer = nullptr;
  }
  cursor_.reset();
  if (db_flags_ != 0) {
    // All remaining holds end together: with flags 0 and 15 still set (0x8001), one assignment
    // clears both and the database is closed once, not once per flag.
    db_flags_ = 0;
    CloseDatabase();
  }
}

TABSLocalCursor& TABSDataSet::RequireCursor(int32_t native_code) const { return NotNil(cursor_.get(), native_code); }

// ---------------------------------------------------------------- properties

void TABSDataSet::SetDatabaseName(std::string_view name) {
  // The registry knows the in-memory database only by its exact literal.
  const std::string stored = IsMemoryName(name) ? std::string(kMemoryName) : std::string(name);
  // The comparison uses the normalised name, so setting "memory" over "MEMORY" returns here
  // without an error even while the dataset is open. A real change needs the dataset inactive and
  // no database attached.
  if (stored == database_name_) return;
  CheckInactive();
  if (database_ != nullptr) throw platform::DatabaseError(this, "Cannot perform this operation on an open database");
  database_name_ = stored;
  in_memory_ = IsMemoryName(stored);
  SendDataEvent(platform::DataEvent::PropertyChange);
}

void TABSDataSet::SetSessionName(std::string_view session_name) {
  CheckInactive();
  session_name_ = std::string(session_name);
  SendDataEvent(platform::DataEvent::PropertyChange);
}

void TABSDataSet::SetInMemory(bool in_memory) {
  CheckInactive();
  // Set before the name, because SetDatabaseName returns early when the name is already "MEMORY"
  // and would then leave the flag untouched. Passing false leaves the database name as it is.
  in_memory_ = in_memory;
  if (in_memory) SetDatabaseName(kMemoryName);
}

void TABSDataSet::SetReadOnly(bool read_only) {
  CheckInactive();
  read_only_ = read_only;
}

std::string TABSDataSet::CurrentVersion() const { return TABSDatabase::CurrentVersion(); }

// ---------------------------------------------------------------- database

void TABSDataSet::SetDBFlag(int32_t flag, bool value) {
  // Each reason for holding the database is one bit of a 16-bit mask, so flag must lie in 0..15;
  // flag 10 gives 0x0400.
  const auto bit = static_cast<uint16_t>(1u << flag);
  if (value) {
    if ((db_flags_ & bit) != 0) return;
    // Only the first hold opens the database; later ones just add their bit. The bit is stored
    // after the open, so an open that throws leaves the mask at zero and the next attempt opens
    // again.
    if (db_flags_ == 0) {
      MoveDatabaseToNamedSession();
      OpenDatabase();
    }
    db_flags_ = static_cast<uint16_t>(db_flags_ | bit);
    return;
  }
  if ((db_flags_ & bit) == 0) return;
  db_flags_ = static_cast<uint16_t>(db_flags_ & ~bit);
  // The last hold to go closes the database. With 0x8001, clearing flag 0 leaves 0x8000 and the
  // database stays attached; clearing flag 15 then closes it.
  if (db_flags_ == 0) CloseDatabase();
}

// Runs before OpenDatabase, which looks only in the named session: a database component with this
// dataset's database and session names may still be listed under the default session. Temporary
// databases are passed over, and the first match ends the scan.
void TABSDataSet::MoveDatabaseToNamedSession() {
  if (session_name_.empty() || !TABSEngineRuntime::Running()) return;
  TABSSession& default_session = TABSEngineRuntime::DefaultSession();
  if (SameComponentName(default_session.SessionName(), session_name_)) return;
  for (int32_t i = 0; i < default_session.DatabaseCount(); ++i) {
    TABSDatabase& database = AsDatabase(default_session.Database(i));
    if (!database.Temporary() && SameComponentName(database.DatabaseName(), database_name_) &&
        SameComponentName(database.SessionName(), session_name_)) {
      database.SetSession(false);
      return;
    }
  }
}

bool TABSDataSet::OpenDatabase() {
  TABSEngineRuntime::CheckRunning();
  TABSSession& session = TABSEngineRuntime::Sessions().GetSession(session_name_);
  TABSDatabase& database = AsDatabase(session.OpenDatabase(database_name_, Owner()));
  database_ = &database;
  database.AttachDataSet(*this);
  return true;
}

void TABSDataSet::CloseDatabase() noexcept {
  // The local copy is needed because database_ is cleared before the session is asked to close the
  // database. The failure path clears it as well, so the dataset is detached from its own side
  // whatever happens.
  TABSDatabase* database = database_;
  if (database == nullptr) return;
  try {
    platform::ReentrantLockGuard guard(TABSEngineRuntime::SessionLock());
    database->DetachDataSet(*this);
    database_ = nullptr;
    if (TABSSession* session = database->Session()) session->CloseDatabase(*database);
  } catch (...) {
    database_ = nullptr;
  }
}

void TABSDataSet::CloseForDatabaseClose() {
  Close();
  // A cursor opened alone (a statement's target kept between runs) must
  // not outlive its database's connection either.
  CloseCursorOnly();
}

void TABSDataSet::ForgetDatabase() noexcept {
  // Drops the link without detaching or closing anything. With the mask at zero, a later release
  // of a flag finds its bit clear and returns, while the next flag set opens the database afresh.
  database_ = nullptr;
  db_flags_ = 0;
}

// ---------------------------------------------------------------- open, close

void TABSDataSet::SetActiveValue(bool active) {
  // A pending edit or insert is cancelled before the framework starts closing, while the cursor
  // and the record buffers are still there.
  if (!active && (State() == platform::DataSetState::Edit || State() == platform::DataSetState::Insert)) {
    CancelRecordChanges();
  }
  platform::DataSet::SetActiveValue(active);
}

void TABSDataSet::OpenTableCursor(bool info_query) {
  // Checked before the flag is set, so a blank name fails without the database being held.
  if (database_name_.empty()) throw platform::DatabaseError(this, "DatabaseName property is blank");
  SetDBFlag(kCursorFlag, true);
  if (cursor_ == nullptr) {
    cursor_ = CreateHandle();
  } else if (database_ != nullptr) {
    // A kept cursor works on the connection the dataset holds now.
    cursor_->Session = database_->Handle();
  }
  if (cursor_ == nullptr) throw EABSException(kCreateHandleCode, "Error creating table handle");
  platform::DataSet::OpenTableCursor(info_query);
  // The open's own read comes next.
  skip_open_read_ = defer_first_read_ && !info_query;
}

void TABSDataSet::OpenCursorOnly() {
  CheckInactive();
  index_defs_fresh_ = false;
  if (database_name_.empty()) throw platform::DatabaseError(this, "DatabaseName property is blank");
  SetDBFlag(kCursorFlag, true);
  try {
    if (cursor_ == nullptr) {
      cursor_ = CreateCursorOnlyHandle();
    } else if (database_ != nullptr) {
      cursor_->Session = database_->Handle();
    }
    if (cursor_ == nullptr) throw EABSException(kCreateHandleCode, "Error creating table handle");
  } catch (...) {
    // Gives back both the cursor and the database hold. CloseCursorOnly swallows its own errors,
    // so the exception rethrown next is the one that made the open fail.
    CloseCursorOnly();
    throw;
  }
}

void TABSDataSet::CloseCursorOnly() noexcept {
  index_defs_fresh_ = false;
  try {
    if (cursor_ != nullptr) DestroyHandle();
  } catch (...) {
    // The cursor goes with the component at the latest.
  }
  // A separate try block, so the database hold is released even when destroying the handle threw.
  try {
    SetDBFlag(kCursorFlag, false);
  } catch (...) {
    // Letting the database go never fails the statement it followed.
  }
}

void TABSDataSet::LoadFieldDefs() {
  GetFieldDefs().Clear();
  // Without a cursor the definitions stay empty, having been cleared just above.
  if (cursor_ == nullptr) return;
  cursor_->CreateMissing = false;
  cursor_->InitFieldDefs();
  // Definitions kept from the last close are taken back if they still match; otherwise the engine,
  // framework and dataset-level lists are all rebuilt from the cursor, and fresh marks are stored
  // for the next comparison.
  if (!TakeKeptFieldDefs()) {
    engine_field_defs_.Assign(cursor_->VisibleFieldDefs);
    EngineFieldDefsToFieldDefs(engine_field_defs_, cursor_->ConstraintDefs, GetFieldDefs());
    // The cursor's own list: a copy does not carry the link to the table field.
    EngineDefsToAdvFieldDefs(cursor_->VisibleFieldDefs, cursor_->TableFieldDefs, cursor_->ConstraintDefs,
                             AdvFieldDefs);
    RestructureFieldDefs.Assign(AdvFieldDefs);
    if (KeepsLoadedDefinitions() &&
        !NotNullMarks(cursor_->VisibleFieldDefs, cursor_->TableFieldDefs, cursor_->ConstraintDefs,
                      kept_not_null_marks_)) {
      // Never matched: constraints beyond not-null rebuild every time.
      kept_not_null_marks_.assign(1, 0xFF);
    }
  }
  // The flag serves one load only: it is cleared as it is used, so a later open converts the index
  // lists again unless its handle has loaded them too.
  if (index_defs_fresh_) {
    index_defs_fresh_ = false;
    return;
  }
  const TABSIndexDefs& indexes = cursor_->GetIndexDefs();
  // No indexes before and none now: the lists would come out as they are.
  if (indexes.GetCount() == 0 && AdvIndexDefs.Count() == 0 && RestructureIndexDefs.Count() == 0) return;
  if (KeepsLoadedDefinitions()) {
    // On a match the lists already hold what a conversion would produce. The flag is lowered
    // during the comparison and raised again on success, so a comparison or copy that throws makes
    // the next load rebuild.
    if (std::exchange(index_defs_kept_, false) && SameAdvIndexSource(kept_index_defs_, indexes)) {
      index_defs_kept_ = true;
      return;
    }
    kept_index_defs_.Assign(indexes);
    index_defs_kept_ = true;
  }
  EngineIndexDefsToAdvIndexDefs(indexes, AdvIndexDefs);
  RestructureIndexDefs.Assign(AdvIndexDefs);
}

bool TABSDataSet::TakeKeptFieldDefs() {
  const bool kept = std::exchange(field_defs_kept_, false);
  // The operands depend on their order: NotNullMarks fills the scratch marks that the last one
  // compares. Equal fields are not enough, since a changed not-null constraint must also force a
  // rebuild.
  const bool same = kept && engine_field_defs_.SameAs(cursor_->VisibleFieldDefs) &&
                    NotNullMarks(cursor_->VisibleFieldDefs, cursor_->TableFieldDefs, cursor_->ConstraintDefs,
                                 not_null_marks_scratch_) &&
                    not_null_marks_scratch_ == kept_not_null_marks_;
  if (!same) {
    kept_field_defs_.Clear();
    return false;
  }
  GetFieldDefs() = std::move(kept_field_defs_);
  // A moved-from list has no guaranteed content, so it is cleared explicitly.
  kept_field_defs_.Clear();
  return true;
}

void TABSDataSet::OpenTableData() {
  index_defs_fresh_ = false;
  if (cursor_ == nullptr) return;
  FreeBeforeEditImage();
  BuildIndexFieldMap();
  platform::FieldDefs& defs = GetFieldDefs();
  for (int32_t i = 0; i < defs.Count(); ++i) {
    if (defs[i].DataType == platform::ftGuid) defs[i].Size = kGuidSize;
  }
  platform::DataSet::OpenTableData();
  // Every buffer the cursor makes for the dataset has room for the
  // calculated fields behind the record.
  cursor_->RecordSize += CalcFieldsSize();
  // Both sizes grow by the same amount, after the base call and before any size is used below.
  cursor_->RecordBufferSize += CalcFieldsSize();
  cursor_->FilterCallback = nullptr;
  if (Filtered()) {
    ActivateFilter();
  } else {
    DeactivateFilter();
  }
  key_buffers_.clear();
  // Taken after the enlargement: a record of 200 bytes with 16 bytes of calculated fields gives
  // key buffers of 216. The old buffers are dropped because their size may differ; MakeKeyBuffers
  // makes new ones on first use.
  key_buffer_size_ = cursor_->RecordSize;
  ResetRange();
  MasterChanged();
}

void TABSDataSet::CloseTableCursor() {
  index_defs_fresh_ = false;
  // The window is dropped without calling its leave function, as no further rows will be read and
  // a separate cursor for them would be wasted.
  window_ = TABSForwardWindow{};
  if (cursor_ != nullptr) {
    // BLOB streams still held go while the record buffers they belong to
    // live; the cursor must not reach the buffers once they are freed.
    try {
      cursor_->CurrentRecordBuffer = ActiveBuffer();
      cursor_->FreeBlobs(TBlobsToFree::All);
    } catch (...) {
      // Closing goes on; the streams go with the cursor at the latest.
    }
  }
  // The destructor clears the cursor's buffer pointers whether the framework's close returns or
  // throws. Stack unwinding runs it before the catch block below, so the cursor is never destroyed
  // while pointing at freed buffers.
  struct ForgetBuffers {
    TABSDataSet& dataset;
    ~ForgetBuffers() {
      if (dataset.cursor_ != nullptr) {
        dataset.cursor_->CurrentRecordBuffer = nullptr;
        dataset.cursor_->OldRecordBuffer = nullptr;
      }
    }
  };
  try {
    ForgetBuffers forget{*this};
    platform::DataSet::CloseTableCursor();
  } catch (...) {
    // An error from destroying the handle is swallowed here so that the rethrow below reports the
    // framework's original failure.
    try {
      if (cursor_ != nullptr) DestroyHandle();
    } catch (...) {
    }
    SetDBFlag(kCursorFlag, false);
    throw;
  }
  try {
    if (cursor_ != nullptr) DestroyHandle();
  } catch (...) {
    // Each failing path releases the database hold before rethrowing, so a failed close does not
    // keep the database attached through this flag.
    SetDBFlag(kCursorFlag, false);
    throw;
  }
  SetDBFlag(kCursorFlag, false);
}

void TABSDataSet::CloseTableData() {
  skip_open_read_ = false;
  open_read_pending_ = false;
  FreeBeforeEditImage();
  FreeKeyBuffers();
  platform::DataSet::CloseTableData();
  // Definitions are set aside only when they are complete: marked as updated and equal in number
  // to the engine's. With 5 engine fields and 4 framework definitions they are dropped.
  field_defs_kept_ = KeepsLoadedDefinitions() && GetFieldDefs().Updated() &&
                     GetFieldDefs().Count() == engine_field_defs_.GetCount();
  if (field_defs_kept_) {
    // engine_field_defs_ is deliberately left filled here, as TakeKeptFieldDefs compares it with
    // the next cursor's visible fields.
    kept_field_defs_ = std::move(GetFieldDefs());
  } else {
    engine_field_defs_.Clear();
  }
  GetFieldDefs().Clear();
  GetFieldDefs().SetUpdated(false);
  index_field_numbers_.clear();
  index_key_size_ = 0;
}

void TABSDataSet::DestroyHandle() {
  // With keep_cursor_ set the call does nothing. Otherwise the projection and filter settings are
  // undone before the reset, which matters for a lent cursor: its deleter does not free it, so it
  // lives on and must not call back into this dataset.
  if (!keep_cursor_ && cursor_ != nullptr) {
    cursor_->KeepProjection = false;
    cursor_->FilterCallback = nullptr;
    cursor_.reset();
  }
  if (!keep_cursor_) cursor_.reset();
}

void TABSDataSet::ReportException(const std::exception& error) {
  if (filter_event_running_) filter_event_failed_ = true;
  // The engine's prompts are used only while the runtime is running; otherwise the framework
  // reports the error.
  if (TABSEngineRuntime::Running()) {
    TABSEngineRuntime::Prompts().ReportError(error.what());
  } else {
    platform::DataSet::ReportException(error);
  }
}

void TABSDataSet::FreeBeforeEditImage() noexcept {
  before_edit_.reset();
  before_edit_size_ = 0;
  // The cursor's pointer to the old record is cleared along with the image, so it cannot refer to
  // freed memory.
  if (cursor_ != nullptr) cursor_->OldRecordBuffer = nullptr;
}

void TABSDataSet::FreeKeyBuffers() noexcept {
  // The range is cancelled before the buffers go, so the cursor is not left with a range whose
  // keys could lie in them.
  if (cursor_ != nullptr) cursor_->CancelRange();
  key_buffers_.clear();
  key_buffer_size_ = 0;
}

void TABSDataSet::MakeKeyBuffers() const {
  // Does nothing when the buffers exist or the dataset is closed, where the size is 0. Callers
  // must therefore cope with an empty list, as ResetRange and KeyBuffer do.
  if (!key_buffers_.empty() || key_buffer_size_ <= 0 || cursor_ == nullptr) return;
  for (int32_t i = 0; i < kKeyBufferCount; ++i) {
    key_buffers_.push_back(MakeMemBlock(key_buffer_size_));
    ClearKeyBuffer(key_buffers_.back().get());
  }
}

// ---------------------------------------------------------------- index and range

void TABSDataSet::BuildIndexFieldMap() {
  // Cleared first, so a dataset without a cursor or a current index ends with no key fields and a
  // key size of 0.
  index_field_numbers_.clear();
  index_key_size_ = 0;
  if (cursor_ == nullptr || cursor_->IndexName.empty()) return;
  TABSIndexDefs& indexes = cursor_->GetIndexDefs();
  const int32_t position = indexes.IndexOfName(cursor_->IndexName);
  if (position < 0) {
    throw EABSException(kIndexNotFoundCode, "Cannot find index %s", {cursor_->IndexName});
  }
  const TABSIndexDef& index = indexes.GetItem(position);
  for (const TABSIndexColumn& column : index.Columns) {
    const int32_t field = cursor_->VisibleFieldDefs.IndexOfName(column.FieldName);
    // Numbers are 1-based: a column at position 2 is stored as 3, and one not visible (-1) as 0.
    // Hidden columns keep their place in the list but add nothing to the key size, so columns of 4
    // and 20 bytes give 24.
    index_field_numbers_.push_back(field + 1);
    if (field >= 0) index_key_size_ += cursor_->VisibleFieldDefs.GetItem(field).DataSize;
  }
}

void TABSDataSet::SwitchToIndex(std::string_view index_name) {
  // Comes before the cursor reference is taken, because leaving the window can switch the dataset
  // to another cursor.
  LeaveForwardWindow();
  TABSLocalCursor& cursor = RequireCursor(kHasKeyFieldsNilCode);
  ResetRange();
  UpdateCursorPos();
  const std::string engine_name = platform::Utf8ToEngine(index_name);
  // Copied by value, since SetIndexName changes the cursor's name and the old one is needed for
  // the way back.
  const std::string previous = cursor.IndexName;
  cursor.SetIndexName(engine_name);
  try {
    BuildIndexFieldMap();
  } catch (...) {
    // The cursor's index and the field map must describe the same key, so both are restored before
    // the error goes on.
    cursor.SetIndexName(previous);
    BuildIndexFieldMap();
    throw;
  }
  MarkPositionUnknown();
}

bool TABSDataSet::ResetRange() {
  if (cursor_ == nullptr) return false;
  // Returns true only when a range was in force and its keys have been cleared. Without range keys
  // the cancel still runs, but no key buffers are made for it.
  if (cursor_->RangeStartKey == nullptr && cursor_->RangeEndKey == nullptr) {
    cursor_->CancelRange();
    return false;
  }
  LeaveForwardWindow();
  MakeKeyBuffers();
  if (key_buffers_.size() < kKeyBufferCount) {
    cursor_->CancelRange();
    return false;
  }
  ClearKeyBuffer(key_buffers_[3].get());
  ClearKeyBuffer(key_buffers_[4].get());
  cursor_->CancelRange();
  return true;
}

void TABSDataSet::ClearKeyBuffer(uint8_t* buffer) const {
  TABSLocalCursor& cursor = RequireCursor(kHasKeyFieldsNilCode);
  // The trailer too (whether a key was entered, whether it is exclusive, how
  // many fields count): a new buffer, or the applied range's copies after a
  // reset, must not name a key they were never given.
  std::memset(buffer, 0, static_cast<size_t>(cursor.DataSetRecordSize));
  // Defaults are left out, so a cleared key holds no column values that nobody entered.
  cursor.InitRecord(buffer, TApplyDefaults::No);
}

uint8_t* TABSDataSet::KeyBuffer(int32_t which) const {
  MakeKeyBuffers();
  // Gives nil for -1 or 6, and for every number while the dataset is closed, because the list is
  // then empty.
  if (which < 0 || static_cast<size_t>(which) >= key_buffers_.size()) return nullptr;
  return key_buffers_[static_cast<size_t>(which)].get();
}

bool TABSDataSet::HasKeyFields() const { return RequireCursor(kHasKeyFieldsNilCode).IndexFieldCount > 0; }

bool TABSDataSet::IsIndexField(const platform::Field& field) {
  // Needed because the map stores 0 for key columns the dataset does not show; without this check
  // a field numbered 0 would match one of them.
  if (field.FieldNo() <= 0) return false;
  for (int32_t number : index_field_numbers_) {
    if (number == field.FieldNo()) return true;
  }
  return false;
}

}  // namespace roz
