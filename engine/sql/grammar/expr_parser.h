// TABSExprParser: the recursive-descent parser that turns the tokens of a
// command into an expression tree.
//
// Each production remembers the position, tries its alternatives in a
// fixed order and puts the position back when one fails. Left alone that
// costs time exponential in the nesting (every level re-reads what is
// inside it once per failing alternative), so the parser remembers, within
// one parse, the outcome of its main productions at each position: a
// failure, or the end position and a copy of the tree. A remembered tree is
// handed out as a deep copy. The outcome of a production depends only on
// the position and the parse state, which is fixed for one parse, so the
// memory changes no tree and no error; it can be switched off, which gives
// the plain backtracking parser.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/sql/expressions/expr_node.h"
#include "engine/sql/expressions/parse_state.h"
#include "engine/sql/lexer/lexer.h"

namespace roz {

enum class TABSFunctionFamily : uint8_t;
struct TABSFixedArgument;
struct TABSFixedArityFunction;

// Our own limits, so that every recursive walk of a tree stays well inside
// the default stack: nested parentheses, function arguments, CASE, NOT and
// subqueries while parsing, and levels of the tree built.
inline constexpr int32_t kMaxParseNesting = 256;
inline constexpr int32_t kMaxExpressionTreeHeight = 4096;

class TABSExprParser {
 public:
  using NodePtr = std::unique_ptr<TABSExprNode>;

  TABSExprParser(TABSParseState& state, bool remember_outcomes);
  ~TABSExprParser();
  TABSExprParser(const TABSExprParser&) = delete;
  TABSExprParser& operator=(const TABSExprParser&) = delete;

  // From the current token; null when nothing matches (nothing consumed).
  NodePtr SearchCondition();
  NodePtr ValueExpression();
  // A parenthesised query without row or column checks.
  NodePtr UncheckedSubquery() { return Subquery(false, false); }

  // How many times a remembered production was actually worked out.
  int64_t ComputedProductions() const noexcept { return computed_; }

 private:
  enum class Production : uint8_t;
  struct Outcome {
    bool Matched = false;
    int32_t End = 0;
    NodePtr Tree;
  };
  class NestingGuard;

  template <typename Compute>
  NodePtr Remembered(Production production, Compute&& compute);

  // ---- tokens ----
  int32_t Pos() const;
  void Restore(int32_t position);
  bool Next();
  bool HasToken() const;
  bool IsWord(uint16_t id) const;
  bool IsText(std::string_view text) const;
  bool IsLeftParenthesis() const;
  bool IsRightParenthesis() const;
  bool IsComma() const;
  uint8_t ComparisonOperator() const;
  // At "IS": moves past it and an optional "NOT" (negated tells which) and
  // answers true; elsewhere answers false and moves nowhere.
  bool ReadIsNot(bool& negated);
  // At "word" or "NOT word": moves past them (negated tells whether NOT
  // came) and answers true; elsewhere answers false.
  bool ReadOptionallyNegated(uint16_t word, bool& negated);
  const TABSVariant* Param() const;

  [[noreturn]] void RaiseUnexpectedEnd() const;
  [[noreturn]] void RaiseTokenExpected(int32_t code, std::string_view expected) const;
  [[noreturn]] void RaiseArgumentExpected(int32_t code, std::string_view name) const;
  [[noreturn]] void RaiseFound(int32_t code, std::string_view format) const;
  [[noreturn]] void RaiseFoundWithName(int32_t code, std::string_view format, std::string_view name) const;
  // Moves on and requires "(" (code when another token comes).
  void OpenParenthesis(int32_t code);
  // Requires ")" at the current token and moves past it.
  void CloseParenthesis(int32_t code);
  void RequireToken() const;

  NodePtr Built(NodePtr node) const;

  // ---- search conditions ----
  NodePtr ComputeSearchCondition();
  NodePtr BooleanTerm();
  NodePtr BooleanFactor();
  NodePtr BooleanTest();
  NodePtr BooleanPrimary();
  NodePtr ComputeBooleanPrimary();
  NodePtr Predicate();
  NodePtr QuantifiedComparison();
  NodePtr Comparison();
  NodePtr LikePredicate();
  NodePtr NullPredicate();
  NodePtr BetweenPredicate();
  NodePtr InPredicate();
  NodePtr ExistsPredicate();
  NodePtr RowValue();
  NodePtr ComputeRowValue();
  // Whether a subquery in parentheses starts here; raises 30653 for one in
  // a text without an owner statement.
  bool SubqueryAhead();
  // At "(": the subquery node, past its ")"; null when no subquery starts.
  // An unclosed one raises 30760, or 30492 (missing symbol) after EXISTS.
  NodePtr Subquery(bool check_one_column, bool check_one_row, bool exists_form = false);

  // ---- values ----
  NodePtr ComputeValueExpression();
  NodePtr NumericValueExpression();
  NodePtr Term();
  NodePtr Factor();
  NodePtr NumericPrimary();
  NodePtr ComputeNumericPrimary();
  NodePtr DateArithmetic();
  NodePtr DateTimeFunctionOrParameter();
  NodePtr StringValueExpression();
  NodePtr StringPrimary();
  NodePtr ComputeStringPrimary();
  NodePtr LogicalConstant();
  NodePtr NullConstant();
  NodePtr ValuePrimary();
  NodePtr ComputeValuePrimary();
  NodePtr Literal();
  NodePtr DateLiteral();
  NodePtr ColumnReference();
  NodePtr Aggregate();
  NodePtr ParenthesisedValue();

  // ---- functions (function_parser.cpp) ----
  NodePtr NumericFunction();
  NodePtr StringFunction();
  NodePtr DateTimeFunction();
  NodePtr MimeToBin();
  // The fixed-arity function the current word names in that grammar
  // position; null when it names none.
  const TABSFixedArityFunction* FixedArityAt(TABSFunctionFamily family) const;
  // Reads "( arguments )" of one fixed-arity function into its node.
  NodePtr FixedArity(const TABSFixedArityFunction& function);
  // One argument; a quoted format goes onto the node, not into the result.
  NodePtr FixedArityArgument(const TABSFixedArgument& argument, std::string_view name, TABSExprNode& node);
  [[noreturn]] void MissingFixedArgument(const TABSFixedArgument& argument, std::string_view name) const;
  NodePtr Extract();
  NodePtr LastAutoInc();
  NodePtr Round();
  NodePtr Substring();
  NodePtr Coalesce();
  NodePtr Case();
  NodePtr Cast();

  TABSParseState& state_;
  bool remember_;
  int32_t nesting_ = 0;
  int64_t computed_ = 0;
  std::unordered_map<uint64_t, Outcome> outcomes_;
};

}  // namespace roz
