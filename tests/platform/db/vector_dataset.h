// VectorDataSet: a small record source for the framework's tests. Its rows
// live in a std::vector; each row has an id (its bookmark) and, per column,
// a has-value byte and the native value.
//
// Record buffer: the row data, 7 bookmark bytes (the id, then zeros), the
// bookmark flag byte, then the calculated-field area. The area thus begins
// one byte after RecordDataSize() + 7, so a base that assumed another place
// would be caught.
//
// The cursor is either on a row or in the gap before row `pos_`. A filter
// text "NAME=value" compares a column's text; OnFilterRecord applies while
// Filtered is on. Hooks can be told to fail a given number of times.
#pragma once

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/database_error.h"
#include "platform/db/dataset_base.h"
#include "platform/db/names.h"

namespace platform::testing {

struct Column {
  std::string name;
  FieldType type;
  int32_t size = 0;
  bool required = false;
};

// FetchRecord, SearchRecord and the record-number methods find rows through Accepted, and rows
// reach record buffers through LoadRow, which also writes the bookmark and flag. Bookmarks carry
// row ids instead of indexes, so they still find their row after inserts and deletes shift the
// vector.
class VectorDataSet : public DataSet {
 public:
  explicit VectorDataSet(std::vector<Column> columns, ComponentOwner* owner = nullptr)
      : DataSet(owner), columns_(std::move(columns)) {
    int32_t offset = 0;
    // Each column takes one has-value byte plus its native bytes. Two columns of 4 native bytes
    // get offsets 0 and 5, and data_size_ becomes 10. The bookmark and calculated-field positions
    // are computed from data_size_, so it has to be final before a buffer is allocated.
    for (const Column& column : columns_) {
      offsets_.push_back(offset);
      offset += 1 + NativeDataSize(column.type, column.size);
    }
    data_size_ = offset;
  }
  // Closing has to happen here and not in the base destructor: once this body ends, virtual calls
  // no longer reach the overrides below, such as ReleaseRecordBuffer.
  ~VectorDataSet() override { CloseForDestruction(); }

  // A row from native values; nullopt is null.
  void AddRow(const std::vector<std::optional<std::vector<uint8_t>>>& values) {
    // The data starts zeroed, so a column without a value has has-value byte 0 and reads as null.
    Row row{next_id_++, std::vector<uint8_t>(static_cast<size_t>(data_size_), 0)};
    // Surplus values are ignored, and columns beyond the end of `values` stay null.
    for (size_t i = 0; i < values.size() && i < columns_.size(); ++i) {
      if (!values[i]) continue;
      row.data[static_cast<size_t>(offsets_[i])] = 1;
      // The copy length is the value's own size, so a value must not be longer than its column's
      // native size; a longer one would run into the next column's has-value byte.
      std::memcpy(row.data.data() + offsets_[i] + 1, values[i]->data(), values[i]->size());
    }
    rows_.push_back(std::move(row));
  }

  size_t RowCount() const { return rows_.size(); }
  // Column i of row r as text (integers and 8-bit strings only).
  std::string RowText(size_t r, size_t i) const { return RawText(rows_.at(r).data, i); }

  // Moves the cursor behind the framework's back, as a lookup on a shared
  // cursor would.
  void MoveCursorTo(size_t row) {
    // The row is not checked against RowCount(). FetchRecord in Current mode tests the range
    // before it reads.
    pos_ = static_cast<int64_t>(row);
    on_record_ = true;
  }

  // The same, as a search on the cursor does: the framework is told.
  void WanderCursor(size_t row) {
    MoveCursorTo(row);
    MarkPositionUnknown();
  }

  const uint8_t* ActiveBufferForTest() const { return ActiveBuffer(); }
  int32_t CalculatedAreaOffsetForTest() const { return CalculatedAreaOffset(); }

  void SetMasterSource(DataSource* source) {
    // The check comes before the assignment, so if it throws, the old master stays.
    CheckNotCircular(source);
    master_ = source;
  }
  DataSource* GetDataSource() const override { return master_; }

