// TABSDataSet: the engine's dataset, the record source of the dataset
// framework over one TABSLocalCursor.
//
// It attaches to a database component through its session while any of its
// database-use flags is set, opens the cursor that a descendant makes
// (CreateHandle), and fills in the framework's hooks: records, bookmarks,
// record numbers, field data between the cursor's record form and the
// framework's native forms, filters, Locate and Lookup, editing with the
// cursor's result codes raised as EABSEngineError, BLOB fields through
// TABSBLOBStream, the value operations of the SQL layer and CopyRecords.
//
// A record buffer is the cursor's record buffer followed by the framework's
// calculated-field area, which begins at the cursor's DataSetAreaOffset. Text
// at this face (names, filter, field lists, values read as text) is UTF-8.
//
// The provider operations of the framework are not built: they are reached
// only through a data-provider component, which this system does not have.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/cursor/cursor.h"
#include "engine/core/memory/memory_manager.h"
#include "engine/datasets/definitions/adv_field_defs.h"
#include "engine/datasets/definitions/adv_index_defs.h"
#include "engine/datasets/dataset/forward_window.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/session/attached_dataset.h"
#include "platform/db/dataset_base.h"

namespace roz {

class TABSDatabase;
class TABSVariant;

// Whether the dataset frees its cursor: its own it does; one lent to it (a
// query's result cursor belongs to the statement that made it) it does not.
struct TABSCursorOwnership {
  bool Owned = true;
  TABSCursorOwnership() = default;
  explicit TABSCursorOwnership(bool owned) noexcept : Owned(owned) {}
  // A cursor made for the dataset is its own.
  TABSCursorOwnership(std::default_delete<TABSLocalCursor> /*made*/) noexcept {}  // NOLINT: implicit on purpose
  void operator()(TABSLocalCursor* cursor) const noexcept {
    if (Owned) delete cursor;
  }
};
using TABSDataSetCursor = std::unique_ptr<TABSLocalCursor, TABSCursorOwnership>;

class TABSDataSet : public platform::DataSet, public IAttachedDataSet {
 public:
  // The database-use flags this class sets.
  static constexpr int32_t kCursorFlag = 0;
  static constexpr int32_t kProviderFlag = 10;
  // Held while a projection reopens the dataset on its kept cursor.
  static constexpr int32_t kProjectionFlag = 15;

  using ProgressEvent = std::function<void(platform::DataSet& source, int32_t percent, bool& continue_)>;

  explicit TABSDataSet(platform::ComponentOwner* owner = nullptr);
  ~TABSDataSet() override;

  // --- Properties
  const std::string& DatabaseName() const { return database_name_; }
  // "memory" in any case is taken as the in-memory database "MEMORY".
  void SetDatabaseName(std::string_view name);
  const std::string& SessionName() const override { return session_name_; }
  void SetSessionName(std::string_view session_name) override;
  bool InMemory() const { return in_memory_; }
  void SetInMemory(bool in_memory);
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool read_only);
  // While set, an open (also a projection's reopen) reads no record and
  // shows an empty dataset: a statement opens its tables before it locks
  // them, and a read then would wait on another's lock outside the
  // statement's own lock rounds. Navigation reads as usual.
  void SetDeferFirstRead(bool defer) { defer_first_read_ = defer; }
  bool FirstReadDeferred() const { return defer_first_read_; }
  // Whether the dataset still shows the empty open of a deferred first
  // read: nothing was read since, so there is no record to re-read and
  // the first navigation does the reading.
  bool OpenReadPending() const { return open_read_pending_ && IsEmpty() && Bof() && Eof(); }
  // "5.16 " whatever was stored.
  std::string CurrentVersion() const;
  void SetCurrentVersion(std::string_view /*stored*/) {}

  TABSDatabase* Database() const { return database_; }
  TABSLocalCursor* Cursor() const { return cursor_.get(); }
  // The address of the record shown; false while none is.
  bool ActiveRecordID(RecordID& id) const;
  // Reads on from another cursor, lent, over the same rows in the same
  // record form (a read-only result's copy): the record shown is re-read
  // from `active` in it. 30790 when the record forms differ.
  void SwitchToCursor(TABSLocalCursor& cursor, RecordID active);
  // Reads of `cursor`, once the dataset reads it, shown through a window:
  // `skip` rows passed over, then at most `count` (-1: all). Only reading
  // forward from the first row is served so; any other access first calls
  // `leave`, which must switch the dataset to a cursor of the window's rows
  // alone (SwitchToCursor). The window ends there, or at the close.
  void LimitForwardReads(const TABSLocalCursor& cursor, int64_t skip, int64_t count, std::function<void()> leave);
  // Ends a window over `cursor` without leaving it.
  void EndForwardWindow(const TABSLocalCursor& cursor) noexcept;
  bool DBFlag(int32_t flag) const { return (db_flags_ & (1u << flag)) != 0; }
  // Whether the database is held for a reason other than `flag`.
  bool DBFlagsBesides(int32_t flag) const { return (db_flags_ & ~(1u << flag)) != 0; }

