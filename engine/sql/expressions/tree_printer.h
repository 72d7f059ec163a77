// One-line text of an expression tree, for tests and the probe:
//   constants as their typed value (TYPE:text or NULL:TYPE), fields as
//   field(name) or field(table.name), ROWNUM as ROWNUM, and every other
//   node as label[flags](children), where the label is the operator's name
//   (#code when it has none) and the flags are those set among strict,
//   nocase, prefix, all, any, distinct, escape=c, part=n, format=text and
//   as=TYPE. COALESCE prints as COALESCE(args), CASE as
//   CASE(operand; when -> then; ...; else result).
#pragma once

#include <functional>
#include <string>

#include "engine/core/values/variant.h"

namespace roz {

class TABSExprNode;

// How a constant's value is written; the default writes engine text as it
// stands.
using TValueFormatter = std::function<std::string(const TABSVariant&)>;

std::string FormatValueForTree(const TABSVariant& value);
// "empty" for a null root.
std::string PrintExpressionTree(const TABSExprNode* root, const TValueFormatter& format = FormatValueForTree);

}  // namespace roz
