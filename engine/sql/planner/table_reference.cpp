#include "engine/sql/statements/select/table_reference.h"

#include "engine/datasets/database/database.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/statements/select/union_statement.h"

namespace roz {

TABSTableReference::TABSTableReference() = default;

// Out of line: the members' classes are complete only here.
TABSTableReference::~TABSTableReference() = default;

}  // namespace roz
