// TABSTable: the operations that move records into a table of another
// layout or place: importing from any dataset, copying into another table
// or database file, and restructuring into a new layout.
//
// Each destination takes its records under the cursor's deferred-commit
// mark and is committed once at the end: a copy never syncs once per
// record, and a failed copy leaves nothing half-written behind.
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "engine/core/containers/unique_name.h"
#include "engine/core/errors/best_effort.h"
#include "engine/core/errors/exception.h"
#include "engine/core/errors/nil_pointer.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/database/other_database.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/table/deferred_commit.h"
#include "engine/datasets/runtime/engine_runtime.h"
#include "engine/datasets/table/table.h"
#include "platform/db/names.h"
#include "platform/text/code_page.h"

namespace roz {

namespace {

// Moves records between tables: into this table from another dataset, from this table into another
// one, or into a new layout under the same name. The three operations share one path: make an
// empty destination from definition lists, open it, copy under a DeferredCommit and commit once.
// Progress runs through StartProgress, StepProgress and FinishProgress, the last called from a
// scope object so that it also happens on an exception. Much of the cleanup rests on the reverse
// order in which local objects are destroyed, so moving a declaration can change what an error
// leaves behind.
constexpr const char* kLineBreak = "\r\n";
constexpr const char* kMemoryDatabase = "MEMORY";
constexpr const char* kPrimaryKeyIndexName = "idxPrimaryKey";
constexpr int32_t kImportNilCode = 10259;
constexpr int32_t kCopyIntoItselfCode = 30447;
constexpr int32_t kCopyDestinationExistsCode = 30448;
constexpr int32_t kCopyMemoryDestinationExistsCode = 10515;
constexpr int32_t kCopyCreateCode = 30450;
constexpr int32_t kCopyNoFieldObjectCode = 20297;
constexpr int32_t kRestructureProgressTo = 99;

// A dataset's filtering switched off and put back in every case.
class FilteringOff {
 public:
  explicit FilteringOff(platform::DataSet& dataset) : dataset_(dataset), filtered_(dataset.Filtered()) {
    if (filtered_) dataset_.SetFiltered(false);
  }
  ~FilteringOff() {
    if (!filtered_) return;
    try {
      dataset_.SetFiltered(true);
    } catch (...) {
      // A filter that cannot come back leaves the dataset unfiltered.
    }
  }
  FilteringOff(const FilteringOff&) = delete;
  FilteringOff& operator=(const FilteringOff&) = delete;

 private:
  platform::DataSet& dataset_;
  bool filtered_;
};

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  if (std::filesystem::equivalent(a, b, error)) return true;
  return !error && a == b;
}

}  // namespace

// ---------------------------------------------------------------- progress

bool TABSTable::ShowsDefaultProgress() const {
  return !Temporary() && (Database() == nullptr || !Database()->SilentMode());
}

void TABSTable::StartProgress(const NotifyEvent& before, std::string_view caption) {
  // A Before handler stands in for the prompts' form: with one assigned, no form is made, and
  // StepProgress without a progress event leaves continue_ as it was.
  if (before) {
    before(*this);
    return;
  }
  if (ShowsDefaultProgress()) wait_form_ = TABSEngineRuntime::Prompts().StartProgress(caption);
}

void TABSTable::StepProgress(const ProgressEvent& on_progress, platform::DataSet& source, int32_t percent,
                             bool& continue_) {
  if (on_progress) {
    on_progress(source, percent, continue_);
    return;
  }
  if (wait_form_ != nullptr) continue_ = wait_form_->Step(percent);
}

void TABSTable::FinishProgress(const NotifyEvent& after) noexcept {
  try {
    if (after) after(*this);
  } catch (...) {
    // An After handler's failure must not hide the operation's outcome.
  }
  // Taken out of the member first, so that the form is finished once and a later operation starts
  // without it. Nothing may be thrown here, because the callers are destructors.
  std::unique_ptr<EngineProgress> form = std::move(wait_form_);
  if (form == nullptr) return;
  try {
    form->Finish();
  } catch (...) {
  }
}

std::unique_ptr<TABSTable> TABSTable::Sibling(std::string_view table_name) const {
  auto table = std::make_unique<TABSTable>();
  table->SetSessionName(SessionName());
  table->SetInMemory(InMemory());
  // UseTemporaryDatabase puts its own database name in, so the real name is set after it.
  if (Temporary()) table->UseTemporaryDatabase(true);
  table->SetDatabaseName(DatabaseName());
  table->SetTableName(table_name);
  return table;
}

// ---------------------------------------------------------------- import

