// The common type of two operands: the base type in which arithmetic,
// concatenation, LIKE and comparison meet, and the declared type the SQL
// layer gives to an expression over operands of different types.
#pragma once

#include "engine/core/values/data_types.h"

namespace roz {

// Comparison differs from arithmetic in two places: a text met with a date
// or time compares as that date or time, but concatenates as text; an
// integer met with a float compares as EXTENDED, which holds both exactly.
enum class CommonTypeUse : bool { Arithmetic = false, Comparison = true };

// btUnknown when the two types have no common type.
TABSBaseType GetCommonBaseType(TABSBaseType first, TABSBaseType second, CommonTypeUse use);

// The common base type expressed as a declared type: the first operand's
// declared type when the common base type is its base type, else the
// second's, else the declared type of the common base type.
TABSAdvancedType GetCommonAdvancedType(TABSAdvancedType first, TABSAdvancedType second, CommonTypeUse use);

}  // namespace roz
