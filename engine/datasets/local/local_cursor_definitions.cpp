/*
 * Carries out the definition changes a local cursor can ask for: creating, deleting, emptying and
 * renaming its table, and changing its fields and indexes. Operations on the whole table lock the
 * database, close the cursor, look up the table data through it and release that data afterwards
 * if it is a disk table. Operations on fields and indexes need the table data to be open and lock
 * only that. Where indexes change, the cursor's own definition lists are then brought up to date,
 * and after a deletion the chosen index is selected again by name.
 */
#include "engine/datasets/local/local_cursor_definitions.h"

#include <string>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/core/memory/scope_guard.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/local/table_change_watch.h"
#include "engine/storage/disk/disk_engine_interfaces.h"
#include "engine/storage/table/constraint_manager.h"
#include "engine/storage/table/database_data.h"
#include "engine/storage/table/field_manager.h"
#include "engine/storage/table/index_manager.h"
#include "engine/storage/table/table_data.h"
#include "platform/text/case_mapping.h"

namespace roz {

namespace {

constexpr int32_t kDeleteTableNotFoundCode = 20132;
constexpr int32_t kEmptyTableNotFoundCode = 20133;
constexpr int32_t kRenameTableNotFoundCode = 20134;
constexpr int32_t kTableExistsCode = 30451;
constexpr int32_t kRenameIntoItselfCode = 30452;
constexpr int32_t kRenameFieldNilCode = 10265;
constexpr int32_t kIndexExistsCode = 20022;
constexpr int32_t kAddIndexNilCode = 10266;
constexpr int32_t kIndexNotFoundCode = 20021;
constexpr int32_t kDeleteIndexNilCode = 10267;
constexpr int32_t kDeleteAllIndexesNilCode = 10268;
constexpr int32_t kFindOrCreateIndexNilCode = 10269;
constexpr int32_t kFindIndexByFieldsNilCode = 10270;

constexpr const char* kTableNotFoundMessage = "Table '%s' not found";

// The storage reads an order or case entry other than "ASC"/"DESC" and
// "CASE"/"NO_CASE" as "either", so every unmarked column is asked for
// ascending and with case: a descending or caseless index must never serve
// a request for the plain order. A list shorter than the names (empty: none
// given) marks nothing for the names it does not reach.
std::vector<std::string> Explicit(const std::vector<std::string>& list, size_t count, std::string_view marked,
                                  std::string_view plain) {
  // Each entry starts as the plain word and changes only on an exact match. With three names and a
  // list of {"DESC"} the result is DESC, ASC, ASC; "desc" in lower case would count as ASC.
  std::vector<std::string> entries(count, std::string(plain));
  // The test on count keeps a list longer than the names from writing past the entries.
  for (size_t i = 0; i < count && i < list.size(); ++i) {
    if (list[i] == marked) entries[i] = marked;
  }
  return entries;
}

std::vector<std::string> OrderList(const TABSIndexColumnLists& columns) {
  return Explicit(columns.DescFields, columns.FieldNames.size(), "DESC", "ASC");
}

std::vector<std::string> CaseList(const TABSIndexColumnLists& columns) {
  return Explicit(columns.NoCaseFields, columns.FieldNames.size(), "NO_CASE", "CASE");
}

}  // namespace

// ---- the table's life ----

void TABSLocalCursorDefinitions::CreateFromCopies(TABSTableData& table_data, const TABSFieldDefs& field_defs,
                                                  const TABSIndexDefs& index_defs,
                                                  const TABSConstraintDefs& constraint_defs) {
  TABSFieldDefs fields;
  // Only the fields are copied here. CreateTakingFields copies the other two lists, so the table
  // data gets a copy of all three.
  fields.Assign(field_defs);
  CreateTakingFields(table_data, fields, index_defs, constraint_defs);
}

void TABSLocalCursorDefinitions::CreateTakingFields(TABSTableData& table_data, TABSFieldDefs& field_defs,
                                                    const TABSIndexDefs& index_defs,
                                                    const TABSConstraintDefs& constraint_defs) {
  TABSIndexDefs indexes;
  // These two lists are copied on both paths, even when the caller gives its field list away.
  indexes.Assign(index_defs);
  TABSConstraintDefs constraints;
  constraints.Assign(constraint_defs);
  table_data.CreateTable(cursor_, field_defs, indexes, constraints);
}

template <typename Create>
void TABSLocalCursorDefinitions::CreateReplacing(Create create) {
  // DeleteTable, called below, locks the database again, so this relies on a lock that the same
  // thread may take twice.
  TABSDatabaseData& database = cursor_.RequireDatabase();
  TABSDatabaseData::LockGuard lock(database);
  cursor_.CloseTable();
  if (database.TableExists(cursor_.TableName)) cursor_.DeleteTable();
  // Read before GetTableData, so that the handler below can tell table data that was already there
  // from data this call brought in.
  const bool existed = database.FindTableData(cursor_) != nullptr;
  TABSTableData& table_data = database.GetTableData(cursor_);
  try {
    create(table_data);
  } catch (...) {
    // A table that could not be made leaves no table data behind.
    if (AsDiskTable(&table_data) != nullptr) {
      // Disk table data is released, not removed. Other table data is removed only if it was not
      // there before this call.
      TABSLocalCursor::ReleaseIfDisk(&table_data);
    } else if (!existed) {
      database.RemoveTableData(table_data);
    }
    // The caller gets the original error. A table of the same name deleted above is already gone
    // by then.
    throw;
  }
  TABSLocalCursor::ReleaseIfDisk(&table_data);
  // The cursor ends closed, so the caller has to open it before using the new table.
  cursor_.CloseTable();
}

void TABSLocalCursorDefinitions::CreateTable(const TABSFieldDefs& field_defs, const TABSIndexDefs& index_defs,
                                             const TABSConstraintDefs& constraint_defs) {
  CreateReplacing([&](TABSTableData& table_data) {
    CreateFromCopies(table_data, field_defs, index_defs, constraint_defs);
  });
}

void TABSLocalCursorDefinitions::CreateTableTaking(TABSFieldDefs& field_defs, const TABSIndexDefs& index_defs,
                                                   const TABSConstraintDefs& constraint_defs) {
  // A work table's fields would be copied once here and once more into the
  // table data; the first copy is left out where it changes nothing.
  if (!field_defs.CopyIsIdentical()) {
    CreateTable(field_defs, index_defs, constraint_defs);
    return;
  }
  // The field list goes to the table data by reference, so the caller must not count on its
  // contents afterwards.
  CreateReplacing([&](TABSTableData& table_data) {
    CreateTakingFields(table_data, field_defs, index_defs, constraint_defs);
  });
}

void TABSLocalCursorDefinitions::DeleteTable() {
  TABSDatabaseData& database = cursor_.RequireDatabase();
  BeforeDatabaseChange(&database);
  TABSDatabaseData::LockGuard lock(database);
  cursor_.CloseTable();
  // Tested under the database lock, so no other holder of that lock can remove the table between
  // this test and the deletion.
  if (!database.TableExists(cursor_.TableName)) {
    throw EABSException(kDeleteTableNotFoundCode, kTableNotFoundMessage, {cursor_.TableName});
  }
  TABSTableData& table_data = database.GetTableData(cursor_);
  // The session's named objects are dropped by the ObjectID of each field. This has to come before
  // DeleteTable, as the IDs are read from the table data's own field list.
  if (table_data.FieldManager != nullptr && cursor_.Session != nullptr) {
    const TABSFieldDefs& fields = table_data.FieldManager->FieldDefs;
    for (int32_t i = 0; i < fields.GetCount(); ++i) cursor_.Session->DeleteNamedObject(fields.GetItem(i).ObjectID);
  }
  // Worked out beforehand, so that after DeleteTable the table data is touched again only if it
  // belongs to a disk table.
  const bool on_disk = AsDiskTable(&table_data) != nullptr;
  table_data.DeleteTable(&cursor_, TForceDelete::No);
  if (on_disk) TABSLocalCursor::ReleaseIfDisk(&table_data);
  cursor_.CloseTable();
}

void TABSLocalCursorDefinitions::EmptyTable() {
  TABSDatabaseData& database = cursor_.RequireDatabase();
  BeforeDatabaseChange(&database);
  TABSDatabaseData::LockGuard lock(database);
  cursor_.CloseTable();
  if (!database.TableExists(cursor_.TableName)) {
    throw EABSException(kEmptyTableNotFoundCode, kTableNotFoundMessage, {cursor_.TableName});
  }
  TABSTableData& table_data = database.GetTableData(cursor_);
  // As a guard, the release also happens when EmptyTable throws.
  ScopeGuard release([&table_data] { TABSLocalCursor::ReleaseIfDisk(&table_data); });
  table_data.EmptyTable(&cursor_);
}

void TABSLocalCursorDefinitions::RenameTable(std::string_view new_name) {
  TABSDatabaseData& database = cursor_.RequireDatabase();
  BeforeDatabaseChange(&database);
  TABSDatabaseData::LockGuard lock(database);
  cursor_.CloseTable();
  // This is a reference, not a copy: the assignment at the end of the method changes it too, so it
  // must not be used as the old name after that.
  const std::string& table_name = cursor_.TableName;
  if (!database.TableExists(table_name)) {
    throw EABSException(kRenameTableNotFoundCode, kTableNotFoundMessage, {table_name});
  }
  // A rename that only changes case skips the existence test, which could otherwise find the table
  // itself. "orders" to "Orders" passes here and also passes the exact comparison below, while
  // "orders" to "orders" is stopped there.
  if (platform::UpperCase(new_name) != platform::UpperCase(table_name) && database.TableExists(new_name)) {
    throw EABSException(kTableExistsCode, "Table %s already exists", {new_name});
  }
  if (new_name == table_name) {
    throw EABSException(kRenameIntoItselfCode, "Cannot rename table '%s' into itself", {table_name});
  }
  TABSTableData& table_data = database.GetTableData(cursor_);
  {
    // The inner block makes the release run before the cursor is closed and takes its new name.
    ScopeGuard release([&table_data] { TABSLocalCursor::ReleaseIfDisk(&table_data); });
    table_data.RenameTable(std::string(new_name), &cursor_);
  }
  cursor_.CloseTable();
  // Reached only when the storage has renamed the table, so after an error the cursor still bears
  // the old name.
  cursor_.TableName = new_name;
}

// ---- fields and indexes ----

void TABSLocalCursorDefinitions::RefreshIndexDefs() {
  TABSTableData* table_data = cursor_.table_data_;
  // Without table data the cursor keeps the definitions it has; they are not cleared.
  if (table_data == nullptr) return;
  if (table_data->IndexManager != nullptr) {
    // Asked for at every open and more: most times nothing changed.
    const TABSIndexDefs& table_indexes = table_data->IndexManager->IndexDefs;
    if (!cursor_.IndexDefs.SameAs(table_indexes)) cursor_.IndexDefs.Assign(table_indexes);
  } else {
    // A table without an index manager has no indexes to offer, so entries left from before must
    // go.
    cursor_.IndexDefs.Clear();
  }
}

void TABSLocalCursorDefinitions::RefreshConstraintDefs() {
  TABSTableData* table_data = cursor_.table_data_;
  if (table_data == nullptr) return;
  if (table_data->ConstraintManager != nullptr) {
    cursor_.ConstraintDefs.Assign(table_data->ConstraintManager->ConstraintDefs);
  } else {
    cursor_.ConstraintDefs.Clear();
  }
}

void TABSLocalCursorDefinitions::RefreshIndexDefsLocked() {
  // The null test comes before the lock, because the guard needs table data to lock.
  if (cursor_.table_data_ == nullptr) return;
  TABSTableData::LockGuard lock(*cursor_.table_data_);
  RefreshIndexDefs();
}

void TABSLocalCursorDefinitions::ReselectIndex() {
  // An empty name means no index was chosen by name, so there is nothing to select again.
  if (!cursor_.IndexName.empty()) cursor_.SetIndexName(cursor_.IndexName);
}

// Works on a copy of the names, in the same order and number, so that the order and case lists
// still match by position. A visible field named "Total" whose FieldNoReference is 2 becomes the
// name of table field 2.
std::vector<std::string> TABSLocalCursorDefinitions::TableFieldNames(const std::vector<std::string>& names) const {
  const TABSFieldDefs& table_fields = cursor_.TableFieldDefs;
  const TABSFieldDefs& visible_fields = cursor_.VisibleFieldDefs;
  std::vector<std::string> mapped = names;
  for (std::string& name : mapped) {
    // The table's own names win: a name found there is kept even if a visible field bears it too.
    if (table_fields.IndexOfName(name) >= 0) continue;
    const int32_t visible = visible_fields.IndexOfName(name);
    // A name unknown to both lists goes on unchanged, and the storage decides what to do with it.
    if (visible < 0) continue;
    // A reference outside the table's field list leaves the name as it was.
    const int32_t table_no = visible_fields.GetItem(visible).FieldNoReference;
    if (table_no >= 0 && table_no < table_fields.GetCount()) name = table_fields.GetItem(table_no).Name().str();
  }
  return mapped;
}

void TABSLocalCursorDefinitions::RenameField(std::string_view old_name, std::string_view new_name) {
  BeforeDatabaseChange(cursor_.DatabaseData());
  TABSTableData& table_data = cursor_.RequireTableData(kRenameFieldNilCode);
  TABSTableData::LockGuard lock(table_data);
  table_data.RenameField(std::string(old_name), std::string(new_name));
}

void TABSLocalCursorDefinitions::AddIndex(const TABSIndexDef& index_def) {
  BeforeDatabaseChange(cursor_.DatabaseData());
  // The search is made in the cursor's own list, so that list has to be current for a duplicate to
  // be found here.
  if (cursor_.IndexDefs.FindByName(index_def.Name()) != nullptr) {
    throw EABSException(kIndexExistsCode, "Cannot create index '%s'. Index already exists", {index_def.Name().str()});
  }
  TABSTableData& table_data = cursor_.RequireTableData(kAddIndexNilCode);
  TABSTableData::LockGuard lock(table_data);
  TABSIndexDef copy;
  copy.Assign(index_def);
  table_data.AddIndex(copy, cursor_);
  RefreshIndexDefs();
  RefreshConstraintDefs();
}

void TABSLocalCursorDefinitions::DeleteIndex(std::string_view index_name) {
  BeforeDatabaseChange(cursor_.DatabaseData());
  const TABSIndexDef* index = cursor_.IndexDefs.FindByName(index_name);
  if (index == nullptr) {
    throw EABSException(kIndexNotFoundCode, "Cannot delete index '%s'. Index not found", {index_name});
  }
  TABSTableData& table_data = cursor_.RequireTableData(kDeleteIndexNilCode);
  TABSTableData::LockGuard lock(table_data);
  // The index pointer leads into the cursor's IndexDefs, so it must be used before
  // RefreshIndexDefs replaces that list.
  table_data.DeleteIndex(index->ObjectID, &cursor_);
  RefreshIndexDefs();
  RefreshConstraintDefs();
  // Comes after the refresh, so that the name is looked up among the definitions that remain.
  ReselectIndex();
}

void TABSLocalCursorDefinitions::DeleteAllIndexes() {
  BeforeDatabaseChange(cursor_.DatabaseData());
  TABSTableData& table_data = cursor_.RequireTableData(kDeleteAllIndexesNilCode);
  TABSTableData::LockGuard lock(table_data);
  table_data.DeleteAllIndexes(&cursor_);
  RefreshIndexDefs();
  RefreshConstraintDefs();
  ReselectIndex();
}

void TABSLocalCursorDefinitions::FindOrCreateIndex(const TABSIndexColumnLists& columns, std::string& index_name,
                                                   bool& created) {
  TABSTableData& table_data = cursor_.RequireTableData(kFindOrCreateIndexNilCode);
  TABSTableData::LockGuard lock(table_data);
  // Cleared first, so that a value left by the caller cannot pass for a newly created index.
  created = false;
  table_data.FindOrCreateIndex(cursor_, TableFieldNames(columns.FieldNames), OrderList(columns), CaseList(columns),
                               created, index_name);
  // Needed because the storage may just have added an index the cursor's list lacks.
  RefreshIndexDefs();
}

bool TABSLocalCursorDefinitions::FindIndexByFields(const TABSIndexColumnLists& columns) {
  TABSTableData& table_data = cursor_.RequireTableData(kFindIndexByFieldsNilCode);
  TABSTableData::LockGuard lock(table_data);
  return table_data.FindIndexByFields(cursor_, TableFieldNames(columns.FieldNames), OrderList(columns),
                                      CaseList(columns));
}

}  // namespace roz
