// TABSDDLTableManipulation: the base of the statements that work on one
// table through a table component (CREATE, DROP, TRUNCATE, ALTER, RENAME):
// the table reference, the column list grammar, the index clauses, and the
// table component they fill.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/sql/statements/ddl/column_definitions.h"
#include "engine/sql/statements/sql_command.h"

namespace roz {

class TABSTable;

class TABSDDLTableManipulation : public TABSSQLCommand {
 public:
  // The table as written (its pseudonym is read with the name, not used).
  TABSParsedTableName Table;
  TSQLFieldDefs ColumnDefs;
  std::vector<ddl::TABSIndex> IndexClauses;
  // CREATE TABLE: IF NOT EXISTS; ALTER TABLE: the operation.
  uint8_t Flag = 0;

 protected:
  using TABSSQLCommand::TABSSQLCommand;

  // The table reference from the current token on.
  void ParseDDLTableName();
  // 30246 when the current token exists: it follows the statement's end.
  void EndCheck();
  // From the current "(" to the closing ")", which is left current.
  void ParseColumnList();
  // From the current "(": index fields until ")", which is skipped.
  void ParseIndexFieldList(ddl::TABSIndex& index);

  // The table component, in the query's database or another file; with
  // fields, its field definitions are those of the statement's columns.
  TABSDatabaseAndTable PrepareTable(bool with_fields);
  // Appends the index clauses to the table's definition lists.
  void AddIndexDefs(TABSTable& table) const;

  // Raises `code` with `message` (a name, line and column format) at the
  // current token; at the end of the command the message is "Unexpected
  // end of SQL command".
  [[noreturn]] void RaiseAtToken(int32_t code, const char* message) const;
  [[noreturn]] void RaiseEnd(int32_t code) const;
  // Moves on; the end of the command raises `end_code`.
  void NextRequired(int32_t end_code);

 private:
  void ParseColumn();
  void ParseColumnType(TSQLFieldDef& column);
  void ParseAutoincOptions(TSQLFieldDef& column);
  // One column option at the current token; false when the token was no
  // option (it is then skipped unread).
  void ParseColumnOption(TSQLFieldDef& column);
  void ParseDefault(TSQLFieldDef& column);
  // The current token, a tktInt, read as Int64 (30292, 30291).
  int64_t ReadInteger();
  // The next token after an option: a name, ")" or "," (30229).
  void NextAfterOption();
};

}  // namespace roz
