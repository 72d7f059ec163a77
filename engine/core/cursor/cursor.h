// TABSCursor: the engine's abstract cursor over one table.
//
// The local engine bridge's cursor (engine/datasets/local) implements the 46
// operations over the storage engine; the base keeps the state that the storage engine reads
// (buffers, sizes, range, filter and condition, position) and the helpers
// every implementation shares: choosing the index by name, moving field
// values between record buffers and typed values or dataset buffers,
// allocating record buffers, saving the position, and the projection.
//
// Record buffers are blocks of the memory manager laid out as the field
// list computes it (null bitmap, then the fields); in a dataset's record
// buffer the record's 6-byte address follows the record data.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/schema/constraint_def.h"
#include "engine/core/schema/field_def.h"
#include "engine/core/cursor/get_record_mode.h"
#include "engine/core/schema/index_def.h"
#include "engine/core/cursor/index_position_cache.h"
#include "engine/core/memory/memory_manager.h"
#include "engine/core/values/record_address.h"
#include "engine/core/cursor/record_bitmap_interface.h"
#include "engine/core/services/sql_services.h"

namespace roz {

class TABSBaseSession;
class TABSVariant;

// GetFieldValue, SetFieldValue, CopyFieldValue: whether a field number
// counts in the table's fields or in the visible ones.
enum class TFieldNumbering : bool { Visible = false, Table = true };
// InitRecord: whether the column defaults are placed.
enum class TApplyDefaults : bool { No = false, Yes = true };
// PostRecord, CancelRecord, CheckConstraints: an update of the current
// record or a new one.
enum class TRecordEdit : bool { Update = false, Insert = true };
// FindKey: the exact key only, or the nearest one after it.
enum class TFindNearest : bool { No = false, Yes = true };
// FreeBlobs: every open BLOB stream, or those opened for writing.
enum class TBlobsToFree : bool { All = false, OnlyWritable = true };
// UnlockTable: whether a lock that is not held is passed over quietly.
enum class TIgnoreIfNotHeld : bool { No = false, Yes = true };

// Index columns asked for by name: DescFields and NoCaseFields run parallel
// to FieldNames, their entries "DESC" and "NO_CASE" marking descending and
// case-insensitive columns.
struct TABSIndexColumnLists {
  std::vector<std::string> FieldNames;
  std::vector<std::string> DescFields;
  std::vector<std::string> NoCaseFields;
};

// A table lock request: the lock kind, and how often and how long apart it
// is tried before the request is refused.
struct TABSTableLockRequest {
  uint8_t LockKind = 0;
  int32_t Tries = 0;
  int32_t DelayMs = 0;
  bool Flag = false;  // handed on to the lock manager
};

// Filter options of SetFilter.
struct TABSFilterOptions {
  bool CaseInsensitive = false;
  bool PartialCompare = false;
};

// Locate options.
struct TABSLocateOptions {
  bool CaseInsensitive = false;
  bool PartialKey = false;
};

// OpenBlob: the dataset's state and the field and mode asked for (mode 0
// write, 1 read, 2 read-write).
struct TABSBlobOpenRequest {
  bool IsInsert = false;
  bool IsEdit = false;
  int32_t FieldNo = 0;
  uint8_t Mode = 1;
  bool IsBrowse = false;
};

// SetRange: the two ends of the range; a nil key leaves that end open.
struct TABSRangeKeys {
  uint8_t* StartKey = nullptr;
  uint8_t* EndKey = nullptr;
  int32_t StartKeyFieldCount = 0;
  int32_t EndKeyFieldCount = 0;
  bool StartExclusive = false;
  bool EndExclusive = false;
};

// A per-record filter of the dataset, called by the storage engine while it
// scans with a record buffer holding the record's data and, after it, the
// record's address; false leaves the record out.
using TABSFilterCallback = std::function<bool(const uint8_t* record_buffer)>;

class TABSCursor {
 public:
  static constexpr int32_t kNoIndex = -1;
  // Bytes behind the record data in a record buffer: the record's address
  // and the dataset's bookmark flag.
  static constexpr int32_t kRecordBufferTrailer = 7;
  // Bytes behind the record data in a key buffer of the dataset.
  static constexpr int32_t kKeyBufferTrailer = 6;
  // Bytes of a saved position: BOF, EOF, then the record address.
  static constexpr int32_t kPositionSize = 2 + RecordID::kSize;

