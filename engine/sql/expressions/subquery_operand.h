// ISubqueryOperand: what a comparison asks of the subquery it tests a value
// against (IN, EXISTS, ANY, ALL). The subquery node
// (engine/sql/subqueries/subquery_node.h) answers it, so that the
// comparison nodes and the running of subqueries can be built apart.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace roz {

class TABSVariant;

class ISubqueryOperand {
 public:
  virtual bool Exists() = 0;
  // Whether a row's first column equals the value; a NULL value matches a
  // NULL row.
  virtual bool IsIn(const TABSVariant& value) = 0;
  // value <op> ANY / ALL of the first column (NULL sorts lowest). Over an
  // empty result ANY is False and ALL is True.
  virtual bool QuantifiedCompare(uint8_t comparison_operator, uint8_t quantifier, const TABSVariant& value) = 0;
  // The first column of every row, sorted as IsIn searches it (NULL
  // lowest); nil for a correlated subquery, whose rows belong to one outer
  // row. Valid until the query runs again.
  virtual const std::vector<std::unique_ptr<TABSVariant>>* SortedFirstColumn() = 0;
  // Whether the query refers to an enclosing query.
  virtual bool IsCorrelated() = 0;
  // Whether the query gives no row whatever the enclosing row and the
  // tables hold (a condition no row meets), as a plan of it tells; false
  // where it reads a parameter, whose next value may tell otherwise.
  virtual bool EmptyForEveryRow() = 0;

 protected:
  ~ISubqueryOperand() = default;
};

}  // namespace roz
