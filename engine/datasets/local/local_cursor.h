// TABSLocalCursor: the one implementation of the engine's cursor, over the
// storage engine's database and table data.
//
// A cursor stands for one open table of one session. It is opened once
// (OpenTable, or OpenOnTableData when the storage engine builds an index),
// loads its field definitions and the record layout it shares with the
// storage and the dataset, and carries out every table, index, navigation,
// record and BLOB operation under the database's lock. Two parts the
// cursor owns hold a concept each with its own state, and the cursor's
// operations of their names forward to them: the definition operations
// (the table's life, fields and indexes), TABSLocalCursorDefinitions
// (local_cursor_definitions.h), and the record changes (edit, post, delete,
// cancel, the deferred-commit group and the locks they hold),
// TABSLocalCursorRecords (local_cursor_records.h).
//
// Record buffers hold the null bitmap and the fields (RecordDataSize
// bytes), then the record's 6-byte address and the bookmark flag: every
// buffer the cursor works on is at least RecordSize bytes.
//
// Record changes leave a result code (0, or -13..-1) and, with -8, an error
// text; they raise only for errors of the storage itself. In a multi-user
// session on a disk table they run under the storage's table and record
// locks; the records part remembers the locks it holds and releases only
// those. Opening, closing, locks and field values are in local_cursor.cpp,
// navigation, search and re-reading a record in local_cursor_navigation.cpp,
// the BLOB streams and whole BLOB contents in local_cursor_blobs.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/cursor/cursor.h"
#include "engine/core/values/variant.h"
#include "engine/datasets/local/local_cursor_definitions.h"
#include "engine/datasets/local/local_cursor_records.h"
#include "engine/datasets/local/read_stamp.h"

namespace roz {

class IDiskTableData;
class TABSDatabaseData;
class TABSLocalBLOBStream;
class TABSTableData;

// Result codes of the record changes.
enum TABSRecordResult : int32_t {
  rrOK = 0,
  rrInsertRefused = -1,
  rrUpdateRefused = -2,
  rrDeleteRefused = -3,
  rrChangedOnEdit = -4,
  rrChangedOnDelete = -5,
  rrDeletedOnEdit = -6,
  rrDeletedOnDelete = -7,
  rrCheckFailed = -8,
  rrTemporaryEdit = -9,
  rrTemporaryDelete = -10,
  rrRecordLocked = -12,
  rrTableLocked = -13,
};

// Table lock kinds of the storage engine.
inline constexpr uint8_t kReadLock = 1;
inline constexpr uint8_t kEditLock = 2;
inline constexpr uint8_t kTransactionWriteLock = 3;
inline constexpr uint8_t kWriteLock = 4;

class TABSLocalCursor : public TABSCursor {
 public:
  TABSLocalCursor();
  // Closes the table; never throws.
  ~TABSLocalCursor() override;

