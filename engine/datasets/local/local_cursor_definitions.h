// TABSLocalCursorDefinitions: the definition operations of a local cursor's
// table: create, delete, empty and rename the table, rename a field, add,
// find and delete indexes, and the cursor's copies of the index and
// constraint definitions these change.
//
// The cursor owns one (TABSLocalCursor::Definitions()) and its TABSCursor
// operations of these names forward to it, so callers keep the cursor's
// face. Each operation runs under the database's lock (the table's life)
// or the table's (its indexes and fields) and leaves the cursor's copies as
// the table now has them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace roz {

class TABSConstraintDefs;
class TABSFieldDefs;
class TABSIndexDef;
class TABSIndexDefs;
class TABSLocalCursor;
class TABSTableData;
struct TABSIndexColumnLists;

class TABSLocalCursorDefinitions {
 public:
  explicit TABSLocalCursorDefinitions(TABSLocalCursor& cursor) : cursor_(cursor) {}
  TABSLocalCursorDefinitions(const TABSLocalCursorDefinitions&) = delete;
  TABSLocalCursorDefinitions& operator=(const TABSLocalCursorDefinitions&) = delete;

  // ---- the table's life; each closes the cursor first ----
  void CreateTable(const TABSFieldDefs& field_defs, const TABSIndexDefs& index_defs,
                   const TABSConstraintDefs& constraint_defs);
  void DeleteTable();
  void EmptyTable();
  void RenameTable(std::string_view new_name);
  // CreateTable with a field list the caller gives up: where a copy would
  // come out the same (TABSFieldDefs::CopyIsIdentical) the table data takes
  // the list itself and may change it; else as CreateTable.
  void CreateTableTaking(TABSFieldDefs& field_defs, const TABSIndexDefs& index_defs,
                         const TABSConstraintDefs& constraint_defs);
  // Creates the table from copies of the definitions: the table data may
  // change the lists it is given, the caller's stay as they are.
  void CreateFromCopies(TABSTableData& table_data, const TABSFieldDefs& field_defs, const TABSIndexDefs& index_defs,
                        const TABSConstraintDefs& constraint_defs);

  // ---- fields and indexes of the open table ----
  void RenameField(std::string_view old_name, std::string_view new_name);
  // The cursor's index definitions brought up to the table's.
  void RefreshIndexDefsLocked();
  void AddIndex(const TABSIndexDef& index_def);
  void DeleteIndex(std::string_view index_name);
  void DeleteAllIndexes();
  void FindOrCreateIndex(const TABSIndexColumnLists& columns, std::string& index_name, bool& created);
  bool FindIndexByFields(const TABSIndexColumnLists& columns);

  // The cursor's copies of the table's index and constraint definitions
  // (the caller holds the table's lock).
  void RefreshIndexDefs();
  void RefreshConstraintDefs();

 private:
  // Table names for visible ones that only a projection alias bears.
  std::vector<std::string> TableFieldNames(const std::vector<std::string>& names) const;
  // The index chosen by name again, as its definitions may have moved.
  void ReselectIndex();
  // CreateTable's frame: the cursor closed, a table of its name deleted,
  // `create` run on the new table data under the database's lock.
  template <typename Create>
  void CreateReplacing(Create create);
  // CreateFromCopies with the field list taken as it is.
  void CreateTakingFields(TABSTableData& table_data, TABSFieldDefs& field_defs, const TABSIndexDefs& index_defs,
                          const TABSConstraintDefs& constraint_defs);

  TABSLocalCursor& cursor_;
};

}  // namespace roz
