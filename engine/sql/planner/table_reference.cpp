#include "engine/sql/planner/table_reference.h"

#include "engine/datasets/database/database.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/planner/planned_query.h"

namespace roz {

TABSTableReference::TABSTableReference() = default;

// Out of line: the members' classes are complete only here.
TABSTableReference::~TABSTableReference() = default;

}  // namespace roz
