// The SQL layer's expressions as the core reaches them: a service object
// whose CreateExpression makes TABSExpressions and whose
// IsDefaultValueExpression parses and evaluates default texts. The local
// engine takes it as TABSLocalEngineOptions::Expressions; it answers
// nothing else (the local engine serves cursors, BLOB streams and the
// database registry itself).
#pragma once

#include "engine/core/services/sql_services.h"
#include "engine/datasets/local/local_engine.h"

namespace roz {

// The process-wide object; it holds no state.
ISQLServices& SQLExpressionServices() noexcept;

// Options with the SQL layer's expressions filled in.
TABSLocalEngineOptions WithSQLExpressions(TABSLocalEngineOptions options = {});

// Makes every engine runtime started from now on without expressions in
// its options take the SQL layer's.
void RegisterSQLExpressions() noexcept;

}  // namespace roz
