// Statement classes of the query tests, put into the processor's table of
// creating functions in place of the engine's own:
//
//   SELECT * FROM <table> [WHERE <field> = <value>]
//     copies the matching rows into a result table in "TEMP" (read-only),
//     or, live and without WHERE, answers the table itself;
//   INSERT INTO <table> VALUES (<value>, ...)   one row;
//   DELETE FROM <table>                         every row.
//
// A value is an integer, a quoted text, NULL or a parameter. Tokens a
// statement does not know are left for the processor's end-of-command
// check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/values/data_types.h"
#include "engine/sql/processor/statement_dispatch.h"

namespace roz::testing {

// A value an INSERT was given, as the statement saw it.
struct SeenValue {
  TABSBaseType Type = btUnknown;
  bool Null = true;
  std::string Text;  // engine code page; empty for null
};

struct StatementLog {
  int32_t Executed = 0;  // statements run, of every class
  std::vector<SeenValue> Values;
};
StatementLog& Log();

TABSStatementCreators TestStatementCreators();

}  // namespace roz::testing
