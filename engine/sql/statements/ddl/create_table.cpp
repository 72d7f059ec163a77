#include "engine/sql/statements/ddl/create_table.h"

#include <exception>

#include "engine/core/errors/exception.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/lexer/reserved_words.h"

namespace roz {

namespace {

constexpr const char* kTokenExpectedMessage = "Token '%s' expected, but '%s' found at line %d, column %d";

}  // namespace

void TABSDDLCreateTable::Parse() {
  if (!GetNextToken()) throw EABSException(30249, "Blank SQL command");
  if (IsReservedWord(Token, ReservedWordId("IF"))) {
    GetNextToken();
    if (!IsReservedWord(Token, ReservedWordId("NOT"))) {
      throw EABSException(30486, kTokenExpectedMessage, {"NOT", Token.Text, Token.Line, Token.Column});
    }
    GetNextToken();
    if (!IsReservedWord(Token, ReservedWordId("EXISTS"))) {
      throw EABSException(30487, kTokenExpectedMessage, {"EXISTS", Token.Text, Token.Line, Token.Column});
    }
    Flag = 1;
    GetNextToken();
  }
  ParseDDLTableName();
  ParseColumnList();
  GetNextToken();
  EndCheck();
}

void TABSDDLCreateTable::Execute(TABSDataSet* /*dataset*/, TABSExecuteArgs& /*args*/) {
  TABSDatabaseAndTable reached = PrepareTable(true);
  TABSTable& table = reached.Table();
  if (table.Exists()) {
    if (Flag != 0) return;
    throw EABSException(30247, "Cannot create table. Table '%s' already exists", {TableName});
  }
  try {
    AddIndexDefs(table);
    table.CreateTable();
  } catch (const std::exception& error) {
    throw EABSException(30248, "Error creating table: '%s'", {std::string(error.what())});
  }
}

}  // namespace roz