  void CreateTable(const TABSFieldDefs& field_defs, const TABSIndexDefs& index_defs,
                   const TABSConstraintDefs& constraint_defs) override;
  // CreateTable for a caller that gives up the field list
  // (TABSLocalCursorDefinitions::CreateTableTaking).
  void CreateTableTaking(TABSFieldDefs& field_defs, const TABSIndexDefs& index_defs,
                         const TABSConstraintDefs& constraint_defs);
  void DeleteTable() override;
  void EmptyTable() override;
  // Empties the open table of the TEMP database without closing it and
  // parks it (left out of the database's table list) when this cursor is
  // the only one on it; false, with nothing changed, otherwise. The
  // cursor's position is stale until its next First. UnparkTemporary
  // lists it again; closing a parked table deletes it.
  bool ParkTemporary();
  void UnparkTemporary();
  void RenameTable(std::string_view new_name) override;
  void InitFieldDefs() override;
  void OpenTable(const TABSFieldDefs& field_defs, const TABSIndexDefs& index_defs,
                 const TABSConstraintDefs& constraint_defs) override;
  void CloseTable() override;
  void LockTableData() override;
  void UnlockTableData() override;
  bool LockTable(const TABSTableLockRequest& request) override;
  bool UnlockTable(uint8_t lock_kind, TIgnoreIfNotHeld ignore_if_not_held) override;
  void RenameField(std::string_view old_name, std::string_view new_name) override;
  TABSIndexDefs& GetIndexDefs() override;
  void AddIndex(const TABSIndexDef& index_def) override;
  void DeleteIndex(std::string_view index_name) override;
  void DeleteAllIndexes() override;
  void FindOrCreateIndex(const TABSIndexColumnLists& columns, std::string& index_name, bool& created) override;
  bool FindIndexByFields(const TABSIndexColumnLists& columns) override;
  void CopyFieldValue(int32_t field_no, TFieldNumbering numbering, TABSCursor& dest_cursor,
                      int32_t dest_field_no) override;
  // Where CopyFieldValue takes field field_no of this cursor's records and
  // puts it in dest_cursor's visible field dest_field_no, as table field
  // numbers and offsets. AsStored: one non-BLOB type and size on both
  // sides, copied byte for byte. Raises for a number out of range.
  struct TFieldCopy {
    int32_t SourceNo = 0;
    int32_t SourceOffset = 0;
    int32_t DestNo = 0;
    int32_t DestOffset = 0;
    int32_t Size = 0;
    bool AsStored = false;
  };
  TFieldCopy PlanFieldCopy(int32_t field_no, TFieldNumbering numbering, const TABSCursor& dest_cursor,
                           int32_t dest_field_no) const;
  // A field planned AsStored, from a record laid out as the source's into
  // one laid out as the destination's; NULL as NULL.
  static void CopyStoredField(const TFieldCopy& copy, const uint8_t* source_record, uint8_t* dest_record);
  void InitRecord(uint8_t* buffer, TApplyDefaults apply_defaults) override;
  void FreeRecordBuffer(uint8_t*& buffer) override;
  // What the table holds for a record buffer (its BLOBs) let go, the
  // buffer itself kept by the caller for another record.
  void ReleaseRecordBufferData(uint8_t* buffer);
  int64_t GetRecordCount() override;
  int64_t CountRecords() override;
  TABSGetRecordResult GetRecord(TABSGetRecordMode mode) override;
  // The table data's SkipEqualKeys over this cursor.
  int64_t SkipEqualKeys(std::span<const int32_t> field_nos);
  void SetRecNo(int64_t record_no) override;
  int64_t GetRecNo() override;
  void First() override;
  void Last() override;
  void BeginInsert() override;
  void EditRecord() override;
  void CancelRecord(TRecordEdit edit) override;
  void PostRecord(TRecordEdit edit) override;
  void DeleteRecord() override;
  void SetIndexFields(const TABSIndexColumnLists& columns) override;
  void SetFilter(std::string_view text, TABSFilterOptions options) override;
  void ClearFilter() override;
  bool Locate(std::string_view key_fields, std::span<const TABSVariant* const> key_values,
              TABSLocateOptions options) override;
  bool FindKey(TFindNearest nearest) override;
  bool Lookup(std::string_view field_name, int32_t comparison_operator, const TABSVariant& value) override;
  ILocalBLOBStream* OpenBlob(const TABSBlobOpenRequest& request) override;
  void CloseBlob(int32_t field_no) override;
  void FreeBlobs(TBlobsToFree which) override;
  int64_t GetLastAutoincValue(int32_t field_no) override;
  void MarkModified() override;
  void CommitChanges() override;
  void RollbackChanges() override;
  bool CheckConstraints(TRecordEdit edit) override;

  // Binds the cursor to the table data directly (the storage engine's
  // index build), without looking the table up by name.
  void OpenOnTableData(TABSTableData& table_data);

