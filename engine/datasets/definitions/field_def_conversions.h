// Conversions of a table's fields between the framework's FieldDefs
// (UTF-8), the dataset-level TABSAdvFieldDefs (engine code page) and the
// engine's schema definitions. Each clears its target first. The engine
// definitions to FieldDefs live in engine_field_defs_to_field_defs.h.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core/schema/constraint_def.h"
#include "engine/core/schema/field_def.h"
#include "engine/core/schema/index_def.h"
#include "engine/datasets/definitions/adv_field_defs.h"
#include "platform/db/definitions.h"

namespace roz {

// Name, declared type (an unknown framework type raises 30289), size and
// Required of each framework definition.
void FieldDefsToAdvFieldDefs(const platform::FieldDefs& field_defs, TABSAdvFieldDefs& adv_field_defs);
// Name, framework type, size and faRequired of each entry.
void AdvFieldDefsToFieldDefs(const TABSAdvFieldDefs& adv_field_defs, platform::FieldDefs& field_defs);
// One engine field per framework definition: its name and declared type.
void FieldDefsToEngineFieldDefs(const platform::FieldDefs& field_defs, TABSFieldDefs& engine_field_defs);

// The engine fields with their types, BLOB and autoinc settings and
// defaults; unless `temporary`, a not-null constraint per Required entry and
// a check per entry with a bound; then the primary-key and unique
// constraints of the primary and unique indexes.
void AdvFieldDefsToEngineDefs(const TABSAdvFieldDefs& adv_field_defs, TABSFieldDefs& engine_field_defs,
                              const TABSIndexDefs& index_defs, bool temporary, TABSConstraintDefs& constraint_defs);

// One entry per visible engine field; not-null and check constraints
// (found through `all`, the table's fields) set Required and the bounds of
// the entries showing their field. A constraint naming a field the table
// lacks raises 30032 (not null) or 30031 (check); an unknown kind 30039.
void EngineDefsToAdvFieldDefs(const TABSFieldDefs& visible, const TABSFieldDefs& all,
                              const TABSConstraintDefs& constraint_defs, TABSAdvFieldDefs& adv_field_defs);

// What the constraints make of each visible field for the two conversions
// above: bit 0 Required through its object id (FieldDefs), bit 1 through the
// table field it shows (TABSAdvFieldDefs). False when a constraint sets
// more than that (a check) or names a field the table lacks.
bool NotNullMarks(const TABSFieldDefs& visible, const TABSFieldDefs& all, const TABSConstraintDefs& constraint_defs,
                  std::vector<uint8_t>& marks);

// Whether the framework list has a definition of that name (UTF-8),
// without regard to case.
bool FieldDefsHaveName(const platform::FieldDefs& field_defs, std::string_view name);
// A stored BLOB compression algorithm as the dataset level knows it: 1, 2
// and 3 kept, anything else 0.
uint8_t AdvBlobCompressionAlgorithm(uint8_t stored);

}  // namespace roz
