/*
 * Keeps one process-wide atomic counter, whose acquire loads pair with the release half of each
 * increment.
 */
#include "engine/sql/planner/schema_version.h"

#include <atomic>

namespace roz {

namespace {

std::atomic<uint64_t> g_schema_version{0};

}  // namespace

uint64_t SchemaVersion() noexcept { return g_schema_version.load(std::memory_order_acquire); }

void NoteSchemaChange() noexcept { g_schema_version.fetch_add(1, std::memory_order_acq_rel); }

}  // namespace roz