  TABSCursor();
  virtual ~TABSCursor();
  TABSCursor(const TABSCursor&) = delete;
  TABSCursor& operator=(const TABSCursor&) = delete;

  // ---- virtual operations ----
  virtual void CreateTable(const TABSFieldDefs& field_defs, const TABSIndexDefs& index_defs,
                           const TABSConstraintDefs& constraint_defs) = 0;
  virtual void DeleteTable() = 0;
  virtual void EmptyTable() = 0;
  virtual void RenameTable(std::string_view new_name) = 0;
  // Loads TableFieldDefs, VisibleFieldDefs (unless KeepProjection),
  // ConstraintDefs and the sizes; LoadFieldDefs does it from given lists.
  virtual void InitFieldDefs() = 0;
  virtual void OpenTable(const TABSFieldDefs& field_defs, const TABSIndexDefs& index_defs,
                         const TABSConstraintDefs& constraint_defs) = 0;
  virtual void CloseTable() = 0;
  virtual void LockTableData() = 0;
  virtual void UnlockTableData() = 0;
  virtual bool LockTable(const TABSTableLockRequest& request) = 0;
  virtual bool UnlockTable(uint8_t lock_kind, TIgnoreIfNotHeld ignore_if_not_held) = 0;
  // Renames the table field; a missing old name raises 30345, a new name
  // already taken 30346.
  virtual void RenameField(std::string_view old_name, std::string_view new_name);
  virtual TABSIndexDefs& GetIndexDefs();
  virtual void AddIndex(const TABSIndexDef& index_def) = 0;
  virtual void DeleteIndex(std::string_view index_name) = 0;
  virtual void DeleteAllIndexes() = 0;
  virtual void FindOrCreateIndex(const TABSIndexColumnLists& columns, std::string& index_name,
                                 bool& created) = 0;
  virtual bool FindIndexByFields(const TABSIndexColumnLists& columns) = 0;
  virtual void CopyFieldValue(int32_t field_no, TFieldNumbering numbering, TABSCursor& dest_cursor,
                              int32_t dest_field_no) = 0;
  // Fills the buffer with an empty record (InitEmptyRecord), then, when
  // asked and not on a temporary table, the column defaults.
  virtual void InitRecord(uint8_t* buffer, TApplyDefaults apply_defaults) = 0;
  // Frees the block through the memory manager; the pointer becomes nil.
  virtual void FreeRecordBuffer(uint8_t*& buffer);
  virtual int64_t GetRecordCount() = 0;
  // The same count for a reader that wants the number alone: it need not
  // leave behind what the moves use (a restricted table's record bitmap).
  virtual int64_t CountRecords() { return GetRecordCount(); }
  virtual TABSGetRecordResult GetRecord(TABSGetRecordMode mode) = 0;
  virtual void SetRecNo(int64_t record_no) = 0;
  virtual int64_t GetRecNo() = 0;
  virtual void First() = 0;
  virtual void Last() = 0;
  virtual void BeginInsert() = 0;
  virtual void EditRecord() = 0;
  virtual void CancelRecord(TRecordEdit edit) = 0;
  virtual void PostRecord(TRecordEdit edit) = 0;
  virtual void DeleteRecord() = 0;
  // Chooses an index through SetIndexName and sets IndexFieldCount.
  virtual void SetIndexFields(const TABSIndexColumnLists& columns) = 0;
  virtual void SetFilter(std::string_view text, TABSFilterOptions options) = 0;
  virtual void ClearFilter() = 0;
  virtual bool Locate(std::string_view key_fields, std::span<const TABSVariant* const> key_values,
                      TABSLocateOptions options) = 0;
  virtual bool FindKey(TFindNearest nearest) = 0;
  virtual bool Lookup(std::string_view field_name, int32_t comparison_operator,
                      const TABSVariant& value) = 0;
  // The stream stays in OpenBlobs, owned by the cursor.
  virtual ILocalBLOBStream* OpenBlob(const TABSBlobOpenRequest& request) = 0;
  virtual void CloseBlob(int32_t field_no) = 0;
  virtual void FreeBlobs(TBlobsToFree which) = 0;
  virtual int64_t GetLastAutoincValue(int32_t field_no) = 0;
  virtual void MarkModified() = 0;
  virtual void CommitChanges() = 0;
  virtual void RollbackChanges() = 0;
  virtual bool CheckConstraints(TRecordEdit edit) = 0;

