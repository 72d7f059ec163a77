// The expression grammar's search conditions: OR, AND, NOT and IS
// [NOT] TRUE/FALSE/UNKNOWN over predicates (comparisons, quantified
// comparisons, LIKE, IS NULL, BETWEEN, IN, EXISTS), subqueries and row
// values.
#include <memory>
#include <string>
#include <utility>

#include "engine/core/errors/exception.h"
#include "engine/core/values/data_types.h"
#include "engine/sql/expressions/comparison_nodes.h"
#include "engine/sql/expressions/const_node.h"
#include "engine/sql/grammar/expr_parser.h"
#include "engine/sql/grammar/parser_support.h"
#include "engine/sql/expressions/field_node.h"
#include "engine/sql/expressions/function_nodes.h"
#include "engine/sql/subqueries/subquery_node.h"

namespace roz {

using namespace parser_support;

namespace {

constexpr int32_t kSubqueryWithoutOwnerCode = 30653;
constexpr int32_t kSubqueryCloseCode = 30760;
constexpr int32_t kExistsCloseCode = 30492;

// The placeholders take the token's text, line and column in the order RaiseFound passes them.
constexpr const char* kBooleanExpected = "Boolean expression expected, but '%s' found at line %d, column %d";

bool IsField(TABSExprNode* node) { return dynamic_cast<TABSExprNodeField*>(node) != nullptr; }

// A constant whose value is NULL.
bool IsNullConst(TABSExprNode* node) {
  const TABSExprNodeConst* constant = AsConst(node);
  return constant != nullptr && constant->Value.IsNull();
}

// The constants that "= ''" and "<> ''" turn into IS [NOT] NULL.
bool IsNullTextOrDateConst(TABSExprNode* node) {
  // The word NULL reaches a comparison as an integer null (see ComputeRowValue), so it fails the
  // type test below and "x = NULL" stays a comparison, with its nulls handled by StrictFor.
  const TABSExprNodeConst* constant = AsConst(node);
  if (constant == nullptr || !constant->Value.IsNull()) return false;
  const TABSBaseType type = constant->Value.BaseType();
  return IsStringBaseType(type) || IsDateTimeBaseType(type);
}

// Only a field compared with the word NULL (or a NULL parameter) keeps
// nulls in play, so that "x = NULL" finds the null rows. Every other
// comparison with a null operand is unknown, whatever the other side's
// type: a null text must not pass "NAME <> 'abc'" when a null number
// does not pass "N <> 5".
bool StrictFor(TABSExprNode* left, TABSExprNode* right) {
  // "F = NULL" and "NULL = F" give false for a field F; "F = 5", "F = G" and "NULL = NULL" give
  // true, since each pair lacks either the field or the null constant.
  return !((IsField(left) && IsNullConst(right)) || (IsField(right) && IsNullConst(left)));
}

}  // namespace

NodePtr TABSExprParser::SearchCondition() {
  return Remembered(Production::SearchCondition, [this] { return ComputeSearchCondition(); });
}

// ORs nest to the left: "a OR b OR c" becomes OR(OR(a, b), c), so each further OR adds a level
// that Built counts towards the height limit. A single term is returned without a node around it.
NodePtr TABSExprParser::ComputeSearchCondition() {
  NodePtr condition = BooleanTerm();
  if (!condition) return nullptr;
  while (IsWord(W("OR"))) {
    Next();
    NodePtr term = BooleanTerm();
    // Once OR has been read there is no other reading to fall back on, so a missing term raises an
    // error instead of returning null.
    if (!term) RaiseFound(30070, kBooleanExpected);
    auto node = std::make_unique<TABSExprNodeBoolean>(doOR, "", TCaseInsensitive::No, TPartialCompare::No);
    node->AddChild(std::move(condition));
    node->AddChild(std::move(term));
    condition = Built(std::move(node));
  }
  return condition;
}

// Unlike OR, a chain of ANDs is gathered into one node: "a AND b AND c" becomes AND(a, b, c) and
// adds one level however long it is. That is why Built is called once, after the loop has added
// the last child.
NodePtr TABSExprParser::BooleanTerm() {
  NodePtr factor = BooleanFactor();
  if (!factor || !IsWord(W("AND"))) return factor;
  auto node = std::make_unique<TABSExprNodeBoolean>(doAND, "", TCaseInsensitive::No, TPartialCompare::No);
  node->AddChild(std::move(factor));
  while (IsWord(W("AND"))) {
    Next();
    NodePtr next = BooleanFactor();
    if (!next) RaiseFound(30069, kBooleanExpected);
    node->AddChild(std::move(next));
  }
  return Built(std::move(node));
}

// NOT takes a whole BooleanTest, so "NOT a IS TRUE" negates "a IS TRUE", while "NOT a AND b"
// becomes AND(NOT(a), b) because the AND is left for BooleanTerm. On failure the position goes
// back to the NOT itself, as if nothing had been read.
NodePtr TABSExprParser::BooleanFactor() {
  if (!IsWord(W("NOT"))) return BooleanTest();
  const int32_t start = Pos();
  NestingGuard nest(*this);
  Next();
  NodePtr test = BooleanTest();
  if (!test) {
    Restore(start);
    return nullptr;
  }
  auto node = std::make_unique<TABSExprNodeBoolean>(doNOT, "", TCaseInsensitive::No, TPartialCompare::No);
  node->AddChild(std::move(test));
  return Built(std::move(node));
}

// "F IS NULL" has already been taken by NullPredicate inside the primary. For "F IS TRUE" that
// form gives up at TRUE, the primary comes back as the plain value F, and the IS is read here.
NodePtr TABSExprParser::BooleanTest() {
  NodePtr primary = BooleanPrimary();
  bool negated = false;
  if (!primary || !ReadIsNot(negated)) return primary;
  const auto wrap = [this](uint8_t op, NodePtr child) {
    auto node = std::make_unique<TABSExprNodeBoolean>(op, "", TCaseInsensitive::No, TPartialCompare::No);
    node->AddChild(std::move(child));
    return Built(std::move(node));
  };
  if (IsWord(W("TRUE"))) {
    Next();
    // IS TRUE and IS NOT FALSE add no node and hand back the primary itself; IS NOT TRUE and IS
    // FALSE wrap it in NOT.
    return negated ? wrap(doNOT, std::move(primary)) : std::move(primary);
  }
  if (IsWord(W("FALSE"))) {
    Next();
    return negated ? std::move(primary) : wrap(doNOT, std::move(primary));
  }
  if (IsWord(W("UNKNOWN"))) {
    Next();
    // An unknown truth value is a null one, so the test becomes a null test on the condition's
    // result.
    return wrap(negated ? doISNOTNULL : doISNULL, std::move(primary));
  }
  // IS is already behind us and NULL was ruled out earlier, so any other word here is an error and
  // not a reason to backtrack.
  RaiseTokenExpected(30067, "TRUE, FALSE or UNKNOWN");
}

NodePtr TABSExprParser::BooleanPrimary() {
  return Remembered(Production::BooleanPrimary, [this] { return ComputeBooleanPrimary(); });
}

// The predicate is tried before the parenthesised condition because a predicate may itself begin
// with a parenthesis: in "(a + 1) > 2" the condition branch would accept "a + 1" and leave "> 2"
// unread. A value on its own comes last, which lets a bare field serve as a condition.
NodePtr TABSExprParser::ComputeBooleanPrimary() {
  const int32_t start = Pos();
  if (NodePtr predicate = Predicate()) return predicate;
  Restore(start);
  if (IsLeftParenthesis()) {
    NestingGuard nest(*this);
    Next();
    if (NodePtr condition = SearchCondition()) {
      Next();  // the closing parenthesis, taken unseen
      return condition;
    }
    Restore(start);
  }
  return RowValue();
}

NodePtr TABSExprParser::Predicate() {
  const int32_t start = Pos();
  if (IsWord(W("TRUE")) || IsWord(W("FALSE"))) {
    auto node = MakeConst();
    // The value is taken from the current token, so it has to be set before Next replaces that
    // token.
    node->Value.SetAsBoolean(IsWord(W("TRUE")) ? 1 : 0);
    Next();
    return node;
  }
  // Only a logical parameter is a condition by itself; one of another type falls through to the
  // forms below, where it can be an operand.
  if (const TABSVariant* param = Param(); param != nullptr && param->BaseType() == btLogical) {
    auto node = FromParameter(MakeConst(), state_.Token);
    node->Value.Assign(*param, CopyMode::Copy);
    Next();
    return node;
  }
  using Form = NodePtr (TABSExprParser::*)();
  // All forms but EXISTS begin by asking for RowValue at the same position. For "a LIKE 'b'" that
  // is three requests, and with the memory switched on only the first is worked out.
  static constexpr Form kForms[] = {&TABSExprParser::QuantifiedComparison, &TABSExprParser::Comparison,
                                    &TABSExprParser::LikePredicate,        &TABSExprParser::NullPredicate,
                                    &TABSExprParser::BetweenPredicate,     &TABSExprParser::InPredicate,
                                    &TABSExprParser::ExistsPredicate};
  for (Form form : kForms) {
    if (NodePtr node = (this->*form)()) return node;
    // The forms return null wherever they happen to stop, so the position must be put back before
    // the next one is tried.
    Restore(start);
  }
  return nullptr;
}

// Without ALL, ANY or SOME after the operator this returns null, and Comparison reads the same
// operator again. ANY and SOME share one quantifier.
NodePtr TABSExprParser::QuantifiedComparison() {
  NodePtr left = RowValue();
  if (!left) return nullptr;
  const uint8_t op = ComparisonOperator();
  if (op == doNone) return nullptr;
  Next();
  if (!IsWord(W("ALL")) && !IsWord(W("ANY")) && !IsWord(W("SOME"))) return nullptr;
  const uint8_t quantifier = IsWord(W("ALL")) ? kQuantifierAll : kQuantifierAny;
  Next();
  // One column is required but not one row, since the quantifier ranges over the rows.
  NodePtr subquery = Subquery(true, false);
  if (!subquery) return nullptr;
  return Built(std::make_unique<TABSExprNodeComparison>(op, std::move(left), std::move(subquery), quantifier,
                                                        state_.StrictQuantified,
                                                        TCaseInsensitive(state_.CaseInsensitive), TPartialCompare::No));
}

NodePtr TABSExprParser::Comparison() {
  NodePtr left = RowValue();
  if (!left) return nullptr;
  const uint8_t op = ComparisonOperator();
  if (op == doNone) return nullptr;
  Next();
  NodePtr right = RowValue();
  if (!right) return nullptr;
  bool partial = false;
  // StripPartialMark changes the constant in place and reports whether it found a mark. Both sides
  // are looked at, so a mark on either makes the comparison partial. The constant belongs to this
  // tree; the remembered outcome keeps its own copy.
  if (state_.PartialKey) {
    for (TABSExprNode* side : {left.get(), right.get()}) {
      TABSExprNodeConst* constant = AsConst(side);
      if (constant != nullptr && !constant->Value.IsNull() && constant->Value.IsString() &&
          constant->StripPartialMark() != 0) {
        partial = true;
      }
    }
  }
  if (op == doEQ || op == doNE) {
    // Points at the owner of the field, so that the field alone can be moved into the null test
    // while the constant is dropped with this call. At most one of the two checks can hold, as a
    // node is not both field and constant. Operators such as "<" skip this and stay comparisons.
    NodePtr* field = nullptr;
    if (IsField(left.get()) && IsNullTextOrDateConst(right.get())) field = &left;
    if (IsField(right.get()) && IsNullTextOrDateConst(left.get())) field = &right;
    if (field != nullptr) {
      auto node = std::make_unique<TABSExprNodeBoolean>(op == doEQ ? doISNULL : doISNOTNULL, "",
                                                        TCaseInsensitive::No, TPartialCompare::No);
      node->AddChild(std::move(*field));
      return Built(std::move(node));
    }
  }
  // Worked out before the call below, because the operands are moved from there and argument
  // evaluation order is not fixed.
  const bool strict = StrictFor(left.get(), right.get());
  return Built(std::make_unique<TABSExprNodeComparison>(op, std::move(left), std::move(right), strict,
                                                        TCaseInsensitive(state_.CaseInsensitive),
                                                        TPartialCompare(partial)));
}

NodePtr TABSExprParser::LikePredicate() {
  NodePtr value = RowValue();
  if (!value) return nullptr;
  bool negated = false;
  if (!ReadOptionallyNegated(W("LIKE"), negated)) return nullptr;
  NodePtr pattern = RowValue();
  if (!pattern) return nullptr;
  std::string escape;
  bool has_escape = false;
  if (IsWord(W("ESCAPE"))) {
    has_escape = true;
    Next();
    RequireToken();
    const TABSVariant* param = Param();
    escape = param != nullptr ? param->GetAsString() : state_.Token.Text;
    // The length is counted in chars of a std::string, that is in bytes. The escape may come from
    // a parameter or from the token's own text.
    if (escape.size() != 1) {
      throw EABSException(20294,
                          "Invalid escape character length (should be a single character) at line %d, column %d",
                          {state_.Token.Line, state_.Token.Column});
    }
    Next();
  }
  TABSExprNodeConst* constant = AsConst(pattern.get());
  // A "_" before the "%" is a wildcard, which a prefix comparison cannot
  // express; such a pattern stays a LIKE.
  if (!has_escape && constant != nullptr && constant->IsPrefixPattern() &&
      constant->Value.GetAsString().find('_') == std::string::npos) {
    // "x LIKE 'ab%'" becomes a partial comparison x = 'ab', and NOT LIKE the same with <>. 'a_%',
    // a pattern with ESCAPE and a pattern that is no constant go on to the LIKE node below.
    constant->StripLastChar();
    return Built(std::make_unique<TABSExprNodeComparison>(negated ? doNE : doEQ, std::move(value),
                                                          std::move(pattern), false,
                                                          TCaseInsensitive(state_.CaseInsensitive),
                                                          TPartialCompare::Yes));
  }
  auto node = std::make_unique<TABSExprNodeBoolean>(negated ? doNOTLIKE : doLIKE, escape,
                                                    TCaseInsensitive(state_.CaseInsensitive), TPartialCompare::No);
  node->AddChild(std::move(value));
  node->AddChild(std::move(pattern));
  return Built(std::move(node));
}

// Returns null when IS is followed by something other than [NOT] NULL, as in "F IS NOT TRUE",
// which leaves the words for BooleanTest after the caller has restored the position.
NodePtr TABSExprParser::NullPredicate() {
  NodePtr value = RowValue();
  bool negated = false;
  if (!value || !ReadIsNot(negated)) return nullptr;
  if (!IsWord(W("NULL"))) return nullptr;
  Next();
  auto node = std::make_unique<TABSExprNodeBoolean>(negated ? doISNOTNULL : doISNULL, "", TCaseInsensitive::No,
                                                    TPartialCompare::No);
  node->AddChild(std::move(value));
  return Built(std::move(node));
}

NodePtr TABSExprParser::BetweenPredicate() {
  NodePtr value = RowValue();
  if (!value) return nullptr;
  bool negated = false;
  if (!ReadOptionallyNegated(W("BETWEEN"), negated)) return nullptr;
  NodePtr low = RowValue();
  // This AND belongs to BETWEEN. In "a BETWEEN 1 AND 5 AND b = 2" the first AND is taken here and
  // the second is left for BooleanTerm. The children are then value, low and high, in that order.
  if (!low || !IsWord(W("AND"))) return nullptr;
  Next();
  NodePtr high = RowValue();
  if (!high) return nullptr;
  auto node = std::make_unique<TABSExprNodeBoolean>(negated ? doNOTBETWEEN : doBETWEEN, "", TCaseInsensitive::No,
                                                    TPartialCompare::No);
  node->AddChild(std::move(value));
  node->AddChild(std::move(low));
  node->AddChild(std::move(high));
  return Built(std::move(node));
}

NodePtr TABSExprParser::InPredicate() {
  NodePtr value = RowValue();
  if (!value) return nullptr;
  bool negated = false;
  if (!ReadOptionallyNegated(W("IN"), negated) || !IsLeftParenthesis()) return nullptr;
  auto node = std::make_unique<TABSExprNodeBoolean>(negated ? doNOTIN : doIN, "", TCaseInsensitive::No,
                                                    TPartialCompare::No);
  node->AddChild(std::move(value));
  // Subquery returns null without moving when no SELECT follows the parentheses, so the list can
  // still be read from the same "(".
  if (NodePtr subquery = Subquery(true, false)) {
    node->AddChild(std::move(subquery));
    return Built(std::move(node));
  }
  NestingGuard nest(*this);
  Next();
  while (true) {
    NodePtr element = ValueExpression();
    // An element that cannot be read, as in an empty list, gives up the whole predicate, and
    // Predicate restores the position.
    if (!element) return nullptr;
    node->AddChild(std::move(element));
    if (IsComma()) {
      Next();
    } else if (IsRightParenthesis()) {
      Next();
      break;
    }
  }
  return Built(std::move(node));
}

NodePtr TABSExprParser::ExistsPredicate() {
  if (!IsWord(W("EXISTS"))) return nullptr;
  Next();
  // Neither columns nor rows are checked, and the third argument selects the stricter reading of
  // the closing parenthesis.
  NodePtr subquery = Subquery(false, false, true);
  if (!subquery) return nullptr;
  auto node = std::make_unique<TABSExprNodeBoolean>(doEXISTS, "", TCaseInsensitive::No, TPartialCompare::No);
  node->AddChild(std::move(subquery));
  return Built(std::move(node));
}

// Looks past any number of "(" for SELECT and then goes back, so "((SELECT" counts as well as
// "(SELECT", and a SELECT without a parenthesis does not. The first token is copied beforehand
// because Next overwrites it and the error has to point at the opening parenthesis.
bool TABSExprParser::SubqueryAhead() {
  const int32_t start = Pos();
  const TToken first = state_.Token;
  int32_t open = 0;
  while (IsLeftParenthesis()) {
    ++open;
    Next();
  }
  const bool select = open > 0 && IsWord(W("SELECT"));
  Restore(start);
  if (!select) return false;
  // ParseFilter and ParseValueExpression pass a null owner. The first lets this error out; the
  // second catches it and answers false.
  if (state_.Owner == nullptr) {
    throw EABSException(kSubqueryWithoutOwnerCode,
                        "Subquery is not allowed in a filter or a default value at line %d, column %d",
                        {first.Line, first.Column});
  }
  return true;
}

NodePtr TABSExprParser::Subquery(bool check_one_column, bool check_one_row, bool exists_form) {
  if (!IsLeftParenthesis() || !SubqueryAhead()) return nullptr;
  const int32_t start = Pos();
  NestingGuard nest(*this);
  Next();
  const bool nested = IsLeftParenthesis();
  auto node = std::make_unique<TABSExprNodeSubquery>(check_one_column, *state_.Lexer, state_.Owner, check_one_row);
  // The node's constructor reads the query straight from the lexer, so state_.Token is out of date
  // afterwards. Restoring the lexer's own position reloads it, and the checks below depend on
  // that.
  Restore(Pos());
  if (nested && !exists_form && !IsRightParenthesis()) {
    // ((SELECT ...) * 2): the first parenthesis opens a value the query is
    // only part of.
    Restore(start);
    return nullptr;
  }
  // At the end of the text RequireToken raises the unexpected-end error first, so the missing
  // symbol is reported only when another token stands there.
  if (exists_form && !IsRightParenthesis()) {
    RequireToken();
    throw EABSException(kExistsCloseCode, "Missing symbol ')' at line %d, column %d",
                        {state_.Token.Line, state_.Token.Column});
  }
  CloseParenthesis(kSubqueryCloseCode);
  return Built(std::move(node));
}

NodePtr TABSExprParser::RowValue() {
  return Remembered(Production::RowValue, [this] { return ComputeRowValue(); });
}

// Both special operands are read ahead and given up if an arithmetic or "||" operator follows. For
// "(SELECT ...) + 1" the one-row subquery node is discarded and ValueExpression reads everything
// again from the "(".
NodePtr TABSExprParser::ComputeRowValue() {
  const auto operand_goes_on = [this] {
    const TToken& token = state_.Token;
    return token.TokenType == TTokenType::tktString &&
           (token.Text == "+" || token.Text == "-" || token.Text == "*" || token.Text == "/" || token.Text == "||");
  };
  const int32_t start = Pos();
  if (IsLeftParenthesis()) {
    // A subquery that is the whole operand answers with its one row; inside
    // arithmetic it is a value primary, which may be empty.
    if (NodePtr subquery = Subquery(true, true)) {
      if (!operand_goes_on()) return subquery;
      Restore(start);
    }
  }
  if (IsWord(W("NULL"))) {
    Next();
    // NULL is an operand of arithmetic here as anywhere: the value
    // expression reads it with what follows.
    if (!operand_goes_on()) return NullConst(btInteger);
    Restore(start);
  }
  return ValueExpression();
}

}  // namespace roz