  // Each counter is the number of coming calls that throw. With fail_edit = 2 the first two
  // BeginRecordEdit calls fail and the third succeeds.
  int fail_edit = 0;
  int fail_post = 0;
  int fail_delete = 0;
  int close_blob_calls = 0;
  // Raised by AllocateRecordBuffer and lowered by ReleaseRecordBuffer, so it returns to 0 once the
  // framework has given back all its buffers.
  int live_buffers = 0;
  std::vector<std::string> reported;  // errors handed to ReportException

 protected:
  void CloseFieldBlob(Field& /*field*/) override { ++close_blob_calls; }
  void ReportException(const std::exception& error) override { reported.push_back(error.what()); }

  // Backs the find-first/next style of search. Without restart it continues from the cursor, which
  // UpdateCursorPos first brings in line with the framework's record. A miss returns before Resync
  // and DoAfterScroll.
  bool SearchRecord(bool restart, bool go_forward) override {
    CheckBrowseMode();
    DoBeforeScroll();
    UpdateCursorPos();
    MarkPositionUnknown();
    // Makes Accepted apply the filter text even while Filtered is off, which is what lets a search
    // walk an unfiltered dataset.
    searching_ = true;
    if (restart) {
      // Both starts are gaps: 0 lets NextAccepted try row 0 first, and the row count lets
      // PriorAccepted begin with the last row.
      pos_ = go_forward ? 0 : static_cast<int64_t>(rows_.size());
      on_record_ = false;
    }
    std::optional<int64_t> hit = go_forward ? NextAccepted() : PriorAccepted();
    searching_ = false;
    if (!hit) return false;
    pos_ = *hit;
    on_record_ = true;
    Resync(true);
    DoAfterScroll();
    return true;
  }

  int32_t GetRecordCountValue() const override {
    int32_t count = 0;
    for (size_t r = 0; r < rows_.size(); ++r) count += Accepted(r) ? 1 : 0;
    return count;
  }

  // Gives the 1-based position among accepted rows. If rows 0, 2 and 3 are accepted and row 2 is
  // active, the result is 2. It starts from the id in the active buffer and not from pos_, because
  // the cursor can stand on another row than the one the framework shows.
  int32_t GetRecordNumber() const override {
    if (State() == DataSetState::Insert || ActiveBuffer() == nullptr) return -1;
    const int64_t index = IndexOfId(IdOf(ActiveBuffer()));
    if (index < 0) return -1;
    int32_t number = 0;
    for (int64_t r = 0; r <= index; ++r) number += Accepted(static_cast<size_t>(r)) ? 1 : 0;
    return number;
  }

  // The reverse of GetRecordNumber: walks to the rec_no-th accepted row. A number out of range
  // leaves the cursor where it was, though both scroll hooks still run.
  void SetRecordNumber(int32_t rec_no) override {
    DoBeforeScroll();
    int32_t number = 0;
    for (size_t r = 0; r < rows_.size(); ++r) {
      if (Accepted(r) && ++number == rec_no) {
        pos_ = static_cast<int64_t>(r);
        on_record_ = true;
        Resync(true);
        break;
      }
    }
    DoAfterScroll();
  }

  // Zeroed has-value bytes make every stored column null. The bookmark and flag behind the data
  // are left alone.
  void InitRecordValues(uint8_t* buffer) override { std::memset(buffer, 0, static_cast<size_t>(data_size_)); }
  void CancelRecordChanges() override {}
  void BeginRecordEdit() override {
    if (fail_edit > 0) {
      --fail_edit;
      throw DatabaseError("Record is locked");
    }
  }
  void BeginRecordInsert() override {}

  void SetFilteredValue(bool filtered) override {
    DataSet::SetFilteredValue(filtered);
    // The set of visible rows has just changed and may not include the current one, so an open
    // dataset starts again at the first accepted row.
    if (Active()) MoveFirst();
  }

