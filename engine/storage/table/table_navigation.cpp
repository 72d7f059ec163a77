// The cursor's navigation over the table search: moves, Locate and
// FindKey, record counts and record numbers, and the table data's entry
// points for them.
#include "engine/storage/table/table_search.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "engine/core/containers/bit_array.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/errors/exception.h"
#include "engine/core/errors/nil_pointer.h"
#include "engine/core/memory/scope_guard.h"
#include "engine/core/schema/field_def.h"
#include "engine/storage/pages/page_manager.h"
#include "engine/storage/table/field_manager.h"
#include "engine/storage/table/index_key_path.h"
#include "engine/storage/table/index_manager.h"
#include "engine/storage/table/record_bitmap.h"
#include "engine/storage/table/table_data.h"
#include "engine/storage/table/table_search_shared.h"

namespace roz {

using namespace table_search;

namespace {

constexpr int32_t kNoFieldsCode = 10131;

}  // namespace

TABSGetRecordResult TABSTableSearch::GetRecord(TABSGetRecordMode mode) {
  if (table_.RecordCount() == 0) return grEOF;
  const bool positioned =
      cursor_.IndexFieldCount > 0 && (mode == grmNext || mode == grmPrior) && !cursor_.Bof && !cursor_.Eof;
  cursor_.PositionRecordBuffer = nullptr;
  ScopeGuard clear_position([&] { cursor_.PositionRecordBuffer = nullptr; });
  MemBlock position_copy;
  if (positioned) {
    position_copy = NewBuffer(KeyBufferSize(cursor_.RecordSize));
    cursor_.PositionRecordBuffer = position_copy.get();
    if (!ReadStored(cursor_.CurrentRecordID, cursor_.PositionRecordBuffer)) return grError;
  }
  if (mode != grmCurrent && cursor_.HasScanRestrictions()) {
    const TBitSearch direction = cursor_.Bof || cursor_.Eof ? (mode == grmNext ? TBitSearch::First : TBitSearch::Last)
                                                            : (mode == grmNext ? TBitSearch::Next : TBitSearch::Prior);
    RecordID found;
    TABSRecordBitmap& bitmap = CursorBitmap();
    // Finding nothing, the search leaves the record buffer as it was: a
    // reader goes on holding the record it stood on.
    if (!Search(nullptr, TBuildBitmap::No, &bitmap, found, direction, nullptr)) {
      return mode == grmPrior ? grBOF : grEOF;
    }
    TABSNavigationInfo info = RecordAt(found, cursor_.CurrentRecordBuffer);
    if (const TABSKeptSearch& kept = bitmap.Kept; info.Buffer != nullptr && kept.ScratchRecord == found) {
      // The search read it whole a moment ago, under the same lock.
      std::memcpy(info.Buffer, kept.ScratchData(), static_cast<size_t>(table_.RecordManager->RecordBufferSize));
      info.Result = grOK;
    } else {
      ReadRecord(info);
    }
    GiveBackFound(info, cursor_);
    return info.Result;
  }
  TABSNavigationInfo info = StepFrom(cursor_, mode, cursor_.IndexID);
  if (!cursor_.KeyOnlyFields.empty() && !cursor_.HasScanRestrictions()) info.KeyOnlyFields = &cursor_.KeyOnlyFields;
  ReadRecord(info);
  TABSGetRecordResult result = info.Result;
  if (result == grOK && cursor_.HasScanRestrictions() && !RecordPassesRestrictions()) result = grError;
  GiveBack(info, cursor_);
  return result;
}

int64_t TABSTableSearch::SkipEqualKeys(std::span<const int32_t> field_nos) {
  if (cursor_.IndexID == -1 || cursor_.IndexFieldCount > 0 || cursor_.Bof || cursor_.Eof ||
      cursor_.CurrentRecordBuffer == nullptr || cursor_.HasScanRestrictions()) {
    return 0;
  }
  // Entries passed over are not read: only where no other process may
  // have changed the table since the cursor's last step.
  if (table_.IndexManager == nullptr || table_.PageManager == nullptr || !table_.PageManager->SoleWriter()) return 0;
  TABSNavigationInfo info = StepFrom(cursor_, grmNext, cursor_.IndexID);
  if (!cursor_.KeyOnlyFields.empty()) info.KeyOnlyFields = &cursor_.KeyOnlyFields;
  const int64_t skipped = Index(cursor_.IndexID)
                              .SkipEqualKeyPrefix(SessionID(), info, field_nos, table_.ChangeCount(),
                                                  cursor_.IndexPositionCache);
  if (skipped > 0) cursor_.CurrentRecordID = info.Position;
  return skipped;
}

bool TABSTableSearch::Locate(IExpression& expression) {
  TABSTableData::LockGuard lock(table_);
  MemBlock position = cursor_.SavePosition();
  RecordID found;
  if (!Search(&expression, TBuildBitmap::No, nullptr, found, TBitSearch::First, nullptr)) {
    cursor_.RestorePosition(position.get());
    return false;
  }
  cursor_.Bof = false;
  cursor_.Eof = false;
  cursor_.CurrentRecordID = found;
  GetRecord(grmCurrent);
  return true;
}

bool TABSTableSearch::FindByKeyAlone(const TABSScanSearchCondition& condition, RecordID& found) {
  // The checks of a planned search, in its order.
  if (table_.RecordCount() == 0) return false;
  if (condition.IndexID == -1) throw EABSException(kNoKeyIndexCode, kNoKeyIndexText);
  TABSIndex& index = Index(condition.IndexID);
  if (table_.IndexManager->IndexDefs.FindByObjectID(condition.IndexID) == nullptr) {
    throw EABSException(kNoConditionIndexCode, "Pointer is nil");
  }
  // A first step positions by the condition alone and reads no record
  // buffer.
  RecordID record_id;
  // The entry found is where the cursor's next step along its index
  // starts.
  TABSIndexPositionCache* cache = condition.IndexID == cursor_.IndexID ? &cursor_.IndexPositionCache : nullptr;
  if (!index.FindFirstKey(SessionID(), condition, record_id, cache, table_.ChangeCount())) return false;
  found = record_id;
  return true;
}

bool TABSTableSearch::FindKey(uint8_t kind) {
  TABSTableData::LockGuard lock(table_);
  const bool bof = cursor_.Bof;
  const bool eof = cursor_.Eof;
  const RecordID current = cursor_.CurrentRecordID;
  TABSScanSearchCondition condition(TKeyBufferOwnership::NotOwned);
  condition.Kind = static_cast<Kind>(kind);
  condition.KeyFieldCount = cursor_.SearchKeyFieldCount;
  condition.BorrowKeyBuffer(cursor_.SearchKeyBuffer, KeyBufferSize(cursor_.DataSetRecordSize));
  condition.IndexID = cursor_.IndexID;
  RecordID found;
  // With nothing else to test, the key condition alone is the plan: the
  // planning of a search would only copy it and choose it.
  const bool hit = cursor_.HasScanRestrictions()
                       ? Search(nullptr, TBuildBitmap::No, nullptr, found, TBitSearch::First, &condition)
                       : FindByKeyAlone(condition, found);
  if (!hit) {
    cursor_.Bof = bof;
    cursor_.Eof = eof;
    cursor_.CurrentRecordID = current;
    return false;
  }
  cursor_.Bof = false;
  cursor_.Eof = false;
  cursor_.CurrentRecordID = found;
  return true;
}

void TABSTableSearch::EnsureBitmap() {
  TABSRecordBitmap& bitmap = CursorBitmap();
  if (bitmap.Active ? bitmap.IsOutdated() : cursor_.HasScanRestrictions()) RebuildBitmap();
}

void TABSTableSearch::RebuildBitmap() {
  TABSTableData::LockGuard lock(table_);
  TABSRecordBitmap& bitmap = CursorBitmap();
  bitmap.Reset();
  bitmap.SetSize(table_.GetRecordPositionCount(SessionID()));
  if (table_.RecordCount() == 0) return;
  uint8_t* buffer = std::exchange(cursor_.CurrentRecordBuffer, nullptr);
  MemBlock position = cursor_.SavePosition();
  ScopeGuard restore([&] {
    cursor_.CurrentRecordBuffer = buffer;
    cursor_.RestorePosition(position.get());
  });
  cursor_.Bof = true;
  cursor_.Eof = false;
  RecordID found;
  Search(nullptr, TBuildBitmap::Yes, &bitmap, found, TBitSearch::First, nullptr);
}

int64_t TABSTableSearch::GetRecordCount() {
  TABSTableData::LockGuard lock(table_);
  if (!cursor_.HasScanRestrictions()) return table_.GetTableRecordCount(cursor_);
  EnsureBitmap();
  return CursorBitmap().GetCount();
}

int64_t TABSTableSearch::CountRecords() {
  TABSTableData::LockGuard lock(table_);
  if (!cursor_.HasScanRestrictions()) return table_.GetTableRecordCount(cursor_);
  // A whole bitmap answers at once; else a range that answers every
  // restriction is counted on its index.
  TABSRecordBitmap& bitmap = CursorBitmap();
  if (!bitmap.Active || bitmap.IsOutdated()) {
    const int64_t keys = CountRangeKeys();
    if (keys >= 0) return keys;
  }
  return GetRecordCount();
}

int64_t TABSTableSearch::CountRangeKeys() {
  if (table_.RecordCount() == 0) return 0;
  // Positioned on distinct leading keys, the cursor counts a key once.
  if (cursor_.IndexFieldCount > 0 && cursor_.IndexID != -1) return -1;
  if (cursor_.FilterCallback) return -1;
  // Planned as a kept search of its own, so that a statement run again
  // with the same keys counts without planning again.
  TABSKeptSearch& kept = CursorBitmap().CountPlan;
  // Restrictions that no single range answered (a union, a list, a test
  // no index serves) are not planned again while they stand.
  if (kept.A < 0 && kept.ServesFromEnd(table_, cursor_, true)) return -1;
  int32_t a = -1;
  int32_t b = -1;
  if (!TABSSearchPlanner(table_, cursor_).PlanKept(kept, TBitSearch::First, a, b, TABSRangeChoice::AnsweringAll)) {
    // Other values may not contradict: the next count plans afresh.
    kept.Drop();
    return 0;
  }
  kept.Keep(table_, cursor_, true, a, b);
  if (kept.PreparedFromEnd && !kept.KeysRepeated) kept.NoteKeys();
  if (a < 0) return -1;
  const TABSScanSearchConditionArray& conditions = kept.Conditions;
  return Index(conditions[a].IndexID).CountRangeEntries(SessionID(), conditions[a], b >= 0 ? &conditions[b] : nullptr);
}

int64_t TABSTableSearch::GetRecNo() {
  TABSTableData::LockGuard lock(table_);
  if (cursor_.Bof || cursor_.Eof || GetRecordCount() == 0) return -1;
  const bool restricted = cursor_.HasScanRestrictions();
  if (restricted) EnsureBitmap();
  if (cursor_.IndexID != -1) {
    if (!table_.FieldManager || table_.FieldManager->FieldDefs.GetCount() == 0) {
      ThrowNilPointer(kNoFieldsCode);
    }
    MemBlock scratch = NewBuffer(table_.FieldManager->FieldDefs.GetRecordBufferSize());
    if (!ReadStored(cursor_.CurrentRecordID, scratch.get())) return -1;
    if (restricted) {
      TABSKeyPath path;
      if (!Index(cursor_.IndexID).LocateRecord(SessionID(), cursor_.CurrentRecordID, path, scratch.get())) {
        throw EABSException(kRecordNotInIndexCode, "Cannot retreive record for index");
      }
      return CursorBitmap().RecNoOfIndexPosition(cursor_.IndexID, path);
    }
    return Index(cursor_.IndexID).GetRecNo(SessionID(), cursor_.CurrentRecordID, scratch.get());
  }
  if (restricted) return CursorBitmap().RecNoOfRecordID(cursor_.CurrentRecordID);
  return table_.GetRecNoPhysical(cursor_);
}

void TABSTableSearch::SetRecNo(int64_t rec_no) {
  TABSTableData::LockGuard lock(table_);
  const int64_t count = GetRecordCount();
  if (count <= 0) return;
  rec_no = std::clamp<int64_t>(rec_no, 1, count);
  cursor_.Bof = false;
  cursor_.Eof = false;
  const bool restricted = cursor_.HasScanRestrictions();
  if (cursor_.IndexID != -1) {
    if (!restricted) {
      Index(cursor_.IndexID).SetRecNo(SessionID(), cursor_.CurrentRecordID, rec_no);
    } else {
      TABSKeyPath path;
      CursorBitmap().KeyPathOfRecNo(cursor_.IndexID, path, rec_no);
      Index(cursor_.IndexID).GetRecordIDAtPath(SessionID(), path, cursor_.CurrentRecordID);
    }
  } else if (restricted) {
    CursorBitmap().RecordIDOfRecNo(cursor_.CurrentRecordID, rec_no);
  } else {
    table_.SetRecNoPhysical(cursor_, rec_no);
  }
}

// --- the table data's navigation, served by the search ---------------------------------------

TABSGetRecordResult TABSTableData::GetRecord(TABSCursor& cursor, TABSGetRecordMode mode) {
  return TABSTableSearch(*this, cursor).GetRecord(mode);
}

int64_t TABSTableData::SkipEqualKeys(TABSCursor& cursor, std::span<const int32_t> field_nos) {
  return TABSTableSearch(*this, cursor).SkipEqualKeys(field_nos);
}

bool TABSTableData::Locate(TABSCursor& cursor, IExpression& expression) {
  return TABSTableSearch(*this, cursor).Locate(expression);
}

bool TABSTableData::FindKey(TABSCursor& cursor, uint8_t kind) { return TABSTableSearch(*this, cursor).FindKey(kind); }

void TABSTableData::SetRecNo(TABSCursor& cursor, int64_t rec_no) { TABSTableSearch(*this, cursor).SetRecNo(rec_no); }

int64_t TABSTableData::GetRecNo(TABSCursor& cursor) { return TABSTableSearch(*this, cursor).GetRecNo(); }

int64_t TABSTableData::GetRecordCount(TABSCursor& cursor) { return TABSTableSearch(*this, cursor).GetRecordCount(); }
int64_t TABSTableData::CountRecords(TABSCursor& cursor) { return TABSTableSearch(*this, cursor).CountRecords(); }

}  // namespace roz
