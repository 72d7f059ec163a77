/*
 * Parses and runs DROP TABLE and TRUNCATE TABLE, which share the name parsing and the table
 * component of their base class. Each Parse leaves the table reference in Table and insists that
 * the command ends there; Execute then obtains the component through PrepareTable. A
 * std::exception thrown while dropping or emptying is rethrown under the statement's own code,
 * with its text and OS error kept.
 */
#include "engine/sql/statements/ddl/drop_table.h"

#include <exception>

#include "engine/core/errors/exception.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/table/db_flag_scope.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/lexer/reserved_words.h"
#include "engine/sql/lexer/token_errors.h"

namespace roz {

void TABSDDLDropTable::Parse() {
  if (!GetNextToken()) throw EABSException(30251, "Blank SQL command");
  // IF EXISTS is checked for form but not stored: Execute treats a missing table alike with and
  // without it.
  if (IsReservedWord(Token, ReservedWordId("IF"))) {
    GetNextToken();
    if (!IsReservedWord(Token, ReservedWordId("EXISTS"))) {
      ThrowTokenExpected(30485, "EXISTS", Token);
    }
    GetNextToken();
  }
  ParseDDLTableName();
  EndCheck();
}

void TABSDDLDropTable::Execute(TABSDataSet* /*dataset*/, TABSExecuteArgs& /*args*/) {
  TABSDatabaseAndTable reached = PrepareTable(true);
  TABSTable& table = reached.Table();
  try {
    // Asked here rather than through Exists, which answers false for a
    // database it cannot attach.
    DBFlagScope attached(table, TABSTable::kTableOperationFlag);
    if (table.Database() == nullptr || !table.Database()->TableExists(table.TableName())) return;
    // The flag scope lives to the end of the try block, so it covers the deletion as well as the
    // check before it.
    table.DeleteTable();
  } catch (const std::exception& error) {
    throw EABSException(30250, "Error dropping table: '%s'", {std::string(error.what())}).WithOSError(OSErrorOf(error));
  }
}

void TABSDDLTruncateTable::Parse() {
  if (!GetNextToken()) throw EABSException(30490, "Blank SQL command");
  // TABLE may be left out, so "TRUNCATE TABLE t" and "TRUNCATE t" both reach the name parser with
  // t current.
  if (IsReservedWord(Token, ReservedWordId("TABLE"))) GetNextToken();
  ParseDDLTableName();
  EndCheck();
}

void TABSDDLTruncateTable::Execute(TABSDataSet* /*dataset*/, TABSExecuteArgs& /*args*/) {
  TABSDatabaseAndTable reached = PrepareTable(true);
  try {
    reached.Table().EmptyTable();
  } catch (const std::exception& error) {
    throw EABSException(30491, "Error truncating table: '%s'", {std::string(error.what())})
        .WithOSError(OSErrorOf(error));
  }
}

}  // namespace roz
