// DataSet: the base of every dataset. It keeps the state, one active record
// buffer, the fields, the events and the data links, and leaves the records
// themselves to a derived record source through the protected hooks.
//
// Buffers are opaque to the base: the derived dataset allocates them
// (AllocateRecordBuffer) with room for the calculated-field area, which
// begins at CalculatedAreaOffset() and takes CalcFieldsSize() bytes: per
// calculated field a has-value byte and its native value. The base reads and
// writes calculated fields itself; the field-data hooks only see data fields.
//
// A derived dataset calls CloseForDestruction() in its own destructor: the
// base cannot reach the hooks any more from its destructor.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/blob_field_stream.h"
#include "platform/db/bookmark_flag.h"
#include "platform/db/component.h"
#include "platform/db/dataset_variant.h"
#include "platform/db/definitions.h"
#include "platform/db/field.h"

namespace platform {

class DataSource;

enum class DataSetState : uint8_t {
  Inactive,
  Browse,
  Edit,
  Insert,
  SetKey,
  CalcFields,
  Filter,
  NewValue,
  OldValue,
  InternalCalc,
};

enum class GetMode : uint8_t { Current = 0, Next = 1, Prior = 2 };
enum class GetResult : uint8_t { Ok, Bof, Eof, Error };

// Sent to the data links. FieldChange is 0: it is also sent by number.
enum class DataEvent : uint8_t {
  FieldChange = 0,
  RecordChange = 1,
  DataSetChange = 2,
  DataSetScroll = 3,
  UpdateState = 4,
  CheckBrowseMode = 5,
  PropertyChange = 6,
};

// What an error event decides.
enum class DataAction : uint8_t { Fail, Abort, Retry };

using Bookmark = std::array<uint8_t, 7>;
using OptionalBookmark = std::optional<Bookmark>;  // empty: the nil bookmark

// Bit set of filter options.
using FilterOptions = uint8_t;
inline constexpr FilterOptions foCaseInsensitive = 1;
inline constexpr FilterOptions foNoPartialCompare = 2;

// Bit set of locate options.
using LocateOptions = uint8_t;
inline constexpr LocateOptions loCaseInsensitive = 1;
inline constexpr LocateOptions loPartialKey = 2;

class DataSet : public Component {
 public:
  using NotifyEvent = std::function<void(DataSet&)>;
  using FilterRecordEvent = std::function<void(DataSet&, bool& accept)>;
  using ErrorEvent = std::function<void(DataSet&, const std::exception& error, DataAction& action)>;

  explicit DataSet(ComponentOwner* owner = nullptr);
  ~DataSet() override;

  // --- Opening and closing
  bool Active() const { return state_ != DataSetState::Inactive; }
  void SetActive(bool active) { SetActiveValue(active); }
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  void OpenDataSet() { Open(); }
  void CloseDataSet() { Close(); }
  DataSetState State() const { return state_; }

  // --- Navigation
  void MoveFirst();
  void MoveNext();
  void Prior();
  void Last();
  // Moves up to `distance` records (negative: backwards); answers how many.
  int32_t MoveBy(int32_t distance);
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const { return !has_record_; }
  int32_t RecordCount() const { return Active() ? GetRecordCountValue() : 0; }
  int32_t RecNo() const { return Active() ? GetRecordNumber() : -1; }
  void SetRecNo(int32_t rec_no);
  // Reads the records again around the active one.
  virtual void Refresh();
  // Fetches the active record again at the cursor; when it is gone, the next
  // record becomes active, else the prior one. `exact` raises "Record not
  // found" instead.
  void Resync(bool exact = false);
  // Ends an edit: a modified record is posted, else the edit is cancelled.
  void CheckBrowseMode();
  // The same for an open dataset; nothing for a closed one.
  void CheckBrowseState();

  // --- Bookmarks
  OptionalBookmark GetBookmark() const;
  void GotoBookmark(const OptionalBookmark& bookmark);
  bool BookmarkValid(const OptionalBookmark& bookmark) { return IsBookmarkValid(bookmark); }
  // <0, 0, >0 by position; the nil bookmark sorts after every other.
  int32_t CompareBookmarks(const OptionalBookmark& a, const OptionalBookmark& b) {
    return CompareBookmarkPositions(a, b);
  }

