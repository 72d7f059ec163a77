// TABSOuterContext: the plan a query is built inside, when it is part of
// another statement's (a subquery, the SELECT of an INSERT): the enclosing
// cursor and operator its names may refer to.
#pragma once

namespace roz {

class IAlgebraOperator;
class TABSCursor;

struct TABSOuterContext {
  TABSCursor* OuterCursor = nullptr;
  IAlgebraOperator* OuterOperator = nullptr;
};

}  // namespace roz
