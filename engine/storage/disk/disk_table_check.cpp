// The disk table data's checks: the table check, which changes nothing,
// and the repair of the record page index when a table opens for repair.
#include "engine/storage/disk/disk_table_data.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <vector>

#include "engine/core/containers/bit_array.h"
#include "engine/core/errors/exception.h"
#include "engine/core/values/typed_cast.h"
#include "engine/storage/btree/btree_record_index.h"
#include "engine/storage/disk/disk_blob_manager.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/disk/disk_record_manager.h"
#include "engine/storage/disk/disk_table_cursor.h"
#include "engine/storage/table/field_manager.h"
#include "engine/storage/table/index_manager.h"

namespace roz {

using disk_table::SessionOf;

namespace {

constexpr int32_t kRepairLargeRecordsCode = 10512;

// An engine message without the " - Native error: <code>" it ends with.
std::string_view WithoutCode(std::string_view message) {
  // Cuts at the last occurrence: "Bad page - Native error: 7" gives "Bad page". Without the marker
  // rfind gives npos and the whole message stays. The result points into the argument and must not
  // outlive it.
  return message.substr(0, message.rfind(" - Native error: "));
}

}  // namespace

// Any failure to load the counts or match them with the tree leads to a rebuild. The rebuild
// changes the tree root and both counters, so metadata and state are saved before the commit. An
// error in the repair itself goes to the caller.
void TABSDiskTableData::CheckAndRepair(TABSCursor& cursor) {
  const int32_t session_id = SessionOf(cursor);
  try {
    // CheckPageIndex compares with the count in memory, so that count is loaded first.
    state_.Reload(session_id);
    DiskRecords().CheckPageIndex(session_id);
  } catch (const std::exception&) {
    RepairRecordPageIndex(session_id);
    SaveMetadata(session_id);
    state_.Save(session_id);
    Commit(session_id, TInTransaction::No);
  }
}

void TABSDiskTableData::RepairRecordPageIndex(int32_t session_id) {
  // Refuses before the old tree is replaced. A record as large as the page's data area is already
  // too large.
  if (GetStoredRecordSize() >= Pages().PageDataSize()) {
    throw EABSException(kRepairLargeRecordsCode, "Cannot repair table pages index for larg records table. Table name: \"%s\"",
                        {TableName});
  }
  DiskRecords().RebuildPageIndex(session_id);
}

// Reads the values that can be malformed though the record itself was read: date and time fields,
// then whole BLOBs. The caller must have filled `buffer` with this record.
void TABSDiskTableData::CheckRecordValues(int32_t session_id, RecordID record_id, const uint8_t* buffer) {
  const TABSFieldDefs& defs = FieldManager->FieldDefs;
  // Declared outside the try so that the handler can name the field being read when the error
  // came. The BLOB loop sets it for the same reason.
  int32_t field_no = -1;
  try {
    for (field_no = 0; field_no < defs.GetCount(); ++field_no) {
      const TABSFieldDef& def = defs.GetItem(field_no);
      // A field whose bit is set in the buffer is passed over, so its bytes are not judged.
      if (IsDateTimeBaseType(def.BaseFieldType) && !GetBit(field_no, buffer)) {
        CheckTextForm(buffer + def.BufferOffset, def.BaseFieldType);
      }
    }
    for (const int32_t blob_field_no : blob_manager_->BlobFields()) {
      field_no = blob_field_no;
      blob_manager_->ReadWhole(session_id, buffer, field_no);
    }
  } catch (const EABSException& error) {
    // The read's own code, so that check and read report one fault alike.
    throw EABSException(error.NativeError(),
                        "Table '%s' is damaged: field '%s' of the record at page %d slot %d cannot be read: %s",
                        {TableName, defs.GetItem(field_no).Name().str(), static_cast<int64_t>(record_id.PageNo),
                         static_cast<int32_t>(record_id.RecordNo), WithoutCode(error.Message())})
        .WithOSError(error.OSError());
  }
}

// Goes from structure to content: the page tree, its total, each index's own structure, then the
// records, and last the index entries against those records. The first fault found throws, so
// later steps can rely on earlier ones.
void TABSDiskTableData::CheckTable(TABSCursor& cursor) {
  LockGuard lock(*this);
  const int32_t session_id = SessionOf(cursor);
  TABSDiskRecordManager& records = DiskRecords();
  records.PageIndex.CheckIntegrity(session_id);
  records.CheckPageIndex(session_id);
  // Every B-tree index, to be held against the records read once.
  struct IndexCheck {
    const TABSIndexDef* Def = nullptr;
    TABSBTreeRecordIndex* Index = nullptr;
    // Digests and Entries run parallel to `ids` below: position n in all three stands for the same
    // record.
    std::vector<uint64_t> Digests;  // of each record's key, in record order
    std::vector<uint8_t> Entries;   // entries met for each record
  };
  std::vector<IndexCheck> checks;
  TABSIndexDefs& defs = IndexManager->IndexDefs;
  for (int32_t i = 0; i < defs.GetCount(); ++i) {
    const TABSIndexDef& def = defs.GetItem(i);
    // Temporary indexes live in pages of their own outside the database file, so they are no part
    // of this check.
    if (def.Temporary != 0) continue;
    auto* index = dynamic_cast<TABSBTreeRecordIndex*>(&IndexManager->GetIndex(def.ObjectID));
    if (index == nullptr) continue;  // other index kinds check themselves
    index->CheckIntegrity(session_id);
    checks.push_back({&def, index, {}, {}});
  }
  // The records, in (page, slot) order; their values checked as reads.
  std::vector<RecordID> ids;
  std::vector<uint8_t> buffer(static_cast<size_t>(FieldManager->FieldDefs.GetRecordBufferSize()));
  // The visitor takes the digest from the shared buffer before the next record overwrites it.
  // Memory grows with the table: one address per record, and one digest per record and index.
  const int64_t read = records.CheckRecords(session_id, buffer.data(), [&](RecordID record_id) {
    ids.push_back(record_id);
    for (IndexCheck& check : checks) check.Digests.push_back(check.Index->RecordKeyDigest(buffer.data()));
    CheckRecordValues(session_id, record_id, buffer.data());
  });
  // The tree's total was compared before; this compares the records actually read with the table's
  // record count.
  if (read != RecordCount()) {
    throw EABSException(kRecordCountCode, "Table '%s' has %d records on its pages and %d in its record count",
                        {TableName, read, RecordCount()});
  }
  // Must be the order in which CheckRecords visits, because the binary search below works on `ids`
  // without sorting it.
  auto before = [](RecordID a, RecordID b) {
    return a.PageNo != b.PageNo ? a.PageNo < b.PageNo : a.RecordNo < b.RecordNo;
  };
  // Every entry leads to a record holding its key, and each record has one entry.
  for (IndexCheck& check : checks) {
    check.Entries.assign(ids.size(), 0);
    const std::string index_name = check.Def->Name().str();
    auto fault = [&](int32_t page_no, int32_t entry_no, RecordID record_id, const char* what) {
      throw EABSException(kIndexEntryFaultCode,
                          "Index '%s' of table '%s': entry %d of index page %d names page %d slot %d, %s",
                          {index_name, TableName, entry_no, page_no, static_cast<int64_t>(record_id.PageNo),
                           static_cast<int32_t>(record_id.RecordNo), what});
    };
    check.Index->WalkEntries(session_id, [&](int32_t page_no, int32_t entry_no, uint64_t digest, RecordID record_id) {
      // Finds the first address not before the entry's. With ids (3,0), (3,2), (5,1), an entry for
      // (3,1) lands on (3,2), and since (3,1) is before it, the record does not exist.
      const auto at = std::lower_bound(ids.begin(), ids.end(), record_id, before);
      if (at == ids.end() || before(record_id, *at)) fault(page_no, entry_no, record_id, "which holds no record");
      const auto n = static_cast<size_t>(at - ids.begin());
      // The mark is tested before the key, so a second entry for one record is reported as such,
      // whatever its key.
      if (check.Entries[n] != 0) fault(page_no, entry_no, record_id, "whose record has an entry before");
      if (check.Digests[n] != digest) fault(page_no, entry_no, record_id, "whose record holds another key");
      check.Entries[n] = 1;
    });
    // A mark still at 0 after the walk belongs to a record no entry led to. The first in physical
    // order is the one reported.
    const auto missing = std::find(check.Entries.begin(), check.Entries.end(), uint8_t{0});
    if (missing != check.Entries.end()) {
      const RecordID record_id = ids[static_cast<size_t>(missing - check.Entries.begin())];
      throw EABSException(kIndexCountCode, "Index '%s' of table '%s' has no entry for the record at page %d slot %d",
                          {index_name, TableName, static_cast<int64_t>(record_id.PageNo),
                           static_cast<int32_t>(record_id.RecordNo)});
    }
  }
}

}  // namespace roz
