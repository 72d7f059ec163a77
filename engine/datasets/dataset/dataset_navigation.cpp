// TABSDataSet: record buffers, reading records, record numbers and
// bookmarks.
#include <cstring>
#include <utility>

#include "engine/core/errors/exception.h"
#include "engine/core/errors/nil_pointer.h"
#include "engine/datasets/dataset/dataset.h"
#include "engine/datasets/dataset/dataset_scopes.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/records/cursor_record.h"
#include "engine/datasets/records/record_buffer_scope.h"
#include "platform/db/database_error.h"

namespace roz {

using platform::Bookmark;
using platform::BookmarkFlag;
using platform::DataSetState;
using platform::GetMode;
using platform::GetResult;
using platform::OptionalBookmark;

namespace {

// Moves records between the cursor and the framework's buffers and keeps the two positions in
// step. A buffer carries its record's ID and a flag byte straight after the record data;
// FetchRecord writes them, and the bookmark methods read them back to place the cursor. A forward
// window can limit reading to a run of rows, as long as the calls only go forward, restart or stay
// on the last row. Other requests first call LeaveForwardWindow, whose callback may replace
// cursor_, so a cursor reference has to be taken after that call, not before.
constexpr int32_t kRetrieveCode = 10026;
constexpr uint8_t kBookmarkBytes = RecordID::kSize;
// An open dataset's own record buffers: the active one and the scratch.
constexpr size_t kSpareRecordBuffers = 2;

}  // namespace

// ---------------------------------------------------------------- buffers

uint8_t* TABSDataSet::AllocateRecordBuffer() {
  TABSLocalCursor& cursor = RequireCursor(10052);
  if (!spare_record_buffers_.empty()) {
    // Spares of another size serve no record of this cursor's.
    if (MemoryManager().GetBlockSize(spare_record_buffers_.back().get()) != cursor.RecordSize) {
      // Only the last spare is measured, but all are dropped, as they were kept for records of the
      // earlier size.
      spare_record_buffers_.clear();
      return cursor.AllocRecordBuffer();
    }
    uint8_t* buffer = spare_record_buffers_.back().release();
    spare_record_buffers_.pop_back();
    // As a new buffer is: zeroed.
    std::memset(buffer, 0, static_cast<size_t>(cursor.RecordSize));
    return buffer;
  }
  return cursor.AllocRecordBuffer();
}

void TABSDataSet::ReleaseRecordBuffer(uint8_t* buffer) {
  TABSLocalCursor& cursor = RequireCursor(10053);
  if (buffer == nullptr || !KeepsLoadedDefinitions() || spare_record_buffers_.size() >= kSpareRecordBuffers) {
    cursor.FreeRecordBuffer(buffer);
    return;
  }
  // What the record's data refers to is released now, while the block itself is kept for
  // AllocateRecordBuffer to hand out again.
  cursor.ReleaseRecordBufferData(buffer);
  spare_record_buffers_.emplace_back(buffer);
}

int32_t TABSDataSet::RecordDataSize() const { return RequireCursor(10055).RecordDataSize; }

int32_t TABSDataSet::CalculatedAreaOffset() const { return RequireCursor(10040).DataSetAreaOffset; }

void TABSDataSet::ClearCalculatedArea(uint8_t* buffer) {
  if (buffer == nullptr) ThrowNilPointer(10039);
  RequireCursor(10040);
  platform::DataSet::ClearCalculatedArea(buffer);
}

void TABSDataSet::InitRecordValues(uint8_t* buffer) { RequireCursor(10054).InitRecord(buffer, TApplyDefaults::Yes); }

void TABSDataSet::InitNewRecordBuffer(uint8_t* buffer) {
  platform::DataSet::InitNewRecordBuffer(buffer);
  // The new record has no place in the table yet, so it gets a reserved address. The Inserted flag
  // makes ReadCurrentRecord and ActiveRecordID refuse it.
  RequireCursor(10054).SetBufferRecordID(buffer, kNewRecordAddress, static_cast<uint8_t>(BookmarkFlag::Inserted));
}

// ---------------------------------------------------------------- bookmarks

void TABSDataSet::ReadBookmarkData(const uint8_t* buffer, Bookmark& bookmark) const {
  if (buffer == nullptr) ThrowNilPointer(10034);
  const TABSLocalCursor& cursor = RequireCursor(10035);
  bookmark.fill(0);
  // The framework's bookmark may be longer than a record ID; filling it with zeros first keeps two
  // bookmarks of one record equal byte for byte.
  std::memcpy(bookmark.data(), buffer + cursor.RecordDataSize, kBookmarkBytes);
}

void TABSDataSet::WriteBookmarkData(uint8_t* buffer, const Bookmark& bookmark) {
  if (buffer == nullptr) ThrowNilPointer(10058);
  const TABSLocalCursor& cursor = RequireCursor(10061);
  std::memcpy(buffer + cursor.RecordDataSize, bookmark.data(), kBookmarkBytes);
}

BookmarkFlag TABSDataSet::ReadBookmarkFlag(const uint8_t* buffer) const {
  if (buffer == nullptr) ThrowNilPointer(10059);
  const TABSLocalCursor& cursor = RequireCursor(10057);
  // With RecordDataSize 40 the ID starts at byte 40 and the flag is the byte at 40 +
  // kBookmarkBytes.
  return static_cast<BookmarkFlag>(buffer[cursor.RecordDataSize + kBookmarkBytes]);
}

void TABSDataSet::WriteBookmarkFlag(uint8_t* buffer, BookmarkFlag flag) {
  if (buffer == nullptr) ThrowNilPointer(10060);
  const TABSLocalCursor& cursor = RequireCursor(10057);
  buffer[cursor.RecordDataSize + kBookmarkBytes] = static_cast<uint8_t>(flag);
}

void TABSDataSet::MoveToBookmark(const Bookmark& bookmark) {
  if (InForwardWindow() && !window_.StandsOn(RecordID::Read(bookmark.data()))) LeaveForwardWindow();
  TABSLocalCursor& cursor = RequireCursor(10037);
  cursor.CurrentRecordID = RecordID::Read(bookmark.data());
  // The end marks belong to the position just left. Both are cleared so that the next read starts
  // from the ID set here.
  cursor.Bof = false;
  cursor.Eof = false;
}

void TABSDataSet::MoveToRecordBuffer(uint8_t* buffer) {
  if (buffer == nullptr) ThrowNilPointer(10047);
  RequireCursor(10046);
  // Left before the buffer is read: the switch gives the record shown its
  // address in the copy.
  if (InForwardWindow() && !window_.StandsOn(RequireCursor(10046).BufferRecordID(buffer))) LeaveForwardWindow();
  Bookmark bookmark{};
  ReadBookmarkData(buffer, bookmark);
  MoveToBookmark(bookmark);
}

bool TABSDataSet::IsBookmarkValid(const OptionalBookmark& bookmark) {
  if (cursor_ == nullptr || !bookmark) return false;
  LeaveForwardWindow();
  // The probe below moves the cursor and reads into a scratch buffer; the two scopes put position
  // and current buffer back on return.
  PositionScope position(*cursor_);
  TABSRecordBufferScope scratch(*cursor_, TABSRecordBufferScope::TScratch{});
  cursor_->Bof = false;
  cursor_->Eof = false;
  cursor_->CurrentRecordID = RecordID::Read(bookmark->data());
  return cursor_->GetRecord(grmCurrent) == grOK;
}

int64_t TABSDataSet::RecordNumberOfBookmark(const Bookmark& bookmark) {
  LeaveForwardWindow();
  PositionScope position(*cursor_);
  TABSRecordBufferScope scratch(*cursor_, TABSRecordBufferScope::TScratch{});
  cursor_->Bof = false;
  cursor_->Eof = false;
  cursor_->CurrentRecordID = RecordID::Read(bookmark.data());
  // A bookmark whose record cannot be read counts as -1, so CompareBookmarkPositions sorts it
  // before any readable one: 7 against -1 gives 1.
  return cursor_->GetRecord(grmCurrent) == grOK ? cursor_->GetRecNo() : -1;
}

int32_t TABSDataSet::CompareBookmarkPositions(const OptionalBookmark& a, const OptionalBookmark& b) {
  if (!a || !b || cursor_ == nullptr) return platform::DataSet::CompareBookmarkPositions(a, b);
  const int64_t first = RecordNumberOfBookmark(*a);
  const int64_t second = RecordNumberOfBookmark(*b);
  if (first == second) return 0;
  return first > second ? 1 : -1;
}

// ---------------------------------------------------------------- records

GetResult TABSDataSet::FetchRecord(uint8_t* buffer, GetMode mode, bool do_check) {
  RequireCursor(10041);
  // Works once: the first read after the flag is set reports the end without touching the cursor,
  // and open_read_pending_ remembers that this read is still owed. The next call clears that mark
  // and reads normally.
  if (skip_open_read_) {
    skip_open_read_ = false;
    open_read_pending_ = true;
    return GetResult::Eof;
  }
  open_read_pending_ = false;
  // The window survives only a Next after it has started, or a Current on the row it stands on.
  // Prior, or a Current elsewhere, falls through to LeaveForwardWindow.
  const bool windowed = InForwardWindow() &&
                        ((mode == GetMode::Next && window_.Started) ||
                         (mode == GetMode::Current && window_.StandsOn(cursor_->CurrentRecordID)));
  if (!windowed) LeaveForwardWindow();
  TABSLocalCursor& cursor = RequireCursor(10041);
  cursor.CurrentRecordBuffer = buffer;
  // The cast relies on the framework's and the engine's read modes having the same numeric values.
  const TABSGetRecordResult result = windowed && mode == GetMode::Next
                                         ? FetchInForwardWindow(cursor)
                                         : cursor.GetRecord(static_cast<TABSGetRecordMode>(mode));
  switch (result) {
    case grOK:
      cursor.SetBufferRecordID(buffer, cursor.CurrentRecordID, static_cast<uint8_t>(BookmarkFlag::Current));
      return GetResult::Ok;
    case grBOF: return GetResult::Bof;
    case grEOF: return GetResult::Eof;
    default:
      if (do_check) throw EABSException(kRetrieveCode, "Cannot retreive record");
      return GetResult::Error;
  }
}

TABSGetRecordResult TABSDataSet::FetchInForwardWindow(TABSLocalCursor& cursor) {
  // Past the window the cursor stays on its last row.
  if (window_.Full()) return grEOF;
  // The count lives in the window, so a skip that stops early resumes where it was. With Skip 2,
  // the first call passes over two rows and returns the third; later calls skip nothing.
  for (; window_.Skipped < window_.Skip; ++window_.Skipped) {
    const TABSGetRecordResult passed = cursor.GetRecord(grmNext);
    if (passed != grOK) return passed;
  }
  const TABSGetRecordResult result = cursor.GetRecord(grmNext);
  if (result == grOK) {
    ++window_.Shown;
    window_.HasLast = true;
    window_.Last = cursor.CurrentRecordID;
  }
  return result;
}

void TABSDataSet::LimitForwardReads(const TABSLocalCursor& cursor, int64_t skip, int64_t count,
                                    std::function<void()> leave) {
  window_ = TABSForwardWindow{};
  window_.Cursor = &cursor;
  // A negative skip counts as none; count is stored as given. Any earlier window is replaced
  // without its Leave being called.
  window_.Skip = skip < 0 ? 0 : skip;
  window_.Count = count;
  window_.Leave = std::move(leave);
}

void TABSDataSet::EndForwardWindow(const TABSLocalCursor& cursor) noexcept {
  // The test keeps a cursor from ending a window that was set for another one. Leave is not called
  // here.
  if (window_.Cursor == &cursor) window_ = TABSForwardWindow{};
}

void TABSDataSet::LeaveForwardWindow() const {
  if (!InForwardWindow()) return;
  // The callback is moved out and the window emptied before it runs. It may come back through
  // SwitchToCursor and ActivateFilter, which leaves the window too and must then find none.
  std::function<void()> leave = std::move(window_.Leave);
  window_ = TABSForwardWindow{};
  if (leave) leave();
}

bool TABSDataSet::ReadCurrentRecord(uint8_t* buffer) {
  if (cursor_ == nullptr || ActiveBuffer() == nullptr) return false;
  if (ReadBookmarkFlag(ActiveBuffer()) != BookmarkFlag::Current) return false;
  // May leave the window and so change cursor_, which is why the scope below dereferences it only
  // afterwards.
  MoveToRecordBuffer(ActiveBuffer());
  TABSRecordBufferScope current(*cursor_, buffer);
  if (cursor_->GetRecord(grmCurrent) != grOK) return false;
  cursor_->SetBufferRecordID(buffer, cursor_->CurrentRecordID, static_cast<uint8_t>(BookmarkFlag::Current));
  return true;
}

bool TABSDataSet::ActiveRecordID(RecordID& id) const {
  if (cursor_ == nullptr || ActiveBuffer() == nullptr) return false;
  if (ReadBookmarkFlag(ActiveBuffer()) != BookmarkFlag::Current) return false;
  id = cursor_->BufferRecordID(ActiveBuffer());
  return true;
}

void TABSDataSet::SwitchToCursor(TABSLocalCursor& cursor, RecordID active) {
  TABSLocalCursor& current = RequireCursor(10046);
  // Ends the window without its callback, since the switch itself is under way.
  EndForwardWindow(current);
  // The buffers already allocated stay in use, so record size, data size and calculated area must
  // all match; otherwise IDs and fields would be read at wrong offsets.
  if (cursor.RecordSize != current.RecordSize || cursor.RecordDataSize != current.RecordDataSize ||
      cursor.DataSetAreaOffset != current.DataSetAreaOffset) {
    throw EABSException(30790, "Cannot switch the result to a cursor of another record form");
  }
  // Copied while the old cursor is still held; current is not used once cursor_ has been replaced.
  cursor.ReadOnly = current.ReadOnly;
  cursor_ = TABSDataSetCursor(&cursor, TABSCursorOwnership(false));
  MarkPositionUnknown();
  uint8_t* shown = ActiveBuffer();
  if (shown != nullptr && ReadBookmarkFlag(shown) == BookmarkFlag::Current) {
    // The shown record's BLOB references and address are the new cursor's
    // from here on. Read before the filter is set: a filter being turned
    // on need not pass it.
    cursor.SetBufferRecordID(shown, active, static_cast<uint8_t>(BookmarkFlag::Current));
    MoveToRecordBuffer(shown);
    TABSRecordBufferScope scope(cursor, shown);
    if (cursor.GetRecord(grmCurrent) != grOK) throw EABSException(30790, "Cannot switch the result to its copy");
    cursor.SetBufferRecordID(shown, cursor.CurrentRecordID, static_cast<uint8_t>(BookmarkFlag::Current));
  }
  // The filter was set on the old cursor only, so it has to be installed on this one as well.
  if (Filtered()) ActivateFilter();
}

void TABSDataSet::MoveToStart() {
  RequireCursor(10044).First();
  // Going to the start is the one jump that keeps a window: it begins over instead of being left.
  if (InForwardWindow()) window_.Restart();
}

void TABSDataSet::MoveToEnd() {
  // The last row of the whole result can lie beyond the window, so the window cannot be kept.
  LeaveForwardWindow();
  RequireCursor(10045).Last();
}

int32_t TABSDataSet::GetRecordCountValue() const {
  if (!Active()) return 0;
  // The count asked for is the cursor's, not the number of rows shown through the window.
  LeaveForwardWindow();
  return static_cast<int32_t>(RequireCursor(10056).GetRecordCount());
}

int32_t TABSDataSet::GetRecordNumber() const {
  RequireCursor(10043);
  // An unposted record has no number. Returning here also keeps the forward window, which the
  // steps below would leave.
  if (State() == DataSetState::Insert) return -1;
  LeaveForwardWindow();
  TABSLocalCursor& cursor = RequireCursor(10043);
  // While fields are being calculated, the record concerned may not be the active one, so the
  // state's buffer is used.
  const uint8_t* record = State() == DataSetState::CalcFields ? StateRecordBuffer() : ActiveBuffer();
  if (record == nullptr) return -1;
  PositionScope position(cursor);
  cursor.Bof = false;
  cursor.Eof = false;
  cursor.CurrentRecordID = cursor.BufferRecordID(record);
  return static_cast<int32_t>(cursor.GetRecNo());
}

void TABSDataSet::SetRecordNumber(int32_t rec_no) {
  LeaveForwardWindow();
  TABSLocalCursor& cursor = RequireCursor(10042);
  DoBeforeScroll();
  cursor.SetRecNo(rec_no);
  MarkPositionUnknown();
  // Centred on the record: neither end is reached.
  try {
    Resync(true);
  } catch (const platform::DatabaseError&) {
    Resync(false);
  }
  DoAfterScroll();
}

void TABSDataSet::RefreshCursorRecords() {
  // Only a record event needs this: its answer can change without the filter changing, and the
  // bitmap would keep the old answers. A filter made of text alone leaves the bitmap as it is.
  if (Active() && cursor_ != nullptr && Filtered() && OnFilterRecord()) cursor_->ResetRecordBitmap();
}

}  // namespace roz
