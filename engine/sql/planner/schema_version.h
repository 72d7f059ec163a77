// The schema version: a count of the table-structure changes (CREATE,
// ALTER, RENAME and DROP of tables and indexes) made through the SQL
// processors of this program. What was parsed or planned for the tables
// as they were is dropped when it moves.
#pragma once

#include <cstdint>

namespace roz {

uint64_t SchemaVersion() noexcept;
void NoteSchemaChange() noexcept;

}  // namespace roz
