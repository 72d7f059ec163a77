// TABSSelectItem: one item of a select list as the SELECT parser builds it.
#pragma once

#include <memory>
#include <string>

#include "engine/sql/expressions/expression.h"

namespace roz {

struct TABSSelectItem {
  std::string TableName;   // qualifier as written; may be empty
  bool AllFields = false;  // "*" after a qualifier, or a lone "*" item
  std::string FieldName;   // column name as written; empty for an expression
  bool IsExpression = false;
  // A plain column that repeats an earlier plain column of the list: it is
  // handed on as an expression, so that both columns come out.
  bool RepeatedField = false;
  // Kept for expression items until an operator takes it over by a move;
  // nil for plain columns.
  std::unique_ptr<TABSExpression> Expression;
  std::string Alias;  // the AS name, or the one made for a repeat
};

}  // namespace roz