  uint8_t* AllocateRecordBuffer() override {
    ++live_buffers;
    // The calculated fields come last, so their offset plus their size is the full length. The
    // trailing parentheses zero the buffer.
    return new uint8_t[static_cast<size_t>(CalculatedAreaOffset() + CalcFieldsSize())]();
  }
  void ReleaseRecordBuffer(uint8_t* buffer) override {
    --live_buffers;
    delete[] buffer;
  }
  void ReadBookmarkData(const uint8_t* buffer, Bookmark& bookmark) const override {
    std::memcpy(bookmark.data(), buffer + data_size_, bookmark.size());
  }
  BookmarkFlag ReadBookmarkFlag(const uint8_t* buffer) const override {
    return static_cast<BookmarkFlag>(buffer[data_size_ + 7]);
  }
  int32_t RecordDataSize() const override { return data_size_; }

  void AddRecord(uint8_t* buffer, bool append) override {
    const int64_t at = append ? static_cast<int64_t>(rows_.size()) : pos_;
    InsertRow(buffer, at);
  }

  // pos_ is kept and only on_record_ is cleared. After deleting row 2, the old row 3 sits at index
  // 2 and is what NextAccepted tries first, while PriorAccepted starts at row 1.
  void DeleteCurrentRecord() override {
    if (fail_delete > 0) {
      --fail_delete;
      throw DatabaseError("Record is locked");
    }
    if (!on_record_) throw DatabaseError("No current record");
    rows_.erase(rows_.begin() + pos_);
    on_record_ = false;  // in the gap before the following row
  }

  void MoveToStart() override {
    pos_ = 0;
    on_record_ = false;
  }
  void MoveToEnd() override {
    pos_ = static_cast<int64_t>(rows_.size());
    on_record_ = false;
  }
  // An id that no longer exists puts the cursor in the gap before row 0.
  void MoveToBookmark(const Bookmark& bookmark) override {
    uint32_t id = 0;
    std::memcpy(&id, bookmark.data(), sizeof(id));
    const int64_t index = IndexOfId(id);
    on_record_ = index >= 0;
    pos_ = index >= 0 ? index : 0;
  }
  void PostRecordChanges() override {
    if (fail_post > 0) {
      --fail_post;
      throw DatabaseError("Record is locked");
    }
    uint8_t* buffer = StateRecordBuffer();
    if (State() == DataSetState::Insert) {
      // An Eof flag marks an appended record, which goes last; otherwise the new row goes in at
      // the cursor, ahead of the row now there.
      InsertRow(buffer, ReadBookmarkFlag(buffer) == BookmarkFlag::Eof ? static_cast<int64_t>(rows_.size()) : pos_);
      return;
    }
    // The record at the cursor: the framework put it there when the edit began.
    if (!on_record_) throw DatabaseError("No current record");
    // Only the data is overwritten. The row keeps its id, so bookmarks taken before the edit still
    // lead to it.
    std::memcpy(rows_[static_cast<size_t>(pos_)].data.data(), buffer, static_cast<size_t>(data_size_));
  }
  void MoveToRecordBuffer(uint8_t* buffer) override {
    // Bof and Eof buffers stand for the ends and not for a row, so their bookmark bytes are not
    // consulted.
    switch (ReadBookmarkFlag(buffer)) {
      case BookmarkFlag::Bof: MoveToStart(); return;
      case BookmarkFlag::Eof: MoveToEnd(); return;
      default: {
        Bookmark bookmark{};
        ReadBookmarkData(buffer, bookmark);
        MoveToBookmark(bookmark);
      }
    }
  }
  void WriteBookmarkFlag(uint8_t* buffer, BookmarkFlag flag) override {
    buffer[data_size_ + 7] = static_cast<uint8_t>(flag);
  }
  void WriteBookmarkData(uint8_t* buffer, const Bookmark& bookmark) override {
    std::memcpy(buffer + data_size_, bookmark.data(), bookmark.size());
  }