bool TABSTable::ImportTable(platform::DataSet& source, std::string& log, const platform::IndexDefs* index_defs) {
  // Compared at the end: an index skipped with a message makes the result false even though the
  // table and its records were imported.
  const std::string log_before = log;
  FilteringOff no_filter(*this);
  CheckInactive();
  // All four lists are emptied because CreateTable falls back to FieldDefs and IndexDefs when the
  // dataset-level lists are empty; leftovers would end up in the new table.
  GetIndexDefs().Clear();
  AdvIndexDefs.Clear();
  GetFieldDefs().Clear();
  AdvFieldDefs.Clear();
  // An engine dataset brings its own index definitions, so index_defs counts just for a foreign
  // source.
  if (auto* engine_source = dynamic_cast<TABSDataSet*>(&source)) {
    AdvFieldDefs.Assign(engine_source->AdvFieldDefs);
    AdvIndexDefs.Assign(engine_source->AdvIndexDefs, true);
  } else {
    GetFieldDefs().Assign(source.GetFieldDefs());
    if (index_defs != nullptr) {
      for (int32_t i = 0; i < index_defs->Count(); ++i) {
        const platform::IndexDef& index = (*index_defs)[i];
        if (index.Fields.empty()) {
          log += "Cannot import index '" + index.Name + "'. Index type is not supported, index skipped";
          continue;
        }
        platform::IndexDef& copy = GetIndexDefs().Add(index.Name, index.Fields, index.Options);
        copy.DescFields = index.DescFields;
      }
      // The first unnamed index gets the primary key name and the search stops there: an unnamed
      // index followed by ByCity becomes idxPrimaryKey and ByCity.
      for (int32_t i = 0; i < GetIndexDefs().Count(); ++i) {
        if (GetIndexDefs()[i].Name.empty()) {
          GetIndexDefs()[i].Name = kPrimaryKeyIndexName;
          break;
        }
      }
    }
  }
  try {
    CreateTable();
  } catch (const std::exception& error) {
    log += std::string("Error importing table. Cannot create table due to error: ") + error.what() + kLineBreak;
    return false;
  }
  // Declared before Open, so a failed open is closed as well. On the way out the order is rollback
  // if nothing was committed, end of progress, unlock, then close; the unlock needs the cursor, so
  // it has to come before the close.
  struct CloseAfter {
    TABSTable& table;
    ~CloseAfter() {
      try {
        table.Close();
      } catch (...) {
      }
    }
  } close_after{*this};
  Open();
  TABSLocalCursor* cursor = Cursor();
  if (cursor == nullptr) ThrowNilPointer(kImportNilCode);
  cursor->LockTableData();
  struct UnlockAfter {
    TABSLocalCursor& cursor;
    ~UnlockAfter() {
      try {
        cursor.UnlockTableData();
      } catch (...) {
      }
    }
  } unlock_after{*cursor};
  StartProgress(BeforeImport, "Import Table...");
  struct FinishAfter {
    TABSTable& table;
    ~FinishAfter() { table.FinishProgress(table.AfterImport); }
  } finish_after{*this};
  DeferredCommit deferred(*cursor);
  bool continue_ = true;
  std::string error_text;
  // An exception here passes the commit by, and the destructor of deferred drops the records. An
  // error handed back in error_text goes into the log instead, after the commit.
  CopyRecords(
      source, *this, 0, 100,
      [this](platform::DataSet& from, int32_t percent, bool& go_on) {
        StepProgress(OnImportProgress, from, percent, go_on);
      },
      false, true, continue_, error_text);
  deferred.Commit();
  if (!error_text.empty()) {
    log += "Error importing table. Cannot copy data due to error: " + error_text + kLineBreak;
  }
  return log == log_before;
}

// ---------------------------------------------------------------- copy

