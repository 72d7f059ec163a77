// Conversions of a table's indexes between the framework's IndexDefs
// (UTF-8), the dataset-level TABSAdvIndexDefs (engine code page) and the
// engine's index definitions. Each clears its target first.
#pragma once

#include "engine/core/schema/index_def.h"
#include "engine/datasets/definitions/adv_index_defs.h"
#include "platform/db/definitions.h"

namespace roz {

// Name, fields, descending and case-insensitive fields and options; no key
// length limits, not temporary.
void IndexDefsToAdvIndexDefs(const platform::IndexDefs& index_defs, TABSAdvIndexDefs& adv_index_defs);
void AdvIndexDefsToIndexDefs(const TABSAdvIndexDefs& adv_index_defs, platform::IndexDefs& index_defs);
// One engine index per entry, built by BuildIndexDef against `field_defs`.
void AdvIndexDefsToEngineIndexDefs(const TABSAdvIndexDefs& adv_index_defs, TABSIndexDefs& engine_index_defs,
                                   const platform::FieldDefs& field_defs);
// The column names, the descending and the case-insensitive ones and the
// key length limits as ";"-separated texts; ixUnique and ixPrimary.
void EngineIndexDefsToAdvIndexDefs(const TABSIndexDefs& engine_index_defs, TABSAdvIndexDefs& adv_index_defs);
// Whether the two lists convert to the same TABSAdvIndexDefs: the same
// names, columns, unique, primary and temporary marks in the same order.
bool SameAdvIndexSource(const TABSIndexDefs& a, const TABSIndexDefs& b) noexcept;

}  // namespace roz
