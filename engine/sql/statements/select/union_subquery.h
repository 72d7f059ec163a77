// The subquery nodes' queries as the SELECT statements (a single SELECT or
// a set operation) run and plan them.
#pragma once

#include <memory>

#include "engine/sql/subqueries/subquery_query.h"

namespace roz {

class TABSLexer;

// Parses the query at the lexer's position as a TABSSQLUnion for `owner`,
// a TABSSQLCommand; the parser RegisterSQLLayer registers.
std::unique_ptr<ISubqueryQuery> ParseUnionSubquery(TABSLexer& lexer, const void* owner);

}  // namespace roz