  void StoreFieldData(Field& field, const void* data) override {
    switch (State()) {
      case DataSetState::Edit:
      case DataSetState::Insert: break;
      default: throw DatabaseError(this, "Dataset not in edit or insert mode");
    }
    // FieldNo counts from 1 and offsets_ from 0. The slot begins with the has-value byte, with the
    // native value after it.
    uint8_t* slot = StateRecordBuffer() + offsets_[static_cast<size_t>(field.FieldNo() - 1)];
    slot[0] = data != nullptr ? 1 : 0;
    const auto size = static_cast<size_t>(field.DataSize());
    if (data != nullptr) {
      std::memcpy(slot + 1, data, size);
    } else {
      // Clearing the value as well keeps the old bytes from staying behind in a null column.
      std::memset(slot + 1, 0, size);
    }
  }

  // Next and Prior skip rows that Accepted rejects, while Current returns the row under the cursor
  // without consulting the filter. The buffer is written only when the result is Ok.
  GetResult FetchRecord(uint8_t* buffer, GetMode mode, bool do_check) override {
    std::optional<int64_t> row;
    switch (mode) {
      case GetMode::Current:
        if (on_record_ && pos_ < static_cast<int64_t>(rows_.size())) row = pos_;
        if (!row) {
          if (do_check) throw DatabaseError("Cannot retreive record");
          return GetResult::Error;
        }
        break;
      case GetMode::Next:
        row = NextAccepted();
        if (!row) {
          // Running off the end parks the cursor in the last gap, so a following Prior begins with
          // the last row. Bof below does the same at the front.
          pos_ = static_cast<int64_t>(rows_.size());
          on_record_ = false;
          return GetResult::Eof;
        }
        break;
      case GetMode::Prior:
        row = PriorAccepted();
        if (!row) {
          pos_ = 0;
          on_record_ = false;
          return GetResult::Bof;
        }
        break;
    }
    pos_ = *row;
    on_record_ = true;
    LoadRow(buffer, static_cast<size_t>(*row));
    return GetResult::Ok;
  }

  void LoadFieldDefs() override {
    GetFieldDefs().Clear();
    for (const Column& column : columns_) GetFieldDefs().Add(column.name, column.type, column.size, column.required);
  }
  void OpenTableData() override {
    // Set ahead of the base call, so HasCursor already answers true while the base opens; closing
    // clears it first in the same way.
    open_ = true;
    DataSet::OpenTableData();
  }
  void CloseTableData() override {
    open_ = false;
    DataSet::CloseTableData();
  }
  bool HasCursor() const override { return open_; }

  // Valid means that the row still exists, whether or not the filter would show it.
  bool IsBookmarkValid(const OptionalBookmark& bookmark) override {
    if (!bookmark) return false;
    uint32_t id = 0;
    std::memcpy(&id, bookmark->data(), sizeof(id));
    return IndexOfId(id) >= 0;
  }
  int32_t CompareBookmarkPositions(const OptionalBookmark& a, const OptionalBookmark& b) override {
    if (!a || !b) return DataSet::CompareBookmarkPositions(a, b);
    const int64_t x = IndexOfBookmark(*a);
    const int64_t y = IndexOfBookmark(*b);
    // Order follows row position, not id, because an inserted row has a high id wherever it lands.
    // With ids 1, 5, 2 in the vector, 5 compares before 2. A bookmark whose row is gone has index
    // -1 and sorts before the existing rows.
    return x == y ? 0 : (x > y ? 1 : -1);
  }

  bool ReadFieldData(const Field& field, void* dest) const override {
    const uint8_t* record = StateRecordBuffer();
    // Field numbers below 1 have no stored column here, so they report no value.
    if (record == nullptr || field.FieldNo() < 1) return false;
    const uint8_t* slot = record + offsets_[static_cast<size_t>(field.FieldNo() - 1)];
    if (slot[0] == 0) return false;
    // A null dest asks only whether the field has a value.
    if (dest != nullptr) std::memcpy(dest, slot + 1, static_cast<size_t>(field.DataSize()));
    return true;
  }