bool TABSTable::CopyTable(std::string_view new_table_name, std::string& log, bool& continue_,
                          std::string_view database_file_name, std::string_view password, bool ignore_errors,
                          bool overwrite, bool copy_indexes, int32_t progress_from, int32_t progress_to) {
  const bool was_active = Active();
  platform::OptionalBookmark bookmark;
  // The position is taken before the close. The table is opened anew below, which refills
  // RestructureIndexDefs, one of the lists the destination is made from.
  if (was_active) {
    bookmark = GetBookmark();
    Close();
  }
  // The table comes back closed, or open on its record, however the copy ends.
  struct Restore {
    TABSTable& table;
    bool was_active;
    platform::OptionalBookmark& bookmark;
    // The first scope object declared, so the last to run: the destination and a database made for
    // it are gone by then. Errors stop here, because this may run while another exception is on
    // its way.
    ~Restore() {
      try {
        if (!was_active) {
          table.Close();
        } else if (!table.Active()) {
          table.Open();
          if (bookmark) table.GotoBookmark(bookmark);
        } else if (bookmark) {
          table.GotoBookmark(bookmark);
        }
      } catch (...) {
      }
    }
  } restore{*this, was_active, bookmark};
  Open();
  TABSDatabase& own_database = *Database();

  const std::string file_name(database_file_name);
  const bool to_memory = platform::SameName(file_name, kMemoryDatabase);
  // True for an empty file name, for MEMORY from an in-memory table, and for a file table's own
  // database file. A file table copied to MEMORY gives false, so it may keep its name there.
  const bool same_database = file_name.empty() || (to_memory && InMemory()) ||
                             (!to_memory && !InMemory() && SameFile(file_name, own_database.DatabaseFileName()));
  const std::string destination_label =
      to_memory ? std::string(kMemoryDatabase) : (file_name.empty() ? own_database.DatabaseFileName() : file_name);
  // Refused before anything is made or deleted: with overwrite on, the source itself would be
  // deleted as the existing destination.
  if (same_database && platform::SameName(new_table_name, TableName())) {
    const std::string message =
        "Cannot copy table '" + own_database.DatabaseFileName() + "." + TableName() + "' into it self";
    if (!ignore_errors) throw EABSException(kCopyIntoItselfCode, message);
    log += message + kLineBreak;
    return false;
  }

  std::unique_ptr<TABSDatabase> made_database;
  std::string destination_name = DatabaseName();
  if (to_memory) {
    destination_name = kMemoryDatabase;
  } else if (!file_name.empty()) {
    made_database = MakeOtherDatabase({.NamePrefix = "TempDb",
                                       .SessionName = SessionName(),
                                       .FileName = file_name,
                                       .Password = password,
                                       .SettingsFrom = &own_database,
                                       .Silent = own_database.SilentMode()});
    destination_name = made_database->DatabaseName();
    try {
      made_database->Open();
    } catch (const std::exception& error) {
      made_database.reset();
      if (!ignore_errors) throw;
      // Without a destination there is nothing to copy into.
      log += std::string(error.what()) + kLineBreak;
      return false;
    }
  }

  // A dataset can have field objects for just part of its table's fields. This is checked before
  // the destination table is made, and it raises whatever ignore_errors says.
  for (int32_t i = 0; i < GetFieldDefs().Count(); ++i) {
    const std::string& name = GetFieldDefs()[i].Name;
    if (FindField(name) == nullptr) {
      throw EABSException(kCopyNoFieldObjectCode,
                          "Cannot copy table \"%s\". Field object for field \"%s\" is not created.",
                          {TableName(), name});
    }
  }

  StartProgress(BeforeCopy, "Copy Table...");
  struct FinishAfter {
    TABSTable& table;
    ~FinishAfter() { table.FinishProgress(table.AfterCopy); }
  } finish_after{*this};
  // Declared after the database it lives in, so that it goes first.
  auto dest = std::make_unique<TABSTable>();
  dest->SetSessionName(SessionName());
  dest->SetTableName(new_table_name);
  // In the same database the copy is the same kind of table; elsewhere destination_name tells
  // where it goes. That name is set after UseTemporaryDatabase, which puts in TEMP.
  if (same_database) {
    dest->SetInMemory(InMemory());
    if (Temporary()) dest->UseTemporaryDatabase(true);
  }
  dest->SetDatabaseName(destination_name);
  dest->AdvFieldDefs.Assign(RestructureFieldDefs);
  if (copy_indexes) dest->AdvIndexDefs.Assign(RestructureIndexDefs, true);

  // Without overwrite an existing table is left untouched. CreateTable by itself would replace it,
  // so this test has to come first.
  if (dest->Exists()) {
    if (overwrite) {
      dest->DeleteTable();
    } else {
      const std::string message =
          "Table '" + destination_label + "." + std::string(new_table_name) + "' already exists";
      if (!ignore_errors) {
        throw EABSException(to_memory ? kCopyMemoryDestinationExistsCode : kCopyDestinationExistsCode, message);
      }
      log += message + kLineBreak;
      return false;
    }
  }
  try {
    dest->CreateTable();
  } catch (const std::exception& error) {
    const std::string message =
        "Create table '" + destination_label + "." + std::string(new_table_name) + "' error: '" + error.what() + "'";
    if (!ignore_errors) throw EABSException(kCopyCreateCode, message).WithOSError(OSErrorOf(error));
    log += message + kLineBreak;
    return false;
  }

  try {
    dest->Open();
    // Lives inside the try block, so on an error the records are rolled back before the catch
    // below closes and deletes the table.
    DeferredCommit deferred(dest->RequireCursor(kImportNilCode));
    CopyRecordsIntoNewTable(
        *this, *dest, progress_from, progress_to,
        [this](platform::DataSet& from, int32_t percent, bool& go_on) {
          StepProgress(OnCopyProgress, from, percent, go_on);
        },
        false, ignore_errors, continue_, log);
    deferred.Commit();
    dest->Close();
  } catch (...) {
    // A copy cut short is not left behind as if it were one.
    try {
      dest->Close();
      dest->DeleteTable();
    } catch (...) {
    }
    // ignore_errors does not hold this back: an exception that leaves the copying is raised again
    // after the cleanup.
    throw;
  }
  return true;
}