  // ---- index ----
  // IndexName := name; IndexID := the object id of the index of that name in
  // IndexDefs, -1 when there is none.
  void SetIndexName(std::string_view name);
  bool HasIndex() const { return IndexID != kNoIndex; }

  // ---- field values ----
  // Field field_no of the visible fields in the dataset's form (see
  // cursor_field_buffer.h); false for null. A number outside the visible
  // fields raises 10005.
  bool GetFieldData(int32_t field_no, void* dest, const uint8_t* record_buffer) const;
  // The reverse; a nil source makes the field null. 10006 for a bad number.
  void SetFieldData(int32_t field_no, const void* source, uint8_t* record_buffer) const;
  // The field of CurrentRecordBuffer as a value of the field's base type,
  // null when its null bit is set. A bad number raises 20191 (table) or
  // 10317 (visible).
  void GetFieldValue(TABSVariant& value, int32_t field_no, TFieldNumbering numbering) const;
  // The same read of table field table_field_no, whose definition the
  // caller found already, out of the given record buffer.
  static void ReadFieldValue(TABSVariant& value, const TABSFieldDef& field, int32_t table_field_no,
                             const uint8_t* record_buffer);
  // Converts the value in place to the field's base type and stores it in
  // the buffer (nil: CurrentRecordBuffer); a null value sets the null bit
  // and leaves the bytes. A bad number raises 20192 (table) or 20193
  // (visible), a value longer than the field 20056.
  void SetFieldValue(TABSVariant& value, int32_t field_no, TFieldNumbering numbering,
                     uint8_t* record_buffer = nullptr) const;
  // Zero-fills string fields after their text, and null string fields
  // whole, so that equal values give equal bytes.
  void NormalizeStringFields(uint8_t* record_buffer) const;

  // ---- buffers and position ----
  uint8_t* AllocRecordBuffer() const;         // RecordSize bytes, zeroed
  uint8_t* AllocDataSetRecordBuffer() const;  // DataSetRecordSize bytes, not cleared
  void InitDataSetRecordBuffer(uint8_t* buffer);
  MemBlock SavePosition() const;
  void RestorePosition(const uint8_t* position);
  static void FreePosition(MemBlock& position) noexcept { position.reset(); }

  // ---- restrictions ----
  void ResetRecordBitmap();
  void SetRange(const TABSRangeKeys& range);
  void CancelRange();
  bool IsRangeSet() const { return RangeStartKey != nullptr || RangeEndKey != nullptr; }
  bool HasPositionKey() const { return IndexFieldCount > 0; }
  bool HasScanRestrictions() const;
  // The condition is not owned; a non-nil one has its field references bound
  // to this cursor (the context and second cursor passed on).
  void SetConditionExpression(IExpression* expression, IExpressionContext* context, TABSCursor* second_cursor);
  // Shows the named table fields in the given order, each under its alias
  // when that is not empty. Unequal counts raise 10321, no names 10322, an
  // unknown name 10323.
  void SetProjection(const std::vector<std::string>& field_names, const std::vector<std::string>& alias_names);