  // --- Editing
  void Edit();
  void StartInsert();
  void Append();
  virtual void Post();
  virtual void Cancel();
  void Delete();
  // A new record with the given values (in field order; an empty variant
  // leaves the field as initialised), added through the add-record hook.
  void InsertRecord(std::span<const Variant> values);
  void AppendRecord(std::span<const Variant> values);
  bool Modified() const { return modified_; }
  bool CanModifyData() { return CanModify(); }

  // --- Fields
  int32_t FieldCount() const { return static_cast<int32_t>(fields_.size()); }
  Field& Fields(int32_t index) const { return *fields_.at(static_cast<size_t>(index)); }
  // Persistent field, bound by name when the dataset opens. Only while closed.
  Field& AddField(std::unique_ptr<Field> field);
  // Without regard to case; nullptr when none.
  Field* FindField(std::string_view name) const;
  // As FindField; none raises "Field '%s' not found" for the dataset.
  Field& FieldByNameOrFail(std::string_view name) const;
  FieldDefs& GetFieldDefs() { return field_defs_; }
  IndexDefs& GetIndexDefs() { return index_defs_; }
  // Loads the field definitions unless they are up to date.
  void UpdateFieldDefs();
  // Bytes of the calculated-field area.
  int32_t CalcFieldsSize() const { return calc_fields_size_; }
  // Field contents in native form for the field's accessors.
  bool GetFieldData(const Field& field, void* buffer) const;
  void SetFieldData(Field& field, const void* buffer);
  std::unique_ptr<BlobStream> CreateBlobStream(Field& field, BlobMode mode);