  bool LocateRecord(std::string_view key_fields, const Variant& key_values, LocateOptions /*options*/) override {
    CheckBrowseMode();
    // The lookup runs before the scroll hooks, so a miss raises no events and leaves the cursor
    // alone.
    const std::optional<size_t> row = FindRow(key_fields, key_values);
    if (!row) return false;
    DoBeforeScroll();
    pos_ = static_cast<int64_t>(*row);
    on_record_ = true;
    MarkPositionUnknown();
    Resync(true);
    DoAfterScroll();
    return true;
  }

  Variant LookupValues(std::string_view key_fields, const Variant& key_values,
                       std::string_view result_fields) override {
    const std::optional<size_t> row = FindRow(key_fields, key_values);
    if (!row) return Variant::Null();
    WanderCursor(*row);  // the lookup reads through the dataset's own cursor
    std::vector<Variant> values;
    ForEachNameInList(result_fields, [&](std::string_view name) {
      // Results are text even for integer columns, and a null column gives an empty string.
      values.push_back(Variant::String(RawText(rows_[*row].data, ColumnIndex(name))));
    });
    // A single result field comes back as a plain value, several as an array in the order of
    // result_fields.
    return values.size() == 1 ? values[0] : Variant::Array(std::move(values));
  }

  // The 8 is the 7 bookmark bytes plus the flag byte, so with data_size_ 10 the area starts at 18.
  int32_t CalculatedAreaOffset() const override { return data_size_ + 8; }

 private:
  struct Row {
    uint32_t id;
    std::vector<uint8_t> data;
  };

  static uint32_t IdOf(const uint8_t* buffer, int32_t data_size) {
    uint32_t id = 0;
    // The id fills the first four bookmark bytes in native byte order, just as LoadRow writes it.
    std::memcpy(&id, buffer + data_size, sizeof(id));
    return id;
  }
  uint32_t IdOf(const uint8_t* buffer) const { return IdOf(buffer, data_size_); }

  int64_t IndexOfId(uint32_t id) const {
    for (size_t r = 0; r < rows_.size(); ++r) {
      if (rows_[r].id == id) return static_cast<int64_t>(r);
    }
    return -1;
  }
  int64_t IndexOfBookmark(const Bookmark& bookmark) const {
    uint32_t id = 0;
    std::memcpy(&id, bookmark.data(), sizeof(id));
    return IndexOfId(id);
  }

  size_t ColumnIndex(std::string_view name) const {
    for (size_t i = 0; i < columns_.size(); ++i) {
      if (SameName(columns_[i].name, name)) return i;
    }
    throw DatabaseError("No column " + std::string(name));
  }

  std::string RawText(const std::vector<uint8_t>& data, size_t column) const {
    const uint8_t* slot = data.data() + offsets_[column];
    // Null and the empty string give the same text, so filters and FindRow cannot tell them apart.
    if (slot[0] == 0) return {};
    switch (columns_[column].type) {
      case ftInteger: {
        int32_t value = 0;
        std::memcpy(&value, slot + 1, sizeof(value));
        return std::to_string(value);
      }
      case ftString: return std::string(reinterpret_cast<const char*>(slot + 1));
      default: return {};
    }
  }

  // The filter text and, while filtered, the record-filter event.
  bool Accepted(size_t row) const {
    // "CODE=12" accepts the rows whose CODE column reads "12"; the comparison is exact, and
    // "CODE=" also accepts null.
    if ((Filtered() || searching_) && !Filter().empty()) {
      const size_t equals = Filter().find('=');
      const std::string name = Filter().substr(0, equals);
      if (RawText(rows_[row].data, ColumnIndex(name)) != Filter().substr(equals + 1)) return false;
    }
    if (Filtered() && OnFilterRecord()) {
      // The event works on a record buffer, so the row is loaded into a scratch one, which leaves
      // the framework's buffers and the cursor untouched. The const_cast is needed because LoadRow
      // and the event runner are not const.
      std::vector<uint8_t> buffer(static_cast<size_t>(CalculatedAreaOffset() + CalcFieldsSize()));
      auto* self = const_cast<VectorDataSet*>(this);
      self->LoadRow(buffer.data(), row);
      return self->RunFilterRecordEvent(buffer.data());
    }
    return true;
  }