  // --- Attached-dataset interface of the database component
  void CloseForDatabaseClose() override;
  bool IsQuery() const override { return false; }
  void ForgetDatabase() noexcept override;

  // Holds or lets go of the database for one reason (0..15).
  virtual void SetDBFlag(int32_t flag, bool value);

  // --- Index and range
  void SwitchToIndex(std::string_view index_name);
  bool ResetRange();
  void ClearKeyBuffer(uint8_t* buffer) const;
  bool HasKeyFields() const;
  int32_t IndexFieldCount() const { return static_cast<int32_t>(index_field_numbers_.size()); }

  // --- Value operations of the SQL layer (0-based field numbers)
  void GetFieldValue(TABSVariant& value, int32_t field_no, TFieldNumbering numbering);
  void SetFieldValue(TABSVariant& value, int32_t field_no, TFieldNumbering numbering);
  void CopyFieldValueTo(int32_t field_no, TFieldNumbering numbering, TABSDataSet* dest, int32_t dest_field_no);
  // The same into the current record buffer of another cursor.
  void CopyFieldValueToCursor(int32_t field_no, TFieldNumbering numbering, TABSCursor& dest_cursor,
                              int32_t dest_field_no);
  void ApplyProjection(const std::vector<std::string>& field_names, const std::vector<std::string>& alias_names);
  void SetConditionExpression(IExpression* expression, IExpressionContext* context, TABSCursor* second_cursor);

  // Copies every record of source into dest; see copy_records.cpp. The log
  // is UTF-8 with CR LF line breaks.
  bool CopyRecords(platform::DataSet& source, platform::DataSet& dest, int32_t progress_from, int32_t progress_to,
                   const ProgressEvent& on_progress, bool match_by_field_number, bool ignore_errors,
                   bool& continue_, std::string& error_log);
  // The same into a table made for the copy, whose component has no
  // events or links of its own: where the source is an engine dataset and
  // every field pair is of one type copied as stored, each record is
  // written through a TABSRecordAppender on dest's cursor (the rows, the
  // log and the result are CopyRecords'); otherwise as CopyRecords.
  bool CopyRecordsIntoNewTable(platform::DataSet& source, TABSDataSet& dest, int32_t progress_from,
                               int32_t progress_to, const ProgressEvent& on_progress, bool match_by_field_number,
                               bool ignore_errors, bool& continue_, std::string& error_log);

  // The table's cursor alone, for a statement that only appends records
  // (a TABSRecordAppender over Cursor()): the component's definitions,
  // fields, record buffers and first read are not made, and it does not
  // become Active. Raises what Open raises up to the cursor's open.
  void OpenCursorOnly();
  // Lets the cursor of OpenCursorOnly go, and the database with it.
  void CloseCursorOnly() noexcept;

  // The engine field definitions of the open table (the cursor's visible ones).
  const TABSFieldDefs& EngineFieldDefs() const { return engine_field_defs_; }

  // The dataset-level lists (engine code page): the table's layout, and the
  // layout a restructure builds, which starts as a copy of the first pair
  // each time the definitions are loaded.
  TABSAdvFieldDefs AdvFieldDefs;
  TABSAdvIndexDefs AdvIndexDefs;
  TABSAdvFieldDefs RestructureFieldDefs;
  TABSAdvIndexDefs RestructureIndexDefs;

 protected:
  // --- Own slots
  // The cursor of the dataset's table, or nil; a lent one is not freed.
  virtual TABSDataSetCursor CreateHandle() { return nullptr; }
  // The cursor of OpenCursorOnly: by default the open's own handle; a
  // component may leave out what only its fields and indexes need.
  virtual TABSDataSetCursor CreateCursorOnlyHandle() { return CreateHandle(); }
  virtual void DestroyHandle();
  // The handle just made loaded the index lists (AdvIndexDefs and
  // RestructureIndexDefs) from its cursor: the definitions loaded next in
  // the same open need not load them again.
  void IndexDefsLoadedWithHandle() { index_defs_fresh_ = true; }
  virtual void MasterChanged() {}
  // The name CopyRecords gives the copy in its messages.
  virtual std::string CopyTableName() const { return "unknown"; }

