// The framework's field definitions of a table from the engine's: what a
// dataset shows when it opens.
#pragma once

#include "engine/core/schema/constraint_def.h"
#include "engine/core/schema/field_def.h"
#include "platform/db/definitions.h"

namespace roz {

// Clears `field_defs`, then one definition per visible engine field: its
// name (UTF-8), its framework type, its declared size for sized types (0 for
// the others and for GUIDs). A not-null constraint on a visible field marks
// it required, unless it is an autoincrement field.
void EngineFieldDefsToFieldDefs(const TABSFieldDefs& visible, const TABSConstraintDefs& constraints,
                                platform::FieldDefs& field_defs);

}  // namespace roz
