/*
 * Serves a query's result straight from its base table until something forces a private copy of
 * the rows. Construction puts the table on the change watch and, where the result is a window of
 * rows, sets that window on the reader. A change of the table, or the callback given with the
 * window, leads to TakeCopy, which copies the rows, moves the reader onto them at the row it was
 * showing and closes the table. From then on ResultCursor answers with the copy, which the
 * destructor deletes.
 */
#include "engine/sql/statements/select/in_place_result.h"

#include <atomic>
#include <string>
#include <vector>

#include "engine/core/containers/unique_name.h"
#include "engine/core/errors/best_effort.h"
#include "engine/core/errors/exception.h"
#include "engine/core/memory/scope_guard.h"
#include "engine/datasets/records/record_appender.h"
#include "engine/datasets/records/record_buffer_scope.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/operators/algebra_operator_base.h"

namespace roz {

namespace {

std::atomic<bool> g_in_place_allowed{true};

}  // namespace

// Asked when a destination is chosen and when a kept plan is taken up, so switching it off leaves
// a result already open in place as it is.
void AllowInPlaceResults(bool allowed) noexcept { g_in_place_allowed = allowed; }
bool InPlaceResultsAllowed() noexcept { return g_in_place_allowed.load(); }

// first_row counts from 1, so 3 gives a skip_ of 2, while 0 and 1 skip nothing. A negative
// top_count means no limit; 0 is a real limit and gives no rows.
TABSInPlaceResult::TABSInPlaceResult(TABSDataSet& reader, TABSTable& table, int64_t first_row, int64_t top_count)
    : reader_(reader), table_(table), skip_(first_row > 1 ? first_row - 1 : 0), count_(top_count) {
  WatchTableChanges(*table_.Cursor(), *this);
  if (skip_ > 0 || count_ >= 0) reader_.LimitForwardReads(*table_.Cursor(), skip_, count_, [this] { TakeCopy(); });
}

TABSInPlaceResult::~TABSInPlaceResult() {
  // Off the watch first, so that a change can't start a copy while the object is being torn down.
  StopWatchingTableChanges(*this);
  if (copy_ == nullptr && table_.Cursor() != nullptr) reader_.EndForwardWindow(*table_.Cursor());
  if (copy_ == nullptr) return;
  BestEffort("dropping the copy of a result", [&] {
    copy_->Close();
    copy_->DeleteTable();
  });
}

// The answer changes once the copy is taken, so a cursor got earlier must not be kept across a
// table change.
TABSLocalCursor* TABSInPlaceResult::ResultCursor() const {
  return copy_ != nullptr ? copy_->Cursor() : table_.Cursor();
}

void TABSInPlaceResult::BeforeTableChange() { TakeCopy(); }

void TABSInPlaceResult::TakeCopy() {
  // Both the watch and the window's callback may come here; the first call makes the copy and
  // later ones find it.
  if (copy_ != nullptr) return;
  TABSLocalCursor& base = *table_.Cursor();
  // The copy holds the window's rows alone: no window over it.
  reader_.EndForwardWindow(base);
  // The reader may not be on this cursor yet, as when the change comes before the query reads.
  // Then there is no row to find again and nothing to switch.
  const bool showing = reader_.Cursor() == &base;
  RecordID shown{};
  const bool has_shown = showing && reader_.ActiveRecordID(shown);
  int64_t shown_place = -1;
  std::unique_ptr<TABSTable> copy = CopyRows(base, has_shown ? &shown : nullptr, shown_place);

  // The copy shows the table's columns as the table's cursor shows them.
  std::vector<std::string> names;
  std::vector<std::string> aliases;
  // CopyRows copies the stored fields in table order; the projection then restores the visible
  // selection, order and names.
  for (int32_t i = 0; i < base.VisibleFieldDefs.GetCount(); ++i) {
    const TABSFieldDef& visible = base.VisibleFieldDefs.GetItem(i);
    names.emplace_back(base.TableFieldDefs.GetItem(visible.FieldNoReference).Name());
    aliases.emplace_back(visible.Name());
  }
  copy->ApplyProjection(names, aliases);
  TABSLocalCursor& copy_cursor = *copy->Cursor();
  copy_cursor.ReadOnly = true;
  // The reader's buffers carry its calculated fields behind the record.
  if (showing && copy_cursor.RecordDataSize == base.RecordDataSize &&
      copy_cursor.DataSetAreaOffset == base.DataSetAreaOffset && copy_cursor.RecordSize < base.RecordSize) {
    copy_cursor.RecordBufferSize += base.RecordSize - copy_cursor.RecordSize;
    copy_cursor.RecordSize = base.RecordSize;
  }

  RecordID place{};
  if (shown_place >= 0) {
    TABSRecordBufferScope walk(copy_cursor, TABSRecordBufferScope::TScratch{});
    copy_cursor.First();
    // First stands before the first row, so reaching place 2 takes three reads.
    for (int64_t i = 0; i <= shown_place; ++i) {
      if (copy_cursor.GetRecord(grmNext) != grOK) throw EABSException(30790, "Cannot switch the result to its copy");
    }
    place = copy_cursor.CurrentRecordID;
  }
  // Set before the switch, so that ResultCursor already gives the copy when the reader moves.
  copy_ = std::move(copy);
  if (showing) reader_.SwitchToCursor(copy_cursor, place);
  // The table is no longer read: a change of its structure may go ahead.
  BestEffort("closing a table read in place", [&] { table_.Close(); });
}

std::unique_ptr<TABSTable> TABSInPlaceResult::CopyRows(TABSLocalCursor& base, const RecordID* shown,
                                                       int64_t& shown_place) {
  auto copy = std::make_unique<TABSTable>();
  copy->UseTemporaryDatabase(true);
  copy->SetDisableTempFiles(base.DisableTempFiles);
  std::string name;
  GenerateUniqueName("TEMPORARY_TABLE_", name);
  copy->SetTableName(name);
  for (int32_t i = 0; i < base.TableFieldDefs.GetCount(); ++i) {
    const TABSFieldDef& stored = base.TableFieldDefs.GetItem(i);
    TABSAdvFieldDef& field = copy->AdvFieldDefs.Add();
    field.Name = std::string(stored.Name());
    // An autoincrement column becomes its plain type, since the copy takes over the values already
    // stored.
    field.DataType = NonAutoincAdvancedType(stored.AdvancedFieldType);
    field.Size = stored.FieldSize;
    field.BlobCompressionAlgorithm = stored.BlobCompressionAlgorithm;
    field.BlobCompressionMode = stored.BlobCompressionMode;
    field.BlobBlockSize = stored.BlobBlockSize;
  }
  copy->CreateTable();
  copy->Open();

  // Every row the result shows, the dataset's own filter aside.
  base.ClearFilter();
  base.FilterCallback = nullptr;
  base.ResetRecordBitmap();
  const int32_t field_count = base.TableFieldDefs.GetCount();
  {
    TABSRecordAppender appender(*copy);
    TABSRecordBufferScope walk(base, TABSRecordBufferScope::TScratch{});
    base.First();
    bool read = true;
    for (int64_t passed = 0; read && passed < skip_; ++passed) read = base.GetRecord(grmNext) == grOK;
    // With skip_ 2 and count_ 2, rows 3 and 4 are copied as places 0 and 1. Places count from the
    // copy's first row, and shown_place stays -1 if the shown row is not among them.
    for (int64_t place = 0; read && (count_ < 0 || place < count_) && base.GetRecord(grmNext) == grOK; ++place) {
      if (shown != nullptr && base.CurrentRecordID == *shown) shown_place = place;
      appender.Start();
      for (int32_t i = 0; i < field_count; ++i) base.CopyFieldValue(i, TFieldNumbering::Table, appender.Cursor(), i);
      appender.Post();
    }
  }
  return copy;
}

}  // namespace roz
