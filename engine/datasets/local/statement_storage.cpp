/*
 * Answers the SQL layer's questions about a local cursor by looking into its table data, its
 * record bitmap and the search planner. The functions keep no state between calls; the one class
 * here holds the table's lock for as long as it lives.
 */
#include "engine/datasets/local/statement_storage.h"

#include "engine/core/streams/stream.h"
#include "engine/datasets/local/local_blob_stream.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/local/local_database_registry.h"
#include "engine/datasets/local/local_engine.h"
#include "engine/storage/disk/disk_engine_interfaces.h"
#include "engine/storage/file/retry_lock.h"
#include "engine/storage/table/index_manager.h"
#include "engine/storage/table/record_bitmap.h"
#include "engine/storage/table/search_plan.h"
#include "engine/storage/table/table_data.h"
#include "engine/storage/table/table_search.h"

namespace roz {

void PauseBetweenLockTries(int32_t milliseconds) {
  TABSLockWaiter& waiter = TABSLocalEngine::Running() ? TABSLocalEngine::Current().Waiter() : DefaultLockWaiter();
  waiter.SleepMs(milliseconds);
}

bool IsDiskTable(const TABSLocalCursor& cursor) {
  if (cursor.TemporaryTable) return false;
  if (AsDiskTable(cursor.TableData()) == nullptr) return false;
  // Without a running engine there is no registry whose temporary database could be compared, so
  // the disk table alone decides.
  if (!TABSLocalEngine::Running()) return true;
  return cursor.DatabaseData() != TABSLocalEngine::Current().Registry().TemporaryDatabase();
}

bool HasActiveRecordBitmap(const TABSLocalCursor& cursor) {
  // The cast gives null both for no bitmap and for one of another type, and either counts as no
  // active set.
  const auto* bitmap = dynamic_cast<const TABSRecordBitmap*>(cursor.RecordBitmap.get());
  return bitmap != nullptr && bitmap->Active;
}

int64_t ActiveRecordBitmapCount(const TABSLocalCursor& cursor) {
  const auto* bitmap = dynamic_cast<const TABSRecordBitmap*>(cursor.RecordBitmap.get());
  // -1 keeps "not known" apart from 0, a valid set that no record passed.
  if (bitmap == nullptr || !bitmap->Active || bitmap->IsOutdated()) return -1;
  return bitmap->GetCount();
}

double EstimateRestrictedRows(TABSLocalCursor& cursor) {
  return TABSTableSearch(*cursor.TableData(), cursor).EstimateRows();
}

int64_t StoredRecordCount(TABSLocalCursor& cursor) { return cursor.TableData()->RecordCount(); }

std::string RestrictionRangeIndex(TABSLocalCursor& cursor) {
  TABSTableData& table = *cursor.TableData();
  if (!cursor.HasScanRestrictions() || !table.IndexManager) return {};
  // Planning and the lookup of the index it chose happen under one lock on the table.
  TABSTableData::LockGuard lock(table);
  TABSScanSearchConditionArray conditions;
  int32_t a = -1;
  int32_t b = -1;
  if (!TABSSearchPlanner(table, cursor).Plan(conditions, nullptr, TBitSearch::First, nullptr, a, b)) return {};
  // a is the place of the chosen condition in the list; still negative, no index serves. A
  // condition of several ranges is refused too, as reading along the index would not stay in one
  // run.
  if (a < 0 || conditions[a].IsMultiRange()) return {};
  const TABSIndexDef* index = table.IndexManager->IndexDefs.FindByObjectID(conditions[a].IndexID);
  return index != nullptr ? std::string(index->Name()) : std::string();
}

std::unique_ptr<TABSStream> OpenBlobForReading(TABSLocalCursor& cursor, int32_t field_no) {
  return cursor.TableData()->OpenBlob(cursor, field_no, kBlobModeRead);
}

TABSFetchedRecordBlobs::TABSFetchedRecordBlobs(TABSLocalCursor& cursor, uint8_t* record_buffer)
    : table_data_(*cursor.TableData()), record_buffer_(record_buffer) {
  table_data_.Lock();
}

TABSFetchedRecordBlobs::~TABSFetchedRecordBlobs() {
  try {
    // Freed while the lock is still held, and an error here is swallowed so that the table cannot
    // stay locked.
    table_data_.FreeRecordBuffer(record_buffer_);
  } catch (...) {
    // A destructor never throws; the unlock below still runs.
  }
  table_data_.Unlock();
}

}  // namespace roz
