#include "engine/sql/subqueries/subquery_query.h"

#include "engine/core/errors/nil_pointer.h"

namespace roz {

namespace {

// A subquery parsed in a program that never registered the statements'
// parser: a fault of the program's start-up, not of the SQL text.
constexpr int32_t kNoSubqueryParserCode = 30656;

constinit TABSSubqueryParser g_subquery_parser = nullptr;

}  // namespace

void RegisterSubqueryParser(TABSSubqueryParser parser) noexcept { g_subquery_parser = parser; }

TABSSubqueryParser SubqueryParser() {
  if (g_subquery_parser == nullptr) ThrowNilPointer(kNoSubqueryParserCode);
  return g_subquery_parser;
}

}  // namespace roz
