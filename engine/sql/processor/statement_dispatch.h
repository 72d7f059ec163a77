// Which statement a command's first keyword calls for, and the table of
// functions that create each statement class.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace roz {

class TABSDataSet;
class TABSLexer;
class TABSSQLCommand;

enum class TABSStatementClass : uint8_t {
  Union,
  Insert,
  Update,
  Delete,
  TruncateTable,
  CreateTable,
  CreateIndex,
  DropTable,
  DropIndex,
  AlterTable,
  RenameTable,
  StartTransaction,
  Commit,
  Rollback,
};
inline constexpr size_t kStatementClassCount = 14;

// "TABSSQLUnion", "TABSDDLCreateTable" and so on.
std::string_view StatementClassName(TABSStatementClass statement_class);

// Makes a statement of one class, parsed from the lexer's current command.
using TABSStatementCreator = std::function<std::unique_ptr<TABSSQLCommand>(TABSLexer&, TABSDataSet*)>;
using TABSStatementCreators = std::array<TABSStatementCreator, kStatementClassCount>;

// The creating functions of the statement classes the engine has; a class
// still missing has an empty entry.
const TABSStatementCreators& DefaultStatementCreators();

// 30145 "Blank SQL command" when the lexer made no command at all.
void CheckCommandsPresent(const TABSLexer& lexer);

// Reads the first token of the lexer's current command (and the object
// keyword after CREATE, DROP, ALTER and RENAME), leaving the position on
// the token where the statement's parse starts. Raises 30146-30154 and
// 30353 as the command calls for.
TABSStatementClass DispatchCommand(TABSLexer& lexer);

}  // namespace roz