  // ---- state, in the order the storage engine knows it ----
  bool KeepProjection = false;
  std::string TableName;
  std::string IndexName;
  int32_t IndexID = kNoIndex;
  bool ReadOnly = false;
  bool Exclusive = false;
  bool TemporaryTable = false;
  TABSBaseSession* Session = nullptr;  // not owned
  bool TableOpened = false;
  uint8_t* CurrentRecordBuffer = nullptr;   // not owned
  uint8_t* PositionRecordBuffer = nullptr;  // a scratch copy the storage engine keeps during a step
  uint8_t* OldRecordBuffer = nullptr;       // the record as the edit found it; filled by the dataset
  TABSConstraintDefs ConstraintDefs;
  TABSFieldDefs TableFieldDefs;
  TABSFieldDefs VisibleFieldDefs;
  TABSIndexDefs IndexDefs;
  std::vector<std::unique_ptr<ILocalBLOBStream>> OpenBlobs;
  std::unique_ptr<IRecordBitmap> RecordBitmap;
  TABSIndexPositionCache IndexPositionCache;
  bool TableLockHeld = false;
  bool Modified = false;
  bool DisableTempFiles = false;
  bool OpenForRepair = false;
  int32_t ResultCode = 0;
  int32_t RecordSize = 0;
  int32_t RecordBufferSize = 0;
  int32_t DataSetRecordSize = 0;
  int32_t KeyInfoOffset = 0;
  int32_t SearchKeyFieldCount = 0;
  int32_t FirstFieldOffset = 0;
  int32_t DataSetAreaOffset = 0;
  int32_t RecordDataSize = 0;
  std::unique_ptr<IExpression> FilterExpression;
  IExpression* ConditionExpression = nullptr;  // not owned
  uint8_t* SearchKeyBuffer = nullptr;
  uint8_t* RangeStartKey = nullptr;
  uint8_t* RangeEndKey = nullptr;
  bool RangeStartExclusive = false;
  bool RangeEndExclusive = false;
  int32_t RangeStartKeyFieldCount = 0;
  int32_t RangeEndKeyFieldCount = 0;
  int32_t IndexFieldCount = 0;
  RecordID CurrentRecordID;
  // BOF and EOF; EOF is a macro of the C library.
  bool Bof = false;
  bool Eof = false;
  TABSFilterCallback FilterCallback;
  // Set by a reader that needs only these fields (table field numbers) of
  // each record it moves to along the cursor's index: a move without
  // restrictions then takes them from the index key where it holds them
  // whole, and the other fields read as null. Empty: whole records.
  std::vector<int32_t> KeyOnlyFields;
  // Set by a reader that asks only whether a first record exists (an
  // existence test): a search from an end that walks another index's
  // matches may stop at the first it meets instead of finding the first
  // in the cursor's order.
  bool AnyRecordFirst = false;

 protected:
  // The shared part of InitFieldDefs: copies of the table's fields with
  // their offsets, the visible fields (unless KeepProjection), a copy of the
  // constraints, and the sizes.
  void LoadFieldDefs(const TABSFieldDefs& table_field_defs, const TABSConstraintDefs& constraint_defs);
  // The shared part of InitRecord: every null bit set, the data zeroed.
  void InitEmptyRecord(uint8_t* buffer) const;

 private:
  // Whether the visible fields are the table's, each under its own number.
  bool ShowsTableFieldsAsTheyAre() const noexcept;
  // The codes a routine raises for a field number outside the table's or
  // the visible fields.
  struct FieldNumberCodes {
    int32_t Table;
    int32_t Visible;
  };
  // The table field that field_no names, and its number in TableFieldDefs.
  const TABSFieldDef& TableFieldOf(int32_t field_no, TFieldNumbering numbering, FieldNumberCodes codes,
                                   int32_t& table_field_no) const;
};

}  // namespace roz
