/*
 * Builds the framework's field list in two passes: the first adds the definitions in the order of
 * `visible`, the second walks the constraints and marks fields required. The second pass relies on
 * field_defs[j] standing for visible item j, which holds because the list is cleared and then gets
 * one definition per item.
 */
#include "engine/datasets/definitions/engine_field_defs_to_field_defs.h"

#include "engine/core/values/data_types.h"
#include "platform/text/code_page.h"

namespace roz {

void EngineFieldDefsToFieldDefs(const TABSFieldDefs& visible, const TABSConstraintDefs& constraints,
                                platform::FieldDefs& field_defs) {
  field_defs.Clear();
  field_defs.Reserve(visible.GetCount());
  for (int32_t i = 0; i < visible.GetCount(); ++i) {
    const TABSFieldDef& def = visible.GetItem(i);
    const platform::FieldType type = AdvancedTypeToFieldType(def.AdvancedFieldType);
    const bool sized = IsSizedAdvancedType(def.AdvancedFieldType) && type != platform::ftGuid;
    field_defs.Add(platform::EngineToUtf8(def.Name()), type, sized ? def.FieldSize : 0);
  }
  for (int32_t i = 0; i < constraints.GetCount(); ++i) {
    const TABSConstraintDef& constraint = constraints.GetItem(i);
    if (constraint.ConstraintKind != kConstraintNotNull) continue;
    // The constraint names its field by object id; a projection may show the
    // field under another name, or not at all.
    for (int32_t j = 0; j < visible.GetCount(); ++j) {
      // The search goes on after a match, so a field shown twice is marked in both places.
      if (visible.GetItem(j).ObjectID != constraint.TargetObjectID) continue;
      platform::FieldDef& def = field_defs[j];
      if (def.DataType != platform::ftAutoInc) def.Required = true;
    }
  }
}

}  // namespace roz
