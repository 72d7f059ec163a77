// The expression parser's machinery: the outcomes it remembers, the
// current token and the moves over it, the errors it raises at a token and
// the height check of a finished tree. The grammar is read by
// condition_parser.cpp (search conditions and predicates),
// value_parser.cpp (values and literals) and function_parser.cpp (the
// functions).
#include "engine/sql/grammar/expr_parser.h"

#include <string>
#include <utility>

#include "engine/core/errors/exception.h"
#include "engine/sql/grammar/parser_support.h"
#include "engine/sql/lexer/token_errors.h"

namespace roz {

using namespace parser_support;

namespace {

constexpr int32_t kUnexpectedEndCode = 30063;
constexpr int32_t kTreeHeightLimitCode = 30652;

constexpr const char* kArgumentExpected = "Argument expected for function '%s' at line %d, column %d";

}  // namespace

// The state is held by reference and its token moves with the parse, so it must outlive the
// parser. After a failed parse the caller can quote the token left there, as ParseBooleanCondition
// does.
TABSExprParser::TABSExprParser(TABSParseState& state, bool remember_outcomes)
    : state_(state), remember_(remember_outcomes) {}

TABSExprParser::~TABSExprParser() = default;


// ---- tokens ----

int32_t TABSExprParser::Pos() const { return state_.Lexer->GetCurrentTokenNo(); }

// Moves the lexer and reloads the token together, so that the two never disagree after
// backtracking.
void TABSExprParser::Restore(int32_t position) { state_.Lexer->SetCurrentToken(position, state_.Token); }

bool TABSExprParser::Next() { return state_.Lexer->GetNextToken(state_.Token); }

bool TABSExprParser::HasToken() const { return state_.Token.TokenType != TTokenType::tktNone; }

bool TABSExprParser::IsWord(uint16_t id) const { return IsReservedWord(state_.Token, id); }

bool TABSExprParser::IsText(std::string_view text) const {
  return state_.Token.TokenType == TTokenType::tktString && state_.Token.Text == text;
}

bool TABSExprParser::IsLeftParenthesis() const { return state_.Token.TokenType == TTokenType::tktLeftParenthesis; }
bool TABSExprParser::IsRightParenthesis() const { return state_.Token.TokenType == TTokenType::tktRightParenthesis; }
bool TABSExprParser::IsComma() const { return state_.Token.TokenType == TTokenType::tktComma; }

// Only looks at the token: callers still have to call Next to pass the operator.
uint8_t TABSExprParser::ComparisonOperator() const {
  if (state_.Token.TokenType != TTokenType::tktString) return doNone;
  const std::string& text = state_.Token.Text;
  if (text == "=") return doEQ;
  if (text == "<>") return doNE;
  if (text == ">") return doGT;
  if (text == "<") return doLT;
  if (text == ">=") return doGE;
  if (text == "<=") return doLE;
  return doNone;
}

// When the answer is false, negated is not written, so callers set it beforehand.
bool TABSExprParser::ReadIsNot(bool& negated) {
  if (!IsWord(W("IS"))) return false;
  Next();
  negated = IsWord(W("NOT"));
  if (negated) Next();
  return true;
}

// A NOT stays consumed even when the answer is false: asked for LIKE at "NOT IN", this stops at
// IN. Callers return null then, and Predicate puts the position back before it tries the next
// form.
bool TABSExprParser::ReadOptionallyNegated(uint16_t word, bool& negated) {
  negated = IsWord(W("NOT"));
  if (negated) Next();
  if (!IsWord(word)) return false;
  Next();
  return true;
}

// Null means either that the token is no parameter or that it carries no value. The pointer comes
// from the current token, so use it before Next.
const TABSVariant* TABSExprParser::Param() const {
  if (state_.Token.TokenType != TTokenType::tktParameter) return nullptr;
  return state_.Token.ParamValue.get();
}

void TABSExprParser::RaiseUnexpectedEnd() const {
  ThrowUnexpectedEnd(kUnexpectedEndCode, state_.Token);
}

void TABSExprParser::RequireToken() const {
  if (!HasToken()) RaiseUnexpectedEnd();
}

// At the end of the text the unexpected-end error replaces this one, as there is no token to
// quote.
void TABSExprParser::RaiseTokenExpected(int32_t code, std::string_view expected) const {
  RequireToken();
  ThrowTokenExpected(code, expected, state_.Token);
}

void TABSExprParser::RaiseArgumentExpected(int32_t code, std::string_view name) const {
  throw EABSException(code, kArgumentExpected, {std::string(name), state_.Token.Line, state_.Token.Column});
}

void TABSExprParser::RaiseFound(int32_t code, std::string_view format) const {
  throw EABSException(code, format, {state_.Token.Text, state_.Token.Line, state_.Token.Column});
}

void TABSExprParser::RaiseFoundWithName(int32_t code, std::string_view format, std::string_view name) const {
  throw EABSException(code, format, {std::string(name), state_.Token.Text, state_.Token.Line, state_.Token.Column});
}

// Called while the current token is still the word before the parenthesis, hence the first Next;
// CloseParenthesis expects to be at its token already.
void TABSExprParser::OpenParenthesis(int32_t code) {
  Next();
  if (!IsLeftParenthesis()) RaiseTokenExpected(code, "(");
  Next();
}

void TABSExprParser::CloseParenthesis(int32_t code) {
  if (!IsRightParenthesis()) RaiseTokenExpected(code, ")");
  Next();
}

// Takes the height from the children's stored heights without walking the tree, so children must
// be finished and added before the call. Heights 1 and 3 give 4; null children are skipped, and a
// node without children gets 1. A height of 4096 passes and 4097 raises.
NodePtr TABSExprParser::Built(NodePtr node) const {
  int32_t height = 0;
  for (const auto& child : node->Children) {
    if (child) height = std::max(height, child->TreeHeight);
  }
  node->TreeHeight = height + 1;
  if (node->TreeHeight > kMaxExpressionTreeHeight) {
    throw EABSException(kTreeHeightLimitCode, "Expression tree deeper than %d levels at line %d, column %d",
                        {kMaxExpressionTreeHeight, state_.Token.Line, state_.Token.Column});
  }
  return node;
}

}  // namespace roz
