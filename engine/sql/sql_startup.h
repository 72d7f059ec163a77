// The SQL layer's start-up: what the engine below it reaches through the
// runtime (the expressions the storage evaluates, the processor a query
// runs its text with). Every program, probe and test that runs SQL calls
// RegisterSQLLayer once before it starts an engine runtime.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/datasets/runtime/query_processor.h"
#include "engine/sql/processor/statement_dispatch.h"

namespace roz {

class TABSDataSet;

// Makes every engine runtime started from now on take the SQL layer's
// expressions and query processors unless its options name others.
void RegisterSQLLayer() noexcept;

// A local SQL processor for the query, as the runtime makes it.
std::unique_ptr<IQueryProcessor> CreateLocalQueryProcessor(TABSDataSet& query);

// A factory of local processors that create statements with the given
// functions instead of the engine's (tests put statement classes of their
// own there).
TABSQueryProcessorFactory LocalQueryProcessors(const TABSStatementCreators& creators);

}  // namespace roz
