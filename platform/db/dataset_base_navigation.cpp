// DataSet's navigation: moving through the records, resynchronising with
// the cursor, bookmarks, and the searches built on them.
#include "platform/db/dataset_base.h"

#include "platform/db/database_error.h"

namespace platform {

// ---------------------------------------------------------------- navigation

void DataSet::DoBeforeScroll() { Fire(BeforeScroll, *this); }

void DataSet::DoAfterScroll() { Fire(AfterScroll, *this); }

void DataSet::ClearBuffers() { has_record_ = false; }

// Reads into scratch_ and swaps only on success, so a failed fetch leaves the active record and
// has_record_ as they were.
bool DataSet::FetchInto(GetMode mode, bool do_check) {
  if (FetchRecord(scratch_, mode, do_check) != GetResult::Ok) {
    // The cursor has left the active record.
    position_known_ = false;
    return false;
  }
  ComputeCalculatedFields(scratch_);
  std::swap(active_, scratch_);
  has_record_ = true;
  position_known_ = true;
  return true;
}

void DataSet::UpdateCursorPos() {
  // Moves the cursor lazily: nothing happens while it is known to stand on the active record, or
  // when there is no record to stand on.
  if (position_known_ || !has_record_) return;
  MoveToRecordBuffer(active_);
  position_known_ = true;
}

bool DataSet::MoveOne(GetMode mode) {
  UpdateCursorPos();
  return FetchInto(mode, true);
}

void DataSet::MoveFirst() {
  CheckBrowseMode();
  DoBeforeScroll();
  // Clearing has_record_ first makes it tell the result of the fetch: if no record comes, it stays
  // false and eof_ is set beside bof_.
  ClearBuffers();
  MoveToStart();
  position_known_ = false;
  FetchInto(GetMode::Next, true);
  bof_ = true;
  eof_ = !has_record_;
  SendDataEvent(DataEvent::DataSetChange);
  DoAfterScroll();
}

void DataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  MoveToEnd();
  position_known_ = false;
  FetchInto(GetMode::Prior, true);
  eof_ = true;
  bof_ = !has_record_;
  SendDataEvent(DataEvent::DataSetChange);
  DoAfterScroll();
}

void DataSet::MoveNext() { MoveBy(1); }

void DataSet::Prior() { MoveBy(-1); }

// Returns the signed number of records actually moved. On the first of three records, MoveBy(5)
// succeeds twice, fails on the third fetch, sets eof_ and returns 2 with the last record still
// active. A following MoveBy(-1) first puts the cursor back on that record, then fetches the
// second.
int32_t DataSet::MoveBy(int32_t distance) {
  CheckBrowseMode();
  int32_t moved = 0;
  DoBeforeScroll();
  // A move past an end already reached sends no scroll event, yet BeforeScroll and AfterScroll
  // still fire.
  if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
    bof_ = false;
    eof_ = false;
    for (; distance > 0; --distance, ++moved) {
      if (!MoveOne(GetMode::Next)) {
        eof_ = true;
        break;
      }
    }
    for (; distance < 0; ++distance, --moved) {
      if (!MoveOne(GetMode::Prior)) {
        bof_ = true;
        break;
      }
    }
    SendDataEvent(DataEvent::DataSetScroll);
  }
  DoAfterScroll();
  return moved;
}

void DataSet::SetRecNo(int32_t rec_no) {
  CheckBrowseMode();
  SetRecordNumber(rec_no);
}

// Brings the active record in line with the cursor. With exact, a missing record is an error;
// otherwise the next record is tried, then the prior one, and if both fail the dataset counts as
// empty. After deleting the last of several records, Prior is the fetch that succeeds. Rereading
// the same record keeps bof_ and eof_.
void DataSet::Resync(bool exact) {
  CheckActive();
  if (exact) {
    if (FetchRecord(scratch_, GetMode::Current, false) != GetResult::Ok) {
      position_known_ = false;
      throw DatabaseError(this, "Record not found");
    }
    ComputeCalculatedFields(scratch_);
    std::swap(active_, scratch_);
    has_record_ = true;
    position_known_ = true;
    bof_ = false;
    eof_ = false;
  } else if (FetchInto(GetMode::Current, false)) {
    // The same record, read again.
  } else if (FetchInto(GetMode::Next, false) || FetchInto(GetMode::Prior, false)) {
    bof_ = false;
    eof_ = false;
  } else {
    ClearBuffers();
    bof_ = true;
    eof_ = true;
  }
  SendDataEvent(DataEvent::DataSetChange);
}

void DataSet::Refresh() {
  CheckBrowseMode();
  Fire(BeforeRefresh, *this);
  UpdateCursorPos();
  RefreshCursorRecords();
  Resync();
  Fire(AfterRefresh, *this);
}

// Ends any pending state before navigation or a new change. Unmodified edits are cancelled,
// modified ones posted, and an exception from that post stops the caller before it moves.
void DataSet::CheckBrowseMode() {
  CheckActive();
  SendDataEvent(DataEvent::CheckBrowseMode);
  switch (state_) {
    case DataSetState::Edit:
    case DataSetState::Insert:
      if (modified_) {
        Post();
      } else {
        Cancel();
      }
      break;
    case DataSetState::SetKey: Post(); break;
    default: break;
  }
}

void DataSet::CheckBrowseState() {
  if (Active()) CheckBrowseMode();
}

// ---------------------------------------------------------------- bookmarks

OptionalBookmark DataSet::GetBookmark() const {
  if (state_ != DataSetState::Browse && state_ != DataSetState::Edit && state_ != DataSetState::Insert) {
    return std::nullopt;
  }
  // A new record marked Bof or Eof has no place of its own yet, so it yields no bookmark.
  if (!has_record_ || ReadBookmarkFlag(active_) != BookmarkFlag::Current) return std::nullopt;
  Bookmark bookmark{};
  ReadBookmarkData(active_, bookmark);
  return bookmark;
}

void DataSet::GotoBookmark(const OptionalBookmark& bookmark) {
  if (!bookmark) return;
  CheckBrowseMode();
  DoBeforeScroll();
  MoveToBookmark(*bookmark);
  position_known_ = false;
  // Exact, so a bookmark whose record cannot be fetched throws instead of landing on a neighbour.
  Resync(true);
  DoAfterScroll();
}

// ---------------------------------------------------------------- search

bool DataSet::FindRecord(bool restart, bool go_forward) {
  CheckActive();
  // Cleared beforehand so that a search that throws does not leave an earlier success standing.
  found_ = false;
  found_ = SearchRecord(restart, go_forward);
  return found_;
}

bool DataSet::Locate(std::string_view key_fields, const Variant& key_values, LocateOptions options) {
  CheckActive();
  return LocateRecord(key_fields, key_values, options);
}

Variant DataSet::Lookup(std::string_view key_fields, const Variant& key_values, std::string_view result_fields) {
  CheckActive();
  return LookupValues(key_fields, key_values, result_fields);
}

}  // namespace platform
