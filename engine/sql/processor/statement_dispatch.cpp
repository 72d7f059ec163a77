#include "engine/sql/processor/statement_dispatch.h"

#include <initializer_list>
#include <utility>

#include "engine/core/errors/exception.h"
#include "engine/sql/lexer/lexer.h"
#include "engine/sql/lexer/token_errors.h"
#include "engine/sql/statements/ddl/alter_table.h"
#include "engine/sql/statements/ddl/create_table.h"
#include "engine/sql/statements/ddl/drop_table.h"
#include "engine/sql/statements/ddl/index_statements.h"
#include "engine/sql/statements/dml/delete_statement.h"
#include "engine/sql/statements/dml/insert_statement.h"
#include "engine/sql/statements/dml/update_statement.h"
#include "engine/sql/statements/select/union_statement.h"
#include "engine/sql/statements/sql_command.h"
#include "engine/sql/statements/transaction_statements.h"

namespace roz {

namespace {

constexpr const char* kBlankMessage = "Blank SQL command";
constexpr const char* kObjectTypeMessage = "Object type keyword expected, but '%s' found at line %d, column %d";
constexpr const char* kSQLTokenMessage = "SQL token expected, but '%s' found at line %d, column %d";

// The errors of a keyword that needs an object keyword after it.
struct ObjectKeywordCodes {
  int32_t Wrong;
  int32_t Missing;
};

// Moves to the object keyword; at the end of the command raises
// `missing_code` at the keyword's own place.
void NextObjectKeyword(TABSLexer& lexer, TToken& token, int32_t missing_code) {
  if (!lexer.GetNextToken(token)) {
    ThrowUnexpectedEnd(missing_code, token);
  }
}

[[noreturn]] void ThrowWrongObject(const TToken& token, int32_t code) {
  throw EABSException(code, kObjectTypeMessage, {token.Text, token.Line, token.Column});
}

TABSStatementClass DispatchObject(TABSLexer& lexer, TToken& token, ObjectKeywordCodes codes,
                                  std::initializer_list<std::pair<uint16_t, TABSStatementClass>> choices) {
  NextObjectKeyword(lexer, token, codes.Missing);
  // The object keyword is known by its word number alone.
  for (const auto& [word, statement_class] : choices) {
    if (token.ReservedWord == word) return statement_class;
  }
  ThrowWrongObject(token, codes.Wrong);
}

template <typename Statement>
TABSStatementCreator Creator() {
  return [](TABSLexer& lexer, TABSDataSet* dataset) {
    return std::unique_ptr<TABSSQLCommand>(TABSSQLCommand::Create<Statement>(lexer, dataset));
  };
}

}  // namespace

std::string_view StatementClassName(TABSStatementClass statement_class) {
  switch (statement_class) {
    case TABSStatementClass::Union: return "TABSSQLUnion";
    case TABSStatementClass::Insert: return "TABSSQLInsert";
    case TABSStatementClass::Update: return "TABSSQLUpdate";
    case TABSStatementClass::Delete: return "TABSSQLDelete";
    case TABSStatementClass::TruncateTable: return "TABSDDLTruncateTable";
    case TABSStatementClass::CreateTable: return "TABSDDLCreateTable";
    case TABSStatementClass::CreateIndex: return "TABSDDLCreateIndex";
    case TABSStatementClass::DropTable: return "TABSDDLDropTable";
    case TABSStatementClass::DropIndex: return "TABSDDLDropIndex";
    case TABSStatementClass::AlterTable: return "TABSDDLAlterTable";
    case TABSStatementClass::RenameTable: return "TABSDDLRenameTable";
    case TABSStatementClass::StartTransaction: return "TABSSQLStartTransaction";
    case TABSStatementClass::Commit: return "TABSSQLCommit";
    case TABSStatementClass::Rollback: return "TABSSQLRollback";
  }
  return "?";
}

const TABSStatementCreators& DefaultStatementCreators() {
  static const TABSStatementCreators creators = [] {
    TABSStatementCreators table{};
    table[static_cast<size_t>(TABSStatementClass::Union)] = [](TABSLexer& lexer, TABSDataSet* dataset) {
      return std::unique_ptr<TABSSQLCommand>(TABSSQLCommand::Create<TABSSQLUnion>(lexer, dataset));
    };
    table[static_cast<size_t>(TABSStatementClass::Insert)] = Creator<TABSSQLInsert>();
    table[static_cast<size_t>(TABSStatementClass::Update)] = Creator<TABSSQLUpdate>();
    table[static_cast<size_t>(TABSStatementClass::Delete)] = Creator<TABSSQLDelete>();
    table[static_cast<size_t>(TABSStatementClass::CreateTable)] = Creator<TABSDDLCreateTable>();
    table[static_cast<size_t>(TABSStatementClass::DropTable)] = Creator<TABSDDLDropTable>();
    table[static_cast<size_t>(TABSStatementClass::TruncateTable)] = Creator<TABSDDLTruncateTable>();
    table[static_cast<size_t>(TABSStatementClass::AlterTable)] = Creator<TABSDDLAlterTable>();
    table[static_cast<size_t>(TABSStatementClass::RenameTable)] = Creator<TABSDDLRenameTable>();
    table[static_cast<size_t>(TABSStatementClass::CreateIndex)] = Creator<TABSDDLCreateIndex>();
    table[static_cast<size_t>(TABSStatementClass::DropIndex)] = Creator<TABSDDLDropIndex>();
    table[static_cast<size_t>(TABSStatementClass::StartTransaction)] = Creator<TABSSQLStartTransaction>();
    table[static_cast<size_t>(TABSStatementClass::Commit)] = Creator<TABSSQLCommit>();
    table[static_cast<size_t>(TABSStatementClass::Rollback)] = Creator<TABSSQLRollback>();
    return table;
  }();
  return creators;
}

void CheckCommandsPresent(const TABSLexer& lexer) {
  if (lexer.CommandCount() == 0) throw EABSException(30145, kBlankMessage);
}

TABSStatementClass DispatchCommand(TABSLexer& lexer) {
  TToken token;
  if (!lexer.GetCurrentToken(token)) throw EABSException(30146, kBlankMessage);
  if (token.TokenType == TTokenType::tktLeftParenthesis) return TABSStatementClass::Union;
  if (token.TokenType != TTokenType::tktReservedWord) {
    throw EABSException(30154, kSQLTokenMessage, {token.Text, token.Line, token.Column});
  }
  constexpr uint16_t kTable = ReservedWordId("TABLE");
  constexpr uint16_t kIndex = ReservedWordId("INDEX");
  switch (token.ReservedWord) {
    case ReservedWordId("SELECT"): return TABSStatementClass::Union;
    case ReservedWordId("INSERT"): return TABSStatementClass::Insert;
    case ReservedWordId("UPDATE"): return TABSStatementClass::Update;
    case ReservedWordId("DELETE"): return TABSStatementClass::Delete;
    case ReservedWordId("TRUNCATE"): return TABSStatementClass::TruncateTable;
    case ReservedWordId("START"): return TABSStatementClass::StartTransaction;
    case ReservedWordId("COMMIT"): return TABSStatementClass::Commit;
    case ReservedWordId("ROLLBACK"): return TABSStatementClass::Rollback;
    case ReservedWordId("CREATE"):
      return DispatchObject(lexer, token, {.Wrong = 30147, .Missing = 30148},
                            {{kTable, TABSStatementClass::CreateTable},
                             {ReservedWordId("UNIQUE"), TABSStatementClass::CreateIndex},
                             {kIndex, TABSStatementClass::CreateIndex}});
    case ReservedWordId("DROP"):
      return DispatchObject(lexer, token, {.Wrong = 30149, .Missing = 30150},
                            {{kTable, TABSStatementClass::DropTable}, {kIndex, TABSStatementClass::DropIndex}});
    case ReservedWordId("ALTER"):
      return DispatchObject(lexer, token, {.Wrong = 30151, .Missing = 30152},
                            {{kTable, TABSStatementClass::AlterTable}});
    case ReservedWordId("RENAME"):
      NextObjectKeyword(lexer, token, 30353);
      if (token.ReservedWord == kTable) lexer.GetNextToken(token);
      return TABSStatementClass::RenameTable;
    default:
      throw EABSException(30153, kSQLTokenMessage, {token.Text, token.Line, token.Column});
  }
}

}  // namespace roz