  TABSTableData* TableData() const { return table_data_; }
  // The definition operations of the cursor's table.
  TABSLocalCursorDefinitions& Definitions() { return definitions_; }
  // The record changes of the cursor's table and the locks they hold.
  TABSLocalCursorRecords& Records() { return records_; }
  const TABSLocalCursorRecords& Records() const { return records_; }
  // The session's database data (or the bound table's); nil without one.
  TABSDatabaseData* DatabaseData() const;

  // Stores the content as the value of BLOB table field table_field_no of
  // CurrentRecordBuffer, through a write stream of the table; 30641 or
  // 30642 when the stream cannot take it.
  void WriteBlobValue(int32_t table_field_no, const std::vector<uint8_t>& content);

  // The table's mark now; none where it cannot vouch for a read: a table
  // not on disk, another process may write the table, or the session's
  // open transaction (its changes move the generation only when it ends,
  // and the table's count may then be another session's view).
  std::optional<TABSReadStamp> ReadStamp() const;
  // The table's count and generation now, vouching for nothing by
  // themselves: a mark taken at a read, held against ReadStamp later
  // (whatever ended a transaction since moved the generation).
  std::optional<TABSReadStamp> StampNow() const;

  // The record's address in a record buffer.
  RecordID BufferRecordID(const uint8_t* buffer) const;
  void SetBufferRecordID(uint8_t* buffer, RecordID record_id, uint8_t bookmark_flag) const;

  // When set and the table is missing from an in-memory or temporary
  // database, OpenTable creates it; CloseTable then deletes such a table.
  bool CreateMissing = false;
  // The message of the error behind result -8.
  std::string ErrorText;

 private:
  friend class TABSLocalCursorDefinitions;
  friend class TABSLocalCursorRecords;

  // ---- shared helpers ----
  // Drops the definitions and objects of an open table (CloseTable's end).
  void ClearOpenState();
  TABSDatabaseData& RequireDatabase() const;
  TABSTableData& RequireTableData(int32_t native_code) const;
  IDiskTableData* DiskTable() const;
  int32_t SessionID() const;
  bool InTransaction() const;
  // Locks are taken only for a disk table of a multi-user session.
  bool LocksNeeded() const;
  // A table of the TEMP database.
  bool IsTemporaryTableData() const;
  // Disk table data that no cursor uses any more is freed.
  static void ReleaseIfDisk(TABSTableData* table_data);
  // A fresh expression of the SQL layer; raises 30601 without one.
  static std::unique_ptr<IExpression> NewExpression();

  // Re-reads the record at address into the current buffer, the position
  // kept (the record changes and BLOB reads check what the buffer shows).
  bool RereadCurrent(RecordID address);

  // ---- BLOB streams ----
  ILocalBLOBStream* DoOpenBlob(const TABSBlobOpenRequest& request);
  int32_t BlobTableFieldNo(int32_t field_no, int32_t native_code) const;
  // Stores a writable stream into the record buffer, frees it and
  // detaches its owner; the list entry goes.
  void CloseListedStream(size_t index);
  // A BLOB field's content in a cursor's current record, read through a
  // stream of its table data; 30640 when the stream gives out early.
  static std::vector<uint8_t> ReadBlobContent(TABSTableData& table_data, TABSCursor& cursor, int32_t table_field_no);
  // Stores the content as a BLOB field's value in a cursor's current record
  // (this cursor's or a copy's destination), through a write stream of its
  // table data; 30641 or 30642 when the stream cannot take it.
  static void WriteBlobContent(TABSTableData& table_data, TABSCursor& cursor, int32_t table_field_no,
                               const std::vector<uint8_t>& content);

  TABSTableData* table_data_ = nullptr;  // not owned
  bool created_missing_ = false;
  TABSVariant copy_value_;  // reused by CopyFieldValue
  TABSLocalCursorDefinitions definitions_{*this};
  TABSLocalCursorRecords records_{*this};
};

}  // namespace roz