// ---------------------------------------------------------------- restructure

void TABSTable::RestoreRestructuredName(const std::string& original_name) {
  // Nothing to do when the name is already back. Otherwise a new table under that name stands in
  // the way of the rename and is deleted first; the old one still holds the records.
  if (TableName() == original_name) return;
  std::unique_ptr<TABSTable> blocking = Sibling(original_name);
  if (blocking->Exists()) blocking->DeleteTable();
  RenameTable(original_name);
}

bool TABSTable::RestructureTable(std::string& log) {
  CheckInactive();
  bool continue_ = true;
  const std::string original_name = TableName();
  std::string old_name;
  GenerateUniqueName("OLD_" + original_name + "_", old_name);
  // Done outside the try block: if this rename fails, there is no earlier step to undo. For a
  // table Orders the new name is generated from OLD_Orders_.
  RenameTable(old_name);
  try {
    std::unique_ptr<TABSTable> new_table = Sibling(original_name);
    new_table->AdvFieldDefs.Assign(RestructureFieldDefs);
    new_table->AdvIndexDefs.Assign(RestructureIndexDefs);
    try {
      new_table->CreateTable();
    } catch (const std::exception& error) {
      log += std::string("Error restructuring table. Cannot create table due to error: ") + error.what() + kLineBreak;
      RestoreRestructuredName(original_name);
      return false;
    }
    new_table->Open();
    // A field keeps its identity through the entry at its position: the new
    // table's fields are fresh objects, so their numbers come from the
    // layout they were made from; added fields have none.
    for (int32_t i = 0; i < new_table->AdvFieldDefs.Count(); ++i) {
      new_table->AdvFieldDefs.Items(i).FieldNo =
          i < RestructureFieldDefs.Count() ? RestructureFieldDefs.Items(i).FieldNo : -1;
    }
    // Opening the old table can reload its definitions and put its present layout over the wanted
    // one, so the wanted one is kept aside and put back.
    TABSAdvFieldDefs layout;
    layout.Assign(RestructureFieldDefs);
    Open();
    RestructureFieldDefs.Assign(layout);

    bool copied = true;
    {
      StartProgress(BeforeRestructure, "Restructure Table...");
      struct FinishAfter {
        TABSTable& table;
        ~FinishAfter() { table.FinishProgress(table.AfterRestructure); }
      } finish_after{*this};
      // A filter left on would keep records out of the new table, and the old one is deleted
      // afterwards.
      FilteringOff no_filter(*this);
      try {
        DeferredCommit deferred(new_table->RequireCursor(kImportNilCode));
        try {
          // Called on the new table, which bears the name the messages give.
          copied = new_table->CopyRecordsIntoNewTable(
              *this, *new_table, 0, kRestructureProgressTo,
              [this](platform::DataSet& from, int32_t percent, bool& go_on) {
                StepProgress(OnRestructureProgress, from, percent, go_on);
              },
              true, false, continue_, log);
        } catch (...) {
          BestEffort("the record's own error is the one to report", [&] { new_table->Cancel(); });
          throw;
        }
        // Without the commit, leaving the scope rolls the new table back while its cursor is still
        // open; it is then deleted below and the old one gets its name again.
        if (copied) deferred.Commit();
      } catch (const std::exception&) {
        // The record's error is in the log already.
        copied = false;
      }
    }
    Close();
    new_table->Close();

    if (copied) {
      try {
        DeleteTable();
      } catch (const std::exception& error) {
        log += std::string("Error restructuring table. Cannot delete table due to error: ") + error.what() +
               kLineBreak;
        // The new table is filled and already has the original name, so this component moves over
        // to it; the old table keeps its OLD_ name and the log says why.
        SetTableName(original_name);
        return false;
      }
      SetTableName(original_name);
      return true;
    }
    new_table->DeleteTable();
    RenameTable(original_name);
    return false;
  } catch (...) {
    // new_table is already destroyed here, and its cursor with it, so the table under the original
    // name can be deleted. The caller gets the first error, not one from this cleanup.
    try {
      if (Active()) Close();
      RestoreRestructuredName(original_name);
    } catch (...) {
    }
    throw;
  }
}

}  // namespace roz
