// BuildIndexDef: one engine index definition from the texts of a
// dataset-level index entry.
#pragma once

#include <string_view>

#include "engine/core/schema/index_def.h"
#include "platform/db/definitions.h"

namespace roz {

// The key length limit of a column that is given none.
inline constexpr int32_t kDefaultKeyLengthLimit = 20;

// Fills `index_def` (it is not cleared first). The four lists are cut at
// each "," or ";", and blanks around each name are dropped. Names and lists
// are in the engine code page; `field_defs` is the framework's (UTF-8) list
// that every key field must be in.
//
// A column is descending when its field is in `desc_fields`, or when that
// list is empty and `options` has ixDescending; case-insensitive likewise
// with `case_ins_fields` and ixCaseInsensitive. Its key length limit is the
// entry of `key_length_limits` at its position, 20 when that is missing or
// empty; a bad number raises the platform's conversion error.
//
// Refusals: an empty name 20048, no key fields 20049, a key field that is
// not in `field_defs` 20050.
void BuildIndexDef(TABSIndexDef& index_def, std::string_view name, std::string_view fields,
                   const platform::FieldDefs& field_defs, std::string_view key_length_limits,
                   std::string_view case_ins_fields, std::string_view desc_fields, bool temporary,
                   platform::IndexOptions options);

}  // namespace roz
