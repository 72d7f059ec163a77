// TABSSelectListItem: one item of a select list, as far as expression
// nodes read it (alias replacement).
#pragma once

#include <string>

namespace roz {

struct TABSSelectListItem {
  std::string TableName;  // qualifier as written; may be empty
  std::string FieldName;  // empty for an expression
  bool IsExpression = false;
  std::string Alias;  // the AS name; may be empty
};

}  // namespace roz
