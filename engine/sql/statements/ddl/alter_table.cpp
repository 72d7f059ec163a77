#include "engine/sql/statements/ddl/alter_table.h"

#include <exception>

#include "engine/core/errors/exception.h"
#include "engine/datasets/definitions/adv_field_defs.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/lexer/reserved_words.h"
#include "engine/sql/lexer/token_errors.h"
#include "engine/sql/statements/select/cursor_command.h"
#include "platform/text/code_page.h"
#include "platform/text/collation.h"

namespace roz {

namespace {

constexpr const char* kOperationMessage = "ADD, DROP or MODIFY keyword expected, but '%s' found at line %d, column %d";

// The entry of that name, compared as the engine compares names.
TABSAdvFieldDef* FindColumn(const TABSAdvFieldDefs& defs, const std::string& name) {
  for (int32_t i = 0; i < defs.Count(); ++i) {
    if (platform::CompareText(defs.Items(i).Name, name, platform::CaseSensitivity::Insensitive) == 0) {
      return &defs.Items(i);
    }
  }
  return nullptr;
}

}  // namespace

std::string TABSDDLAlterTable::ReadNewName(int32_t end_code, int32_t kind_code, TFoundTokenText kind_text) {
  // Renaming to nothing would leave an object nothing can reach.
  if (Token.TokenType == TTokenType::tktNone) RaiseEnd(end_code);
  if (!kNameTokens.Contains(Token.TokenType)) ThrowAtFound(kind_code, kind_text, Token);
  std::string name = TokenName(Token);
  GetNextToken();
  return name;
}

void TABSDDLAlterTable::Parse() {
  if (!GetNextToken()) throw EABSException(30261, "Blank SQL command");
  ParseDDLTableName();
  if (Token.TokenType != TTokenType::tktReservedWord) RaiseAtToken(30253, kOperationMessage);
  switch (Token.ReservedWord) {
    case ReservedWordId("ADD"):
    case ReservedWordId("MODIFY"):
      Flag = Token.ReservedWord == ReservedWordId("ADD") ? kAdd : kModify;
      GetNextToken();
      ParseColumnList();
      GetNextToken();
      break;
    case ReservedWordId("DROP"):
      Flag = kDrop;
      // The word after DROP (COLUMN) is skipped whatever it is.
      GetNextToken();
      GetNextToken();
      ParseFieldNameList(*this, DropFields);
      break;
    case ReservedWordId("RENAME"): {
      TToken next;
      if (Lexer.LookNextToken(next) && IsReservedWord(next, ReservedWordId("TO"))) {
        Flag = kRenameTo;
        GetNextToken();
        GetNextToken();
        NewTableName = ReadNewName(30780, 30781, TFoundTokenText::TableNameExpected);
        break;
      }
      Flag = kRenameColumn;
      GetNextToken();
      if (IsReservedWord(Token, ReservedWordId("COLUMN"))) GetNextToken();
      OldFieldNames.push_back(TokenName(Token));
      GetNextToken();
      if (!IsReservedWord(Token, ReservedWordId("TO"))) {
        ThrowTokenExpected(30352, "TO", Token);
      }
      GetNextToken();
      NewFieldNames.push_back(ReadNewName(30782, 30783, TFoundTokenText::FieldNameExpected));
      break;
    }
    default:
      RaiseAtToken(30252, kOperationMessage);
  }
}

void TABSDDLAlterTable::Execute(TABSDataSet* /*dataset*/, TABSExecuteArgs& /*args*/) {
  TABSDatabaseAndTable reached = PrepareTable(false);
  try {
    ApplyOperation(reached.Table());
  } catch (const std::exception& error) {
    throw EABSException(30265, "Error altering table: '%s'", {std::string(error.what())}).WithOSError(OSErrorOf(error));
  }
}

void TABSDDLAlterTable::ApplyOperation(TABSTable& table) {
  // Loads the table's definitions and the copies a restructure changes.
  table.Open();
  table.Close();
  switch (Flag) {
    case kAdd:
      for (int32_t i = 0; i < ColumnDefs.Count(); ++i) {
        const TSQLFieldDef& column = ColumnDefs.Items(i);
        if (FindColumn(table.RestructureFieldDefs, column.Name) != nullptr) {
          if (column.IfNotExists) continue;
          throw EABSException(30351, "Field by name '%s' already exists", {column.Name});
        }
        CopyFieldDef(column, table.RestructureFieldDefs.Add());
      }
      AddIndexDefs(table);
      break;
    case kDrop:
      for (const std::string& name : DropFields) {
        const TABSAdvFieldDef* found = FindColumn(table.RestructureFieldDefs, name);
        table.RestructureFieldDefs.DeleteByName(found != nullptr ? std::string(found->Name) : name);
      }
      break;
    case kModify:
      for (int32_t i = 0; i < ColumnDefs.Count(); ++i) {
        const TSQLFieldDef& column = ColumnDefs.Items(i);
        TABSAdvFieldDef* found = FindColumn(table.RestructureFieldDefs, column.Name);
        if (found == nullptr) throw EABSException(30259, "Field '%s' not found", {column.Name});
        // MODIFY changes attributes, not the name: a differently cased name
        // in the statement must not rename the column.
        const std::string stored_name = found->Name;
        CopyFieldDef(column, *found);
        found->Name = stored_name;
      }
      AddIndexDefs(table);
      break;
    case kRenameColumn:
      for (size_t i = 0; i < OldFieldNames.size(); ++i) {
        table.RenameField(platform::EngineToUtf8(OldFieldNames[i]), platform::EngineToUtf8(NewFieldNames[i]));
      }
      return;
    case kRenameTo:
      table.RenameTable(platform::EngineToUtf8(NewTableName));
      return;
    default:
      return;
  }
  std::string log;
  if (!table.RestructureTable(log)) {
    // The log's last line break would end the message in the middle.
    while (!log.empty() && (log.back() == '\n' || log.back() == '\r')) log.pop_back();
    throw EABSException(30347, "Restructure table error: '%s'", {log});
  }
}

void TABSDDLRenameTable::Parse() {
  if (!GetCurrentToken()) throw EABSException(30354, "Blank SQL command");
  Flag = kRenameTo;
  ParseDDLTableName();
  if (!IsReservedWord(Token, ReservedWordId("TO"))) {
    ThrowTokenExpected(30355, "TO", Token);
  }
  GetNextToken();
  NewTableName = ReadNewName(30784, 30785, TFoundTokenText::TableNameExpected);
}

}  // namespace roz
