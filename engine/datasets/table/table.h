// TABSTable: the dataset component for one table of a database, named by
// TableName. It opens the table through a fresh TABSLocalCursor, selects an
// index by name or by a field list, keeps key buffers and ranges, follows a
// master dataset through MasterSource/MasterFields, and offers the index
// operations the SQL layer uses on its work tables.
//
// Constructing one does no I/O: the database is attached only while the
// table is open or an operation runs (the database-use flags below). Names
// at this face (TableName, IndexName, IndexFieldNames, MasterFields) are
// UTF-8.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/cursor/cursor.h"
#include "engine/datasets/dataset/dataset.h"
#include "engine/datasets/prompts/engine_prompts.h"
#include "engine/datasets/table/export_to_sql_options.h"
#include "platform/db/data_source.h"

namespace roz {

class TABSTable : public TABSDataSet {
 public:
  // The database-use flags this class sets.
  static constexpr int32_t kTableOperationFlag = 3;
  static constexpr int32_t kFieldDefsFlag = 4;
  static constexpr int32_t kIndexDefsFlag = 5;
  static constexpr int32_t kTableDataOptionFlag = 11;
  // Key buffers.
  static constexpr int32_t kRangeStart = 1;
  static constexpr int32_t kRangeEnd = 2;
  static constexpr int32_t kCurrentRangeStart = 3;
  static constexpr int32_t kCurrentRangeEnd = 4;
  static constexpr int32_t kSavedKey = 5;
  // The name a work table's database goes by.
  static constexpr std::string_view kTemporaryDatabaseName = "TEMP";

  using NotifyEvent = std::function<void(platform::DataSet&)>;

  explicit TABSTable(platform::ComponentOwner* owner = nullptr);
  ~TABSTable() override;

  // --- Properties
  const std::string& TableName() const { return table_name_; }
  void SetTableName(std::string_view name);
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool exclusive);
  bool StoreDefs() const { return store_defs_; }
  void SetStoreDefs(bool store_defs) { store_defs_ = store_defs; }
  // A work table of the SQL layer: its database is "TEMP", it shows no
  // progress and gets no default values.
  bool Temporary() const { return temporary_; }
  bool DisableTempFiles() const { return disable_temp_files_; }
  void SetDisableTempFiles(bool disable) { disable_temp_files_ = disable; }
  TABSExportToSqlOptions& ExportToSqlOptions() { return export_to_sql_options_; }

  // Whether the table is in its database; never raises.
  bool Exists();

  // --- Index selection
  // Each reads the empty text while the other one is in use.
  std::string IndexName() const { return index_by_fields_ ? std::string() : index_text_; }
  void SetIndexName(std::string_view name);
  std::string IndexFieldNames() const { return index_by_fields_ ? index_text_ : std::string(); }
  // Selects the first index whose fields begin with the ";"-separated list.
  void SetIndexFieldNames(std::string_view fields);
  // Loads the index definitions unless they are up to date.
  void UpdateIndexDefs();

  // --- Master-detail link
  platform::DataSource* MasterSource() const { return master_link_->GetDataSource(); }
  void SetMasterSource(platform::DataSource* source);
  const std::string& MasterFields() const { return master_link_->FieldNames(); }
  void SetMasterFields(std::string_view fields);
  platform::DataSource* GetDataSource() const override { return MasterSource(); }

  // --- Keys and ranges
  void SetRangeStart() { SetKeyBuffer(kRangeStart, true); }
  void SetRangeEnd() { SetKeyBuffer(kRangeEnd, true); }
  void EditRangeStart() { SetKeyBuffer(kRangeStart, false); }
  void EditRangeEnd() { SetKeyBuffer(kRangeEnd, false); }
  // Applies the range buffers; goes to the first record when they changed.
  void ApplyRange();
  void CancelRange();
  // Puts the table in key-entry state on a key buffer; `clear` empties it.
  void SetKeyBuffer(int32_t which, bool clear);
  // Ends key entry: `commit` keeps what was entered, else the buffer is put
  // back as it was.
  void PostKeyBuffer(bool commit);
  // Of the key buffer being edited: whether its end of the range excludes
  // the key itself, and how many key fields count (0: all of the index).
  bool KeyExclusive() const;
  void SetKeyExclusive(bool exclusive);
  int32_t KeyFieldCount() const;
  void SetKeyFieldCount(int32_t count);
  // Gives the range buffers to the cursor; false when they did not change.
  bool SetCursorRange();
  // Fills the range buffers from the master's current values.
  void SetRangeFromMaster();
  // The field of the i-th key field of the current index.
  platform::Field& GetIndexField(int32_t i);

  // --- Operations
  // Opens the table once with the cursor's table-data option, so that a
  // damaged record page index is rebuilt; the option is cleared afterwards.
  void OpenWithTableDataOption();
  // The last autoinc value this session gave the field (a 0-based number of
  // the table's fields, or its name).
  int64_t GetLastAutoincValue(int32_t field_no);
  int64_t GetLastAutoincValue(std::string_view field_name);

