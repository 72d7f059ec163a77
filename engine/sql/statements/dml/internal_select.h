// The internal SELECT through which UPDATE and DELETE find their rows: a
// private command of tokens, parsed as a query and run live, so that its
// result is the base table itself under the statement's WHERE.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/lexer/lexer.h"
#include "engine/sql/statements/select/union_statement.h"

namespace roz {

class TABSDataSet;
class TABSTable;
struct TABSExecuteArgs;

// A token made by a statement, placed where `at` stands in the text.
TToken MadeToken(TTokenType type, std::string text, const TToken& at);
TToken MadeWord(std::string_view word, const TToken& at);

// Parses the lexer's one command as a query; tokens left over raise 20260
// (the private command is checked like a command of its own).
std::unique_ptr<TABSSQLUnion> ParseInternalSelect(TABSLexer& lexer, TABSDataSet* dataset);

// Runs the query live and gives its result table. When the result is not
// the base table (a join, a derived table, grouping), no named table would
// change: refused with `refusal_code` naming the table, before any change.
TABSTable& ExecuteInternalSelect(TABSSQLUnion& query, TABSDataSet* dataset, const TABSExecuteArgs& args,
                                 int32_t refusal_code, const std::string& table_name);

// Moves the statement's own command past its last token: the statement has
// read all of it.
void SkipToEndOfCommand(TABSLexer& lexer);

}  // namespace roz