  // --- Framework hooks
  void ClearCalculatedArea(uint8_t* buffer) override;
  void CloseFieldBlob(platform::Field& field) override;
  void CloseTableCursor() override;
  void ConvertFieldValue(platform::Field& field, const void* source, void* dest, bool to_native) override;
  bool SearchRecord(bool restart, bool go_forward) override;
  bool CanModify() override { return !read_only_; }
  bool IsIndexField(const platform::Field& field) override;
  int32_t GetRecordCountValue() const override;
  int32_t GetRecordNumber() const override;
  void InitNewRecordBuffer(uint8_t* buffer) override;
  void CancelRecordChanges() override;
  void BeginRecordEdit() override;
  void BeginRecordInsert() override;
  void RefreshCursorRecords() override;
  void OpenTableCursor(bool info_query) override;
  void SetActiveValue(bool active) override;
  void SetFilteredValue(bool filtered) override;
  void ChangeFilterOptions(platform::FilterOptions options) override;
  void ChangeFilterText(std::string text) override;
  void ChangeFilterRecordHandler(FilterRecordEvent handler) override;
  void SetRecordNumber(int32_t rec_no) override;
  uint8_t* AllocateRecordBuffer() override;
  void ReleaseRecordBuffer(uint8_t* buffer) override;
  void ReadBookmarkData(const uint8_t* buffer, platform::Bookmark& bookmark) const override;
  platform::BookmarkFlag ReadBookmarkFlag(const uint8_t* buffer) const override;
  int32_t RecordDataSize() const override;
  void AddRecord(uint8_t* buffer, bool append) override;
  void DeleteCurrentRecord() override;
  void MoveToStart() override;
  void MoveToBookmark(const platform::Bookmark& bookmark) override;
  void InitRecordValues(uint8_t* buffer) override;
  void MoveToEnd() override;
  void PostRecordChanges() override;
  void MoveToRecordBuffer(uint8_t* buffer) override;
  void WriteBookmarkFlag(uint8_t* buffer, platform::BookmarkFlag flag) override;
  void WriteBookmarkData(uint8_t* buffer, const platform::Bookmark& bookmark) override;
  void StoreFieldData(platform::Field& field, const void* data) override;
  platform::GetResult FetchRecord(uint8_t* buffer, platform::GetMode mode, bool do_check) override;
  void CloseTableData() override;
  void ReportException(const std::exception& error) override;
  void LoadFieldDefs() override;
  void OpenTableData() override;
  bool HasCursor() const override { return cursor_ != nullptr; }
  bool IsBookmarkValid(const platform::OptionalBookmark& bookmark) override;
  int32_t CompareBookmarkPositions(const platform::OptionalBookmark& a, const platform::OptionalBookmark& b) override;
  std::unique_ptr<platform::BlobStream> CreateFieldBlobStream(platform::Field& field, platform::BlobMode mode) override;
  bool ReadCurrentRecord(uint8_t* buffer) override;
  bool ReadFieldData(const platform::Field& field, void* dest) const override;
  bool LocateRecord(std::string_view key_fields, const platform::Variant& key_values,
                    platform::LocateOptions options) override;
  platform::Variant LookupValues(std::string_view key_fields, const platform::Variant& key_values,
                                 std::string_view result_fields) override;
  int32_t CalculatedAreaOffset() const override;

  // Opens the engine stream of a BLOB field for a TABSBLOBStream (engine
  // mode 0 write, 1 read, 2 read-write); nil when the cursor gives none.
  ILocalBLOBStream* OpenFieldBlob(platform::Field& field, platform::BlobMode mode);
  // The stream's holder: a TABSBLOBStream opens and closes through these.
  friend class TABSBLOBStream;

