// TABSSQLUnion: a query expression. SELECTs combined by UNION, EXCEPT (or
// MINUS) and INTERSECT, with parentheses and an ORDER BY for the whole.
// Every query is one, even a single SELECT: the processor's statements,
// derived tables and subqueries.
//
//   QueryExpression := IntersectTerm { (UNION | EXCEPT | MINUS) [ALL]
//                        [CORRESPONDING [BY (names)]] IntersectTerm }
//   IntersectTerm   := Primary { INTERSECT [ALL] [CORRESPONDING [BY (names)]]
//                        Primary }
//   Primary         := "(" QueryExpression [")"] | SELECT ...
//
// Both operators are left-associative; INTERSECT binds tighter.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/sql/statements/select/cursor_command.h"
#include "engine/sql/statements/select/select_statement.h"

namespace roz {

enum class TABSQueryExprKind : uint8_t { Select = 0, Union = 1, Except = 2, Intersect = 3 };

struct TABSQueryExprNode {
  TABSQueryExprKind Kind = TABSQueryExprKind::Select;
  std::unique_ptr<TABSQueryExprNode> Left;
  std::unique_ptr<TABSQueryExprNode> Right;
  bool All = false;  // duplicates are kept
  bool Corresponding = false;
  std::optional<std::vector<std::string>> CorrespondingFields;  // CORRESPONDING BY
  std::unique_ptr<TABSSQLSelect> Select;                         // a single SELECT
};

class TABSSQLUnion : public TABSSQLCursorCommand {
 public:
  ~TABSSQLUnion() override;

  void Parse() override;
  // A single SELECT answers for itself; a set operation when both operands
  // placed all their conditions.
  bool AllConditionsApplied() const override;
  // Each SELECT builds its own plan (a single one for the query's
  // destination, which a copy takes where the query sorts its result
  // itself; the operands of a set operation live, as the set operator
  // copies their rows anyway), joined by set operators; then the query's
  // own ORDER BY.
  std::unique_ptr<TABSAO> BuildPlan(TABSDataSet* dataset, const TABSResultDestination& destination,
                                    const TABSOuterContext& outer, bool allow_unapplied,
                                    TABSResolvedResult* resolved) override;

  // Kept where every parameter of the command is a value of a constant
  // (or sits in a subquery, which is parsed again at each plan), no
  // derived table needs a statement of its own, and there is no INTO.
  bool KeepParse() override;
  void PrepareRerun() override;
  void ReleaseRun() noexcept override { EndRun(); }
  // KeepParse without the check of the parameters: for a query whose
  // tokens are never rebound (a subquery's).
  bool PlanFromCopies();
  // The parameter values its SELECTs read.
  void CollectParameters(std::vector<const TABSVariant*>& parameters);

  // Where the query is a UNION (with or without ALL) of operands paired
  // column by column in place, and `plan`, its plan as BuildPlan made it,
  // reads every operand's rows as the union's rows as they stand (the same
  // columns of the same types, none converted): the number of columns.
  std::optional<int32_t> ColumnsOfAlikeOperands(const TABSAO& plan) const;
  // The operands of the UNIONs at the query's top, each a query of its own
  // (an INTERSECT or EXCEPT among them stays whole), taken out of this one,
  // whose plan goes; empty, taking nothing, where the query is no union.
  std::vector<std::unique_ptr<TABSSQLUnion>> TakeUnionOperands();

  std::unique_ptr<TABSQueryExprNode> Root;

 protected:
  friend class TABSSQLCommand;
  using TABSSQLCursorCommand::TABSSQLCursorCommand;

 private:
  std::unique_ptr<TABSQueryExprNode> ParseQueryExpression();
  std::unique_ptr<TABSQueryExprNode> ParseIntersectTerm();
  std::unique_ptr<TABSQueryExprNode> ParsePrimary();
  // The operator keyword is current; reads it with ALL and CORRESPONDING,
  // then the right operand.
  std::unique_ptr<TABSQueryExprNode> ParseSetOperation(std::unique_ptr<TABSQueryExprNode> left,
                                                       TABSQueryExprKind kind, bool intersect_level);
  // The INTO target of a single SELECT becomes the union's; inside a set
  // operation it is refused (20272).
  void TakeIntoTarget();
  std::unique_ptr<TABSAO> BuildNode(TABSQueryExprNode& node, const TABSResultDestination& destination,
                                    const TABSOuterContext& outer, bool allow_unapplied,
                                    TABSResolvedResult* resolved);
};

}  // namespace roz