  // --- Structure operations; each but EmptyTable is refused in a transaction.
  // Makes the table from AdvFieldDefs/AdvIndexDefs, or from FieldDefs and
  // IndexDefs when the dataset-level lists are empty; an existing table of
  // the name is replaced.
  void CreateTable();
  // Closes an open table first.
  void DeleteTable();
  void EmptyTable();
  // A new name that is empty or only blanks is refused before any change.
  void RenameTable(std::string_view new_name);
  void RenameField(std::string_view old_name, std::string_view new_name);
  // Under the exclusive table lock, tried 50 times 100 ms apart; uses the
  // open cursor when the table is open.
  void AddIndex(std::string_view name, std::string_view fields, platform::IndexOptions options = 0,
                std::string_view desc_fields = {}, std::string_view case_ins_fields = {});
  void DeleteIndex(std::string_view name);
  // Makes this (closed) table a copy of the source's layout and records.
  // False when anything went into the log (UTF-8, CR LF line breaks).
  // `index_defs` gives the indexes of a source that is not an engine
  // dataset.
  bool ImportTable(platform::DataSet& source, std::string& log, const platform::IndexDefs* index_defs = nullptr);
  // Copies the table into `new_table_name` of the same database (empty
  // file name), of "MEMORY", or of another database file.
  bool CopyTable(std::string_view new_table_name, std::string& log, bool& continue_,
                 std::string_view database_file_name = {}, std::string_view password = {}, bool ignore_errors = false,
                 bool overwrite = false, bool copy_indexes = true, int32_t progress_from = 0,
                 int32_t progress_to = 100);
  // Rebuilds the table with RestructureFieldDefs/RestructureIndexDefs; the
  // old table is kept until every record was copied. A field keeps its
  // values across a rename or a change through its FieldNo.
  bool RestructureTable(std::string& log);

  // --- What the SQL layer uses
  // The table must be closed. Set: the database becomes "TEMP".
  void UseTemporaryDatabase(bool value);
  void FindOrCreateIndex(const TABSIndexColumnLists& columns, std::string& index_name, bool& created);
  // Empties an open TEMP table in place and keeps it open, parked: left
  // out of TEMP's table list until UnparkTemporary, and deleted when it is
  // closed (a result table that waits for the next run of its statement,
  // gone whatever closes it). False, with
  // nothing changed, for any other table, outside browse state, with a
  // range or filter, or when another cursor reads it.
  bool ParkEmptyTemporary();
  void UnparkTemporary();
  bool FindIndexByFields(const TABSIndexColumnLists& columns);
  void SetIndexFields(const TABSIndexColumnLists& columns);
  // Takes the other table's current index and its key field count.
  void CopyIndexFrom(TABSTable& other);

  // --- Stored events; copies, imports and restructures fire theirs.
  NotifyEvent BeforeCopy, AfterCopy, BeforeImport, AfterImport, BeforeRestructure, AfterRestructure;
  ProgressEvent OnCopyProgress, OnImportProgress, OnRestructureProgress;
  // Kept for stored components; never fired.
  NotifyEvent BeforeExport, AfterExport, BeforeBatchMove, AfterBatchMove;
  ProgressEvent OnExportProgress, OnBatchMoveProgress;

  // --- Framework
  void Post() override;
  void Cancel() override;
  void SendDataEvent(platform::DataEvent event, platform::Field* field = nullptr) override;

 protected:
  TABSDataSetCursor CreateHandle() override;
  void MasterChanged() override;
  std::string CopyTableName() const override { return table_name_; }
  void LoadFieldDefs() override;
  void DoOnNewRecord() override;

  // "Missing TableName property" for a blank name.
  void CheckTableName() const;
  // A new cursor on the table, opened; see the open in table.cpp.
  std::unique_ptr<TABSLocalCursor> CreateCursor();
  TABSLocalCursor* IndexChangeCursor(std::unique_ptr<TABSLocalCursor>& own);
  // GUID definitions of FieldDefs get the size of their text form.
  void SetGuidSizes();
  // Data field objects without a definition of their name get one.
  void AddFieldDefsFromFields();
  // Brings AdvFieldDefs into the form the engine stores: an empty default
  // is none, defaults other than expressions and the bounds take the
  // field's base type, only sized types keep a size.
  void PrepareFieldDefs();
  // Refuses names and sizes the engine cannot create a table with.
  void CheckFieldDefs() const;
  // Key length limits where a column needs one.
  void PrepareIndexColumns();

 private:
  void SetIndex(std::string_view value, bool by_fields);
  // The index name to select for an index text: the text itself, or the
  // name of the first index whose fields begin with the list.
  std::string GetIndexParams(std::string_view text, bool by_fields);
  void OnMasterChange();
  void OnMasterDisable();
  uint8_t* EditedKeyBuffer() const;
  // A cursor for a structure operation: exclusive, writable, not opened.
  std::unique_ptr<TABSLocalCursor> OperationCursor() const;
  void CheckNotInTransaction(int32_t native_code, std::string_view operation) const;
  // The progress of a copy, import or restructure: the event when it is
  // assigned, else the engine prompts unless silent or a work table.
  bool ShowsDefaultProgress() const;
  void StartProgress(const NotifyEvent& before, std::string_view caption);
  void StepProgress(const ProgressEvent& on_progress, platform::DataSet& source, int32_t percent, bool& continue_);
  void FinishProgress(const NotifyEvent& after) noexcept;
  // A table component on the same database and session, not opened.
  std::unique_ptr<TABSTable> Sibling(std::string_view table_name) const;
  // Undoes a restructure's first rename.
  void RestoreRestructuredName(const std::string& original_name);

  std::string table_name_;
  bool exclusive_ = false;
  bool store_defs_ = false;
  bool temporary_ = false;
  bool disable_temp_files_ = false;
  bool table_data_option_ = false;
  std::string index_text_;
  bool index_by_fields_ = false;
  int32_t edited_key_ = 0;
  std::unique_ptr<platform::MasterDataLink> master_link_;
  TABSExportToSqlOptions export_to_sql_options_;
  std::unique_ptr<EngineProgress> wait_form_;
};

}  // namespace roz