  std::optional<int64_t> NextAccepted() const {
    // On row 2 the scan starts at 3; in the gap before row 2 it starts at 2, since that row has
    // not been visited.
    for (int64_t r = on_record_ ? pos_ + 1 : pos_; r < static_cast<int64_t>(rows_.size()); ++r) {
      if (Accepted(static_cast<size_t>(r))) return r;
    }
    return std::nullopt;
  }
  std::optional<int64_t> PriorAccepted() const {
    // On a row or in the gap before it, the previous row is pos_ - 1 either way, so on_record_
    // plays no part.
    for (int64_t r = std::min<int64_t>(pos_, static_cast<int64_t>(rows_.size())) - 1; r >= 0; --r) {
      if (Accepted(static_cast<size_t>(r))) return r;
    }
    return std::nullopt;
  }

  // Keys are compared as text, so integer 7 matches a column reading "7". Key types other than
  // integer and string find nothing, and while a filter is on, rejected rows are not found.
  std::optional<size_t> FindRow(std::string_view key_fields, const Variant& key_values) const {
    const size_t column = ColumnIndex(key_fields);
    std::string wanted;
    if (key_values.VarType() == varInteger) {
      wanted = std::to_string(key_values.As<int32_t>());
    } else if (key_values.VarType() == varString) {
      wanted = key_values.As<std::string>();
    } else {
      return std::nullopt;
    }
    for (size_t r = 0; r < rows_.size(); ++r) {
      if (Accepted(r) && RawText(rows_[r].data, column) == wanted) return r;
    }
    return std::nullopt;
  }

  void LoadRow(uint8_t* buffer, size_t row) {
    std::memcpy(buffer, rows_[row].data.data(), static_cast<size_t>(data_size_));
    Bookmark bookmark{};
    std::memcpy(bookmark.data(), &rows_[row].id, sizeof(rows_[row].id));
    WriteBookmarkData(buffer, bookmark);
    WriteBookmarkFlag(buffer, BookmarkFlag::Current);
  }

  // The row gets a new id whatever bookmark the buffer holds, and the cursor ends up on it, so the
  // framework can read it back with Current.
  void InsertRow(const uint8_t* buffer, int64_t at) {
    Row row{next_id_++, std::vector<uint8_t>(buffer, buffer + data_size_)};
    at = std::clamp<int64_t>(at, 0, static_cast<int64_t>(rows_.size()));
    rows_.insert(rows_.begin() + at, std::move(row));
    pos_ = at;
    on_record_ = true;
  }

  std::vector<Column> columns_;
  std::vector<int32_t> offsets_;
  int32_t data_size_ = 0;
  std::vector<Row> rows_;
  // Counts up and is not wound back, so a deleted row's id cannot turn up on a later row.
  uint32_t next_id_ = 1;
  // Runs from 0 to the row count. With on_record_ set it is the current row; without it, the gap
  // before that row, the row count being the gap after the last.
  int64_t pos_ = 0;
  bool on_record_ = false;
  bool open_ = false;
  bool searching_ = false;
  DataSource* master_ = nullptr;
};

// Native forms for building rows.
template <typename T>
std::vector<uint8_t> Native(T value) {
  std::vector<uint8_t> bytes(sizeof(T));
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}

inline std::vector<uint8_t> NativeText(std::string_view engine_text, int32_t size) {
  // The extra byte keeps a terminating zero, which RawText needs to find the end. "abcdef" with
  // size 4 becomes "abcd" and a zero.
  std::vector<uint8_t> bytes(static_cast<size_t>(size) + 1, 0);
  std::memcpy(bytes.data(), engine_text.data(), std::min(engine_text.size(), static_cast<size_t>(size)));
  return bytes;
}

}  // namespace platform::testing