  TABSLocalCursor& RequireCursor(int32_t native_code) const;
  // Key buffer 1 range start, 2 range end, 3 current range start, 4 current
  // range end, 5 saved key; nil while the dataset is closed.
  uint8_t* KeyBuffer(int32_t which) const;
  // The 1-based visible field number of the i-th key field of the current
  // index, 0 when the dataset does not show it.
  int32_t IndexFieldNumber(int32_t i) const { return index_field_numbers_.at(static_cast<size_t>(i)); }
  bool KeepCursor() const { return keep_cursor_; }
  TABSFieldDefs& MutableEngineFieldDefs() { return engine_field_defs_; }
  // Whether the definitions loaded for an open are set aside at close for
  // the next open, which takes them back when its cursor shows the same
  // fields (a query run again). The dataset-level lists then stay as that
  // load left them.
  virtual bool KeepsLoadedDefinitions() const { return false; }
  // The cursor's position and current buffer saved and put back.
  class PositionScope;

 private:
  // How CopyRecords writes each record of the copy.
  enum class TCopyWriter : uint8_t { Fields, RecordsWherePossible };
  bool CopyRecordsBy(TCopyWriter writer, platform::DataSet& source, platform::DataSet& dest, int32_t progress_from,
                     int32_t progress_to, const ProgressEvent& on_progress, bool match_by_field_number,
                     bool ignore_errors, bool& continue_, std::string& error_log);
  bool OpenDatabase();
  void CloseDatabase() noexcept;
  void MoveDatabaseToNamedSession();
  void BuildIndexFieldMap();
  void ActivateFilter();
  void DeactivateFilter();
  // Before any access but reading forward: the window's rows are handed
  // over as a cursor of their own (TABSForwardWindow::Leave).
  void LeaveForwardWindow() const;
  bool InForwardWindow() const noexcept { return window_.AppliesTo(cursor_.get()); }
  // The next row of the window into the cursor's current buffer.
  TABSGetRecordResult FetchInForwardWindow(TABSLocalCursor& cursor);
  bool AcceptRecord(const uint8_t* buffer);
  void FreeBeforeEditImage() noexcept;
  void FreeKeyBuffers() noexcept;
  // Locates without moving the dataset; the state is restored.
  bool LocateInCursor(std::string_view key_fields, const platform::Variant& key_values,
                      platform::LocateOptions options);
  // The record number of the record a buffer holds, -1 when it cannot be read.
  int64_t RecordNumberOfBookmark(const platform::Bookmark& bookmark);
  // The dataset field that shows a field number of the SQL layer.
  platform::Field& FieldForValue(int32_t field_no, TFieldNumbering numbering, int32_t native_code);
  std::vector<uint8_t>& FieldScratch(size_t size) const;
  // Puts back the field definitions set aside at the last close when the
  // cursor's visible fields are the ones they were loaded from.
  bool TakeKeptFieldDefs();
  // The key buffers of the open dataset, made and cleared when first asked for.
  void MakeKeyBuffers() const;

  TABSDataSetCursor cursor_;
  bool keep_cursor_ = false;
  TABSDatabase* database_ = nullptr;
  uint16_t db_flags_ = 0;
  std::string database_name_;
  std::string session_name_;
  bool in_memory_ = false;
  bool read_only_ = false;
  bool defer_first_read_ = false;
  bool skip_open_read_ = false;
  bool open_read_pending_ = false;
  bool index_defs_fresh_ = false;
  bool refreshing_ = false;
  bool filter_event_running_ = false;
  bool filter_event_failed_ = false;
  MemBlock before_edit_;
  int32_t before_edit_size_ = 0;
  MemBlock filter_scratch_;
  // Made on the first use while open: most opens never enter a key.
  mutable std::vector<MemBlock> key_buffers_;
  int32_t key_buffer_size_ = 0;
  std::vector<int32_t> index_field_numbers_;
  int32_t index_key_size_ = 0;
  TABSFieldDefs engine_field_defs_;
  platform::FieldDefs kept_field_defs_;
  // NotNullMarks of the cursor the kept definitions came from.
  std::vector<uint8_t> kept_not_null_marks_;
  std::vector<uint8_t> not_null_marks_scratch_;
  // The cursor's index definitions the dataset-level index lists were last
  // made from, for a dataset that keeps its definitions.
  TABSIndexDefs kept_index_defs_;
  bool index_defs_kept_ = false;
  bool field_defs_kept_ = false;
  mutable std::vector<uint8_t> field_scratch_;
  mutable TABSForwardWindow window_;
  // The record buffers the last close let go, for a dataset that keeps its
  // definitions: the next open takes them back where its records are of
  // their size (a query run again), instead of making new ones.
  std::vector<MemBlock> spare_record_buffers_;
};

}  // namespace roz
