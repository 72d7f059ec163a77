/*
 * Reads a CREATE TABLE statement into the members it shares with the other table statements, then
 * builds the table from them. Parse has to run first, since Execute works from the name, columns,
 * index clauses and Flag it left behind. PrepareTable supplies the field definitions and
 * AddIndexDefs the index definitions, both before CreateTable is called.
 */
#include "engine/sql/statements/ddl/create_table.h"

#include <exception>

#include "engine/core/errors/exception.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/lexer/reserved_words.h"
#include "engine/sql/lexer/token_errors.h"

namespace roz {

namespace {


}  // namespace

void TABSDDLCreateTable::Parse() {
  if (!GetNextToken()) throw EABSException(30249, "Blank SQL command");
  if (IsReservedWord(Token, ReservedWordId("IF"))) {
    GetNextToken();
    if (!IsReservedWord(Token, ReservedWordId("NOT"))) {
      ThrowTokenExpected(30486, "NOT", Token);
    }
    GetNextToken();
    if (!IsReservedWord(Token, ReservedWordId("EXISTS"))) {
      ThrowTokenExpected(30487, "EXISTS", Token);
    }
    Flag = 1;
    GetNextToken();
  }
  ParseDDLTableName();
  ParseColumnList();
  // ParseColumnList leaves the closing ")" current, so it is stepped over here; otherwise EndCheck
  // would reject it as an unexpected token.
  GetNextToken();
  EndCheck();
}

void TABSDDLCreateTable::Execute(TABSDataSet* /*dataset*/, TABSExecuteArgs& /*args*/) {
  TABSDatabaseAndTable reached = PrepareTable(true);
  TABSTable& table = reached.Table();
  if (table.Exists()) {
    // With IF NOT EXISTS the existing table stays untouched, and its columns are not compared with
    // the statement's.
    if (Flag != 0) return;
    throw EABSException(30247, "Cannot create table. Table '%s' already exists", {Table.TableName});
  }
  try {
    AddIndexDefs(table);
    table.CreateTable();
  } catch (const std::exception& error) {
    throw EABSException(30248, "Error creating table: '%s'", {std::string(error.what())}).WithOSError(OSErrorOf(error));
  }
}

}  // namespace roz