  // --- Filters and search
  const std::string& Filter() const { return filter_; }
  void SetFilter(std::string text) { ChangeFilterText(std::move(text)); }
  bool Filtered() const { return filtered_; }
  void SetFiltered(bool filtered) { SetFilteredValue(filtered); }
  FilterOptions GetFilterOptions() const { return filter_options_; }
  void SetFilterOptions(FilterOptions options) { ChangeFilterOptions(options); }
  const FilterRecordEvent& OnFilterRecord() const { return on_filter_record_; }
  void SetOnFilterRecord(FilterRecordEvent handler) { ChangeFilterRecordHandler(std::move(handler)); }
  bool FindFirst() { return FindRecord(true, true); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  bool FindLast() { return FindRecord(true, false); }
  bool Found() const { return found_; }
  // Key values: one value, or an array for a ";"-separated field list.
  bool Locate(std::string_view key_fields, const Variant& key_values, LocateOptions options = 0);
  // Null when no record matches; the position does not change.
  Variant Lookup(std::string_view key_fields, const Variant& key_values, std::string_view result_fields);

  // --- Data links
  // Tells the links; a field change also marks an edited record modified
  // and runs the field's OnChange.
  virtual void SendDataEvent(DataEvent event, Field* field = nullptr);
  // Whether the data source leads back to this dataset through masters.
  bool IsLinkedTo(const DataSource* source) const;
  // The data source this dataset takes its master values from.
  virtual DataSource* GetDataSource() const { return nullptr; }
  // Refuses a master source that leads back here: "Circular datalinks are
  // not allowed".
  void CheckNotCircular(const DataSource* source) const;

  // --- Events
  NotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  NotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  NotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  NotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  NotifyEvent BeforeRefresh, AfterRefresh;
  NotifyEvent OnCalcFields;
  NotifyEvent OnNewRecord;
  ErrorEvent OnPostError, OnEditError, OnDeleteError;
  bool AutoCalcFields = true;

  // Sets a temporary state and puts the previous one back.
  class TemporaryState {
   public:
    TemporaryState(DataSet& dataset, DataSetState state);
    ~TemporaryState();
    TemporaryState(const TemporaryState&) = delete;
    TemporaryState& operator=(const TemporaryState&) = delete;

   private:
    DataSet& dataset_;
    DataSetState saved_;
  };

 protected:
  // ---- Hooks, in the order of the framework's table of operations.
  // Zero the calculated-field area of the buffer.
  virtual void ClearCalculatedArea(uint8_t* buffer);
  virtual void CloseFieldBlob(Field& /*field*/) {}
  // Frees the field buffers and record buffers, then CloseTableData.
  virtual void CloseTableCursor();
  // Between the record form (ReadFieldData/StoreFieldData) and the native
  // form of ftWideString and ftTimeStamp fields; the base copies.
  virtual void ConvertFieldValue(Field& field, const void* source, void* dest, bool to_native);
  virtual bool SearchRecord(bool /*restart*/, bool /*go_forward*/) { return false; }
  virtual bool CanModify() { return true; }
  virtual bool IsIndexField(const Field& /*field*/) { return false; }
  virtual int32_t GetRecordCountValue() const { return -1; }
  virtual int32_t GetRecordNumber() const { return -1; }
  // InitRecordValues, ClearCalculatedArea, bookmark flag Inserted.
  virtual void InitNewRecordBuffer(uint8_t* buffer);
  virtual void CancelRecordChanges() {}
  virtual void BeginRecordEdit() {}
  virtual void BeginRecordInsert() {}
  virtual void RefreshCursorRecords() {}
  // Loads the field definitions (when not up to date), then OpenTableData.
  virtual void OpenTableCursor(bool info_query);
  // Opens or closes the dataset.
  virtual void SetActiveValue(bool active);
  // The filter setters store the value; a record source that filters
  // overrides them and calls these.
  virtual void SetFilteredValue(bool filtered) { filtered_ = filtered; }
  virtual void ChangeFilterOptions(FilterOptions options) { filter_options_ = options; }
  virtual void ChangeFilterText(std::string text) { filter_ = std::move(text); }
  virtual void ChangeFilterRecordHandler(FilterRecordEvent handler) { on_filter_record_ = std::move(handler); }
  virtual void SetRecordNumber(int32_t /*rec_no*/) {}
  virtual uint8_t* AllocateRecordBuffer() = 0;
  virtual void ReleaseRecordBuffer(uint8_t* buffer) = 0;
  virtual void ReadBookmarkData(const uint8_t* buffer, Bookmark& bookmark) const = 0;
  virtual BookmarkFlag ReadBookmarkFlag(const uint8_t* buffer) const = 0;
  // Bytes of the data part of a record.
  virtual int32_t RecordDataSize() const = 0;
  virtual void AddRecord(uint8_t* buffer, bool append) = 0;
  virtual void DeleteCurrentRecord() = 0;
  virtual void MoveToStart() = 0;
  virtual void MoveToBookmark(const Bookmark& bookmark) = 0;
  virtual void InitRecordValues(uint8_t* /*buffer*/) {}
  virtual void MoveToEnd() = 0;
  virtual void PostRecordChanges() = 0;
  virtual void MoveToRecordBuffer(uint8_t* buffer) = 0;
  virtual void WriteBookmarkFlag(uint8_t* buffer, BookmarkFlag flag) = 0;
  virtual void WriteBookmarkData(uint8_t* buffer, const Bookmark& bookmark) = 0;
  // Stores a data field's value (record form; nullptr is null) into the
  // buffer of the current state. The base validates before and sends the
  // field-change event after.
  virtual void StoreFieldData(Field& field, const void* data) = 0;
  // Reads the record at the cursor (Current) or moves the cursor and reads
  // (Next, Prior) into the buffer. The base then computes the calculated
  // fields of a record read.
  virtual GetResult FetchRecord(uint8_t* buffer, GetMode mode, bool do_check) = 0;
  // Unbinds the fields and destroys default ones; derived datasets free
  // their own state and call this.
  virtual void CloseTableData();
  virtual void ReportException(const std::exception& error);
  virtual void LoadFieldDefs() {}
  // Binds the fields (default ones made first when needed); derived
  // datasets open their records first and call this.
  virtual void OpenTableData();
  virtual bool HasCursor() const = 0;
  virtual bool IsBookmarkValid(const OptionalBookmark& /*bookmark*/) { return false; }
  // The nil rules; two real bookmarks compare equal here.
  virtual int32_t CompareBookmarkPositions(const OptionalBookmark& a, const OptionalBookmark& b);
  virtual std::unique_ptr<BlobStream> CreateFieldBlobStream(Field& /*field*/, BlobMode /*mode*/) { return nullptr; }
  virtual bool ReadCurrentRecord(uint8_t* /*buffer*/) { return false; }
  // Reads a data field of the state's buffer (record form) into `dest`
  // (nullptr only asks); false for null or no record.
  virtual bool ReadFieldData(const Field& field, void* dest) const = 0;
  virtual bool LocateRecord(std::string_view /*key_fields*/, const Variant& /*key_values*/, LocateOptions /*options*/) {
    return false;
  }
  virtual Variant LookupValues(std::string_view /*key_fields*/, const Variant& /*key_values*/,
                               std::string_view /*result_fields*/) {
    return Variant::Null();
  }
  // Where the calculated-field area begins inside a record buffer.
  virtual int32_t CalculatedAreaOffset() const { return RecordDataSize(); }

  // ---- Helpers for derived datasets
  // The buffer the current state reads and writes (nullptr when none).
  uint8_t* StateRecordBuffer() const;
  uint8_t* ActiveBuffer() const { return has_record_ ? active_ : nullptr; }
  void SetKeyBuffer(uint8_t* buffer) { key_buffer_ = buffer; }
  void SetOldValueBuffer(uint8_t* buffer) { old_value_buffer_ = buffer; }
  DataSetState SetTempState(DataSetState state);
  void RestoreState(DataSetState state);
  void SetState(DataSetState state);
  // The cursor no longer stands on the active record.
  void MarkPositionUnknown() { position_known_ = false; }
  // Puts the cursor on the active record unless it is known to be there.
  void UpdateCursorPos();
  // Clears and computes the calculated fields of a buffer (OnCalcFields).
  void ComputeCalculatedFields(uint8_t* buffer);
  // Runs `work` in the calculated-fields state on `buffer`, after computing
  // its calculated fields; state and buffer come back in every case.
  void WithCalculationBuffer(uint8_t* buffer, const std::function<void()>& work);
  // The record-filter event on a buffer, in the filter state; an error of
  // the event goes to ReportException and leaves the answer as it was.
  bool RunFilterRecordEvent(uint8_t* buffer);
  // Default fields from the field definitions.
  void CreateDefaultFields();
  void BindFields(bool binding);
  bool DefaultFields() const { return default_fields_; }
  void DoBeforeScroll();
  void DoAfterScroll();
  // Runs OnNewRecord; a record source may fill in values first.
  virtual void DoOnNewRecord() { Fire(OnNewRecord, *this); }
  void SetModified(bool modified) { modified_ = modified; }
  // For a derived destructor: closes, and on any error still frees the
  // buffers and unbinds the fields.
  void CloseForDestruction() noexcept;
  // Fails with "Cannot perform this operation on a closed dataset".
  void CheckActive() const;
  void CheckInactive() const;
  // Closes the BLOB of every field marked modified and clears the mark.
  void FreeFieldBuffers();

 private:
  friend class DataSource;
  friend class Field;

  void OpenInternal();
  void CloseInternal();
  void ReleaseBuffers() noexcept;
  void ClearBuffers();
  // Reads into the scratch buffer and makes it the active one when read.
  bool FetchInto(GetMode mode, bool do_check);
  bool MoveOne(GetMode mode);
  void BeginInsertAppend(bool append);
  void StartInsertAppend(bool append);
  void AddRecordWithValues(std::span<const Variant> values, bool append);
  void RunOperation(const std::function<void()>& operation, const ErrorEvent& on_error);
  void CheckRequiredFields();
  void FinishRecordChange();
  void RebuildNameIndex();
  // Takes back the parked default fields when they match the definitions
  // one to one; drops them otherwise.
  bool RestoreParkedFields();
  bool FindRecord(bool restart, bool go_forward);
  void SetFieldsFromValues(std::span<const Variant> values);
  static void Fire(const NotifyEvent& event, DataSet& dataset) {
    if (event) event(dataset);
  }

  DataSetState state_ = DataSetState::Inactive;
  uint8_t* active_ = nullptr;
  uint8_t* scratch_ = nullptr;
  uint8_t* calc_buffer_ = nullptr;
  uint8_t* filter_buffer_ = nullptr;
  uint8_t* key_buffer_ = nullptr;
  uint8_t* old_value_buffer_ = nullptr;
  bool has_record_ = false;
  bool bof_ = false;
  bool eof_ = false;
  bool position_known_ = false;
  bool modified_ = false;
  bool found_ = false;
  bool default_fields_ = false;
  bool has_calculated_fields_ = false;
  int32_t calc_fields_size_ = 0;

  std::vector<std::unique_ptr<Field>> fields_;
  // Case-folded names, sorted, for the lookup by name.
  std::vector<std::pair<std::string, Field*>> name_index_;
  // The default fields of the last open and their name index, set aside
  // while closed: an open whose definitions match takes them back instead
  // of making them again.
  std::vector<std::unique_ptr<Field>> parked_fields_;
  std::vector<std::pair<std::string, Field*>> parked_name_index_;
  FieldDefs field_defs_;
  IndexDefs index_defs_;

  std::string filter_;
  bool filtered_ = false;
  FilterOptions filter_options_ = 0;
  FilterRecordEvent on_filter_record_;

  std::vector<DataSource*> data_sources_;
};

}  // namespace platform
