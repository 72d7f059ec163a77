// IPlannedQuery: a query whose plan is built where a plan meets it (a
// derived table's query). The query statements implement it, so that the
// planner builds a nested query's plan without knowing its statement.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/operators/outer_context.h"

namespace roz {

class TABSAO;
class TABSDataSet;

class IPlannedQuery {
 public:
  virtual ~IPlannedQuery() = default;

  // Whether plan building placed every condition; meaningful after it.
  virtual bool AllConditionsApplied() const = 0;
  // The plan's root. request_live asks for the base table itself where
  // possible; outer is the enclosing query's context; allow_unapplied lets
  // conditions that refer to it stay unplaced instead of failing.
  virtual std::unique_ptr<TABSAO> BuildAO(TABSDataSet* dataset, bool request_live, const TABSOuterContext& outer,
                                          bool allow_unapplied) = 0;

  // The table names and aliases of the queries enclosing this one (empty
  // for a query without an enclosing one). An aliased table of this query
  // whose name is among them answers to its alias alone, so that the name
  // keeps naming the enclosing query's table.
  std::vector<std::string> EnclosingNames;
};

}  // namespace roz
