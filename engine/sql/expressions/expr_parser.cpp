// The expression grammar of TABSExprParser: search conditions, predicates,
// values and literals. The functions are read by expr_function_parser.cpp.
#include "engine/sql/expressions/expr_parser.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "engine/core/errors/exception.h"
#include "engine/core/values/data_types.h"
#include "engine/core/values/date_encoding.h"
#include "engine/sql/expressions/comparison_nodes.h"
#include "engine/sql/expressions/const_node.h"
#include "engine/sql/expressions/expr_parser_support.h"
#include "engine/sql/expressions/field_node.h"
#include "engine/sql/expressions/function_nodes.h"
#include "engine/sql/expressions/subquery_node.h"
#include "engine/sql/expressions/system_node.h"
#include "platform/text/date_time.h"

namespace roz {

using namespace expr_parser_support;

namespace {

constexpr int32_t kUnexpectedEndCode = 30063;
constexpr int32_t kTreeHeightLimitCode = 30652;
constexpr int32_t kSubqueryWithoutOwnerCode = 30653;
constexpr int32_t kSubqueryCloseCode = 30760;
constexpr int32_t kExistsCloseCode = 30492;

constexpr const char* kTokenExpected = "Token '%s' expected, but '%s' found at line %d, column %d";
constexpr const char* kArgumentExpected = "Argument expected for function '%s' at line %d, column %d";
constexpr const char* kBooleanExpected = "Boolean expression expected, but '%s' found at line %d, column %d";

// The process-wide default, atomic so that it can be switched while other threads read it. A
// parser works from its own remember_, set by the constructor, so a later switch does not reach
// parsers that already exist.
std::atomic<bool> g_remember_outcomes{true};

TABSExprNodeConst* AsConst(TABSExprNode* node) { return dynamic_cast<TABSExprNodeConst*>(node); }
bool IsField(TABSExprNode* node) { return dynamic_cast<TABSExprNodeField*>(node) != nullptr; }

// A constant whose value is NULL.
bool IsNullConst(TABSExprNode* node) {
  const TABSExprNodeConst* constant = AsConst(node);
  return constant != nullptr && constant->Value.IsNull();
}

// The constants that "= ''" and "<> ''" turn into IS [NOT] NULL.
bool IsNullTextOrDateConst(TABSExprNode* node) {
  // The base type of the null decides. The word NULL is built as btInteger and fails here, so "x =
  // NULL" stays a comparison for StrictFor to judge; a null parameter keeps its own type, so a
  // null text parameter passes.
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
  // "N = NULL" gives false and "N = 5" gives true. "NULL = NULL" gives true as well, because
  // neither side is a field.
  return !((IsField(left) && IsNullConst(right)) || (IsField(right) && IsNullConst(left)));
}

// Operators arrive as tktString tokens, the same type as plain names. ColumnReference relies on
// this test to keep "*" or "=" from being taken for a column.
bool IsOperatorText(const TToken& token) {
  static constexpr std::string_view kOperators[] = {"=", "<>", ">", "<", ">=", "<=", "+", "-", "*", "/", "||", "|"};
  if (token.TokenType != TTokenType::tktString) return false;
  return std::find(std::begin(kOperators), std::end(kOperators), token.Text) != std::end(kOperators);
}

// An empty text answers false. ReadDate and ReadTime call this before Number, because atoi stops
// quietly at the first character that is no digit and would turn "1x" into 1.
bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Expects text that AllDigits has accepted. The callers pass at most four digits, so the result
// cannot overflow.
int32_t Number(std::string_view text) { return std::atoi(std::string(text).c_str()); }

// "YYYY-MM-DD" as a day number; false when the text is no date.
bool ReadDate(std::string_view text, int32_t& day) {
  // The length and both dashes are checked before the substrings are cut, so the offsets below are
  // in range. "2024-02-30" passes the digit tests and is turned down by TryEncodeDate.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  if (!AllDigits(text.substr(0, 4)) || !AllDigits(text.substr(5, 2)) || !AllDigits(text.substr(8, 2))) return false;
  platform::TDateTime value = 0;
  if (!platform::TryEncodeDate(Number(text.substr(0, 4)), Number(text.substr(5, 2)), Number(text.substr(8, 2)),
                               value)) {
    return false;
  }
  day = DateTimeToDate(value);
  return true;
}

// "HH:MM:SS" as milliseconds; false when the text is no time.
bool ReadTime(std::string_view text, int32_t& milliseconds) {
  // Wants exactly eight characters, so "7:08:09" is no time and has to be written "07:08:09".
  if (text.size() != 8 || text[2] != ':' || text[5] != ':') return false;
  if (!AllDigits(text.substr(0, 2)) || !AllDigits(text.substr(3, 2)) || !AllDigits(text.substr(6, 2))) return false;
  const int32_t h = Number(text.substr(0, 2));
  const int32_t m = Number(text.substr(3, 2));
  const int32_t s = Number(text.substr(6, 2));
  if (h > 23 || m > 59 || s > 59) return false;
  // "01:02:03" gives (1 * 60 + 2) * 60 + 3 = 3723 seconds, stored as 3723000. The largest result,
  // for "23:59:59", is 86399000 and fits int32_t.
  milliseconds = ((h * 60 + m) * 60 + s) * 1000;
  return true;
}

// Groups of 4, 2, 2, 2, 2 and 2 digits, with any one separator between
// groups.
bool ReadTimeStamp(std::string_view text, int32_t& day, int32_t& milliseconds) {
  // The length test makes every fixed offset below valid. The separators are overwritten in copies
  // so that ReadDate and ReadTime can be reused, and the original characters are tested apart:
  // "2024/05/06T07.08.09" is read like "2024-05-06 07:08:09", while a digit in a separator's place
  // is refused.
  if (text.size() != 19) return false;
  std::string date(text.substr(0, 10));
  date[4] = '-';
  date[7] = '-';
  std::string time(text.substr(11, 8));
  time[2] = ':';
  time[5] = ':';
  const auto separator_ok = [](char c) { return !(c >= '0' && c <= '9'); };
  if (!separator_ok(text[4]) || !separator_ok(text[7]) || !separator_ok(text[10]) || !separator_ok(text[13]) ||
      !separator_ok(text[16])) {
    return false;
  }
  return ReadDate(date, day) && ReadTime(time, milliseconds);
}

// The words on which DateArithmetic decides that an operand is a date. DATE, TIME and TIMESTAMP
// are absent because they open a literal, which Literal hands to DateLiteral.
bool IsDateTimeWord(const TToken& token) {
  if (token.TokenType != TTokenType::tktReservedWord) return false;
  switch (token.ReservedWord) {
    case W("SYSDATE"):
    case W("NOW"):
    case W("CURRENT_TIMESTAMP"):
    case W("CURRENT_DATE"):
    case W("CURRENT_TIME"):
    case W("TODATE"): return true;
    default: return false;
  }
}



}  // namespace

// Tells whether a reserved word may still serve as a column name in ColumnReference. The listed
// words may not; a word missing from the list falls to the default and is accepted as a name, so a
// new keyword of the grammar has to be added here.
bool IsColumnNameWord(uint16_t reserved_word) {
  switch (reserved_word) {
    // Read by the expression grammar: keywords, functions (which are
    // recognised before their parenthesis is looked at) and their parts.
    case W("ACOS"):
    case W("ALL"):
    case W("AND"):
    case W("ANY"):
    case W("AS"):
    case W("ASIN"):
    case W("ATAN"):
    case W("AVG"):
    case W("BETWEEN"):
    case W("CASE"):
    case W("CAST"):
    case W("CEIL"):
    case W("COALESCE"):
    case W("COS"):
    case W("COUNT"):
    case W("CURRENT_DATE"):
    case W("CURRENT_TIME"):
    case W("CURRENT_TIMESTAMP"):
    case W("DATE"):
    case W("DAY"):
    case W("DISTINCT"):
    case W("ELSE"):
    case W("END"):
    case W("ESCAPE"):
    case W("EXISTS"):
    case W("EXP"):
    case W("EXTRACT"):
    case W("FALSE"):
    case W("FLOOR"):
    case W("FOR"):
    case W("FROM"):
    case W("HOUR"):
    case W("IN"):
    case W("IS"):
    case W("LASTAUTOINC"):
    case W("LENGTH"):
    case W("LIKE"):
    case W("LOG"):
    case W("LOWER"):
    case W("LTRIM"):
    case W("MAX"):
    case W("MEMORY"):
    case W("MIMETOBIN"):
    case W("MIN"):
    case W("MINUTE"):
    case W("MONTH"):
    case W("NOT"):
    case W("NOW"):
    case W("NULL"):
    case W("OR"):
    case W("POS"):
    case W("POSITION"):
    case W("POWER"):
    case W("RAND"):
    case W("ROUND"):
    case W("ROWNUM"):
    case W("ROZ"):
    case W("RTRIM"):
    case W("SECOND"):
    case W("SELECT"):
    case W("SIGN"):
    case W("SIN"):
    case W("SOME"):
    case W("SQR"):
    case W("SQRT"):
    case W("SUBSTRING"):
    case W("SUM"):
    case W("SYSDATE"):
    case W("THEN"):
    case W("TIME"):
    case W("TIMESTAMP"):
    case W("TODATE"):
    case W("TOSTRING"):
    case W("TRIM"):
    case W("TRUE"):
    case W("UNKNOWN"):
    case W("UPPER"):
    case W("WHEN"):
    case W("YEAR"):
    // The words of a statement that may follow a value.
    case W("ASC"):
    case W("BY"):
    case W("CROSS"):
    case W("DESC"):
    case W("EXCEPT"):
    case W("FULL"):
    case W("GROUP"):
    case W("HAVING"):
    case W("INNER"):
    case W("INTERSECT"):
    case W("INTO"):
    case W("JOIN"):
    case W("LEFT"):
    case W("MINUS"):
    case W("NATURAL"):
    case W("ON"):
    case W("ORDER"):
    case W("OUTER"):
    case W("PASSWORD"):
    case W("RIGHT"):
    case W("SET"):
    case W("TOP"):
    case W("UNION"):
    case W("USING"):
    case W("VALUES"):
    case W("WHERE"): return false;
    default: return true;
  }
}

// The productions whose outcomes are remembered. The value forms the low byte of the key in
// Remembered, so two productions must not share one.
enum class TABSExprParser::Production : uint8_t {
  SearchCondition,
  BooleanPrimary,
  RowValue,
  ValueExpression,
  NumericPrimary,
  StringPrimary,
  ValuePrimary,
  Count
};


bool TABSExprParser::DefaultRememberOutcomes() noexcept { return g_remember_outcomes.load(); }
void TABSExprParser::SetDefaultRememberOutcomes(bool on) noexcept { g_remember_outcomes.store(on); }

TABSExprParser::TABSExprParser(TABSParseState& state, bool remember_outcomes)
    : state_(state), remember_(remember_outcomes) {}

TABSExprParser::~TABSExprParser() = default;

// Runs a production at most once per token position when remember_ is on. A repeated request gets
// a clone of the stored tree and the position after it, or null for a stored failure. The key
// holds nothing but position and production, so a production must not depend on anything else that
// changes during the parse. An exception from compute stores nothing.
template <typename Compute>
NodePtr TABSExprParser::Remembered(Production production, Compute&& compute) {
  const int32_t start = Pos();
  // The position goes above the low eight bits and the production into them: position 5 with
  // RowValue (2) gives 5 * 256 + 2 = 1282.
  const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(start)) << 8) | static_cast<uint8_t>(production);
  if (remember_) {
    if (auto it = outcomes_.find(key); it != outcomes_.end()) {
      if (!it->second.Matched) return nullptr;
      Restore(it->second.End);
      return it->second.Tree->Clone();
    }
  }
  // Counts the productions really computed; an answer taken from outcomes_ returns before this
  // line.
  ++computed_;
  NodePtr result = compute();
  // A failed production may have read several tokens. Going back here makes a failure leave the
  // position unmoved, whether it is computed or remembered.
  if (!result) Restore(start);
  if (remember_) {
    Outcome outcome;
    outcome.Matched = result != nullptr;
    outcome.End = Pos();
    // The store keeps its own copy, because callers edit the tree they receive, as LikePredicate
    // does when it strips the pattern's last character.
    if (result) outcome.Tree = result->Clone();
    outcomes_.emplace(key, std::move(outcome));
  }
  return result;
}

// ---- tokens ----

int32_t TABSExprParser::Pos() const { return state_.Lexer->GetCurrentTokenNo(); }

// Moves the lexer and reloads state_.Token together. Setting the lexer alone would leave the tests
// below looking at the old token.
void TABSExprParser::Restore(int32_t position) { state_.Lexer->SetCurrentToken(position, state_.Token); }

bool TABSExprParser::Next() { return state_.Lexer->GetNextToken(state_.Token); }

bool TABSExprParser::HasToken() const { return state_.Token.TokenType != TTokenType::tktNone; }

bool TABSExprParser::IsWord(uint16_t id) const { return IsReservedWord(state_.Token, id); }

bool TABSExprParser::IsText(std::string_view text) const {
  return state_.Token.TokenType == TTokenType::tktString && state_.Token.Text == text;
}

// These tests look at the current token and do not move. A production calls Next() itself once it
// has accepted the token.
bool TABSExprParser::IsLeftParenthesis() const { return state_.Token.TokenType == TTokenType::tktLeftParenthesis; }
bool TABSExprParser::IsRightParenthesis() const { return state_.Token.TokenType == TTokenType::tktRightParenthesis; }
bool TABSExprParser::IsComma() const { return state_.Token.TokenType == TTokenType::tktComma; }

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

// The pointer belongs to the current token, so whatever is needed from it has to be read before
// Next() or Restore() replaces that token.
const TABSVariant* TABSExprParser::Param() const {
  if (state_.Token.TokenType != TTokenType::tktParameter) return nullptr;
  return state_.Token.ParamValue.get();
}

void TABSExprParser::RaiseUnexpectedEnd() const {
  throw EABSException(kUnexpectedEndCode, "Unexpected end of SQL command found at line %d, column %d",
                      {state_.Token.Line, state_.Token.Column});
}

void TABSExprParser::RequireToken() const {
  if (!HasToken()) RaiseUnexpectedEnd();
}

// Throws on every path: at the end of the input RequireToken reports the unexpected end, since
// there is no token text to quote. Callers such as BooleanTest rely on it not returning.
void TABSExprParser::RaiseTokenExpected(int32_t code, std::string_view expected) const {
  RequireToken();
  throw EABSException(code, kTokenExpected,
                      {std::string(expected), state_.Token.Text, state_.Token.Line, state_.Token.Column});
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

// Called while the current token is still the function's word: the first Next() steps onto the
// parenthesis, the second onto the first token inside.
void TABSExprParser::OpenParenthesis(int32_t code) {
  Next();
  if (!IsLeftParenthesis()) RaiseTokenExpected(code, "(");
  Next();
}

// Called with the current token already on the parenthesis, unlike OpenParenthesis, and moves past
// it.
void TABSExprParser::CloseParenthesis(int32_t code) {
  if (!IsRightParenthesis()) RaiseTokenExpected(code, ")");
  Next();
}

// Sets the height once the children are in place, so a child added afterwards would not be
// counted. Children of heights 1 and 3 give 4, and a node without children gives 1. The limit also
// catches a long "a OR b OR c" chain, which a loop makes deeper without any nesting in the text;
// Clone and the other tree walks recurse once per level.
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

// ---- search conditions ----

NodePtr TABSExprParser::SearchCondition() {
  return Remembered(Production::SearchCondition, [this] { return ComputeSearchCondition(); });
}

// Chains OR to the left: "a OR b OR c" becomes OR(OR(a, b), c). A missing first term is only a
// failed match, which lets the caller try another reading, but a missing term after OR is an
// error.
NodePtr TABSExprParser::ComputeSearchCondition() {
  NodePtr condition = BooleanTerm();
  if (!condition) return nullptr;
  while (IsWord(W("OR"))) {
    Next();
    NodePtr term = BooleanTerm();
    if (!term) RaiseFound(30070, kBooleanExpected);
    auto node = std::make_unique<TABSExprNodeBoolean>(doOR, "", TCaseInsensitive::No, TPartialCompare::No);
    node->AddChild(std::move(condition));
    node->AddChild(std::move(term));
    condition = Built(std::move(node));
  }
  return condition;
}

// Collects all factors in one node: "a AND b AND c" becomes AND(a, b, c), one level deep however
// long the chain is. A lone factor is returned without a node around it.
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

// NOT covers the whole BooleanTest that follows, so "NOT a IS UNKNOWN" negates the test and not a.
// If no test follows, the position goes back to the NOT.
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

// After a row value, "IS NULL" and "IS NOT NULL" have been consumed by NullPredicate inside
// BooleanPrimary. An IS still found here must therefore be followed by a truth word, and anything
// else raises an error where a failed match would return null.
NodePtr TABSExprParser::BooleanTest() {
  NodePtr primary = BooleanPrimary();
  if (!primary || !IsWord(W("IS"))) return primary;
  Next();
  bool negated = false;
  if (IsWord(W("NOT"))) {
    negated = true;
    Next();
  }
  const auto wrap = [this](uint8_t op, NodePtr child) {
    auto node = std::make_unique<TABSExprNodeBoolean>(op, "", TCaseInsensitive::No, TPartialCompare::No);
    node->AddChild(std::move(child));
    return Built(std::move(node));
  };
  if (IsWord(W("TRUE"))) {
    Next();
    return negated ? wrap(doNOT, std::move(primary)) : std::move(primary);
  }
  if (IsWord(W("FALSE"))) {
    Next();
    return negated ? std::move(primary) : wrap(doNOT, std::move(primary));
  }
  if (IsWord(W("UNKNOWN"))) {
    Next();
    return wrap(negated ? doISNOTNULL : doISNULL, std::move(primary));
  }
  RaiseTokenExpected(30067, "TRUE, FALSE or UNKNOWN");
}

NodePtr TABSExprParser::BooleanPrimary() {
  return Remembered(Production::BooleanPrimary, [this] { return ComputeBooleanPrimary(); });
}

// A predicate is tried before the parenthesis because in "(a + 1) > 3" the parenthesis opens a
// value. In "(a > 1 OR b > 2)" no predicate form matches from the start, so the parenthesis is
// read as a nested condition. A bare value, such as a logical column, comes last.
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

// Tries the predicate forms in turn from the same start. All but EXISTS begin by reading a
// RowValue, so with remembering on the later forms get the left operand from the store instead of
// parsing it again.
NodePtr TABSExprParser::Predicate() {
  const int32_t start = Pos();
  if (IsWord(W("TRUE")) || IsWord(W("FALSE"))) {
    auto node = MakeConst();
    // The word is tested again before Next(), which replaces the token.
    node->Value.SetAsBoolean(IsWord(W("TRUE")) ? 1 : 0);
    Next();
    return node;
  }
  if (const TABSVariant* param = Param(); param != nullptr && param->BaseType() == btLogical) {
    auto node = MakeConst();
    node->Value.Assign(*param, CopyMode::Copy);
    Next();
    return node;
  }
  using Form = NodePtr (TABSExprParser::*)();
  static constexpr Form kForms[] = {&TABSExprParser::QuantifiedComparison, &TABSExprParser::Comparison,
                                    &TABSExprParser::LikePredicate,        &TABSExprParser::NullPredicate,
                                    &TABSExprParser::BetweenPredicate,     &TABSExprParser::InPredicate,
                                    &TABSExprParser::ExistsPredicate};
  for (Form form : kForms) {
    if (NodePtr node = (this->*form)()) return node;
    // A form returns null from wherever it gave up, for instance after the NOT of "a NOT IN", so
    // the next one needs the position put back.
    Restore(start);
  }
  return nullptr;
}

// Reads "N > ALL (SELECT ...)". ANY and SOME give the same quantifier. Without a quantifier word
// it returns null, and Comparison then reads the text from the left operand again.
NodePtr TABSExprParser::QuantifiedComparison() {
  NodePtr left = RowValue();
  if (!left) return nullptr;
  const uint8_t op = ComparisonOperator();
  if (op == doNone) return nullptr;
  Next();
  if (!IsWord(W("ALL")) && !IsWord(W("ANY")) && !IsWord(W("SOME"))) return nullptr;
  const uint8_t quantifier = IsWord(W("ALL")) ? kQuantifierAll : kQuantifierAny;
  Next();
  NodePtr subquery = Subquery(true, false);
  if (!subquery) return nullptr;
  return Built(std::make_unique<TABSExprNodeComparison>(op, std::move(left), std::move(subquery), quantifier,
                                                        state_.StrictQuantified,
                                                        TCaseInsensitive(state_.CaseInsensitive), TPartialCompare::No));
}

// Reads two operands around an operator. A field set equal or unequal to a null text or date
// constant becomes a null test; the rest becomes a comparison node whose strictness comes from
// StrictFor.
NodePtr TABSExprParser::Comparison() {
  NodePtr left = RowValue();
  if (!left) return nullptr;
  const uint8_t op = ComparisonOperator();
  if (op == doNone) return nullptr;
  Next();
  NodePtr right = RowValue();
  if (!right) return nullptr;
  bool partial = false;
  if (state_.PartialKey) {
    // Both sides are visited because either may hold the constant. StripPartialMark edits the tree
    // in place, which is harmless to later readings: Remembered keeps a separate copy with the
    // mark still in it.
    for (TABSExprNode* side : {left.get(), right.get()}) {
      TABSExprNodeConst* constant = AsConst(side);
      if (constant != nullptr && !constant->Value.IsNull() && constant->Value.IsString() &&
          constant->StripPartialMark() != 0) {
        partial = true;
      }
    }
  }
  if (op == doEQ || op == doNE) {
    // Points at the holder of the field operand, so that the node can be moved out of either side.
    // At most one test below succeeds, as a side cannot be a field and a constant at once.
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
  const bool strict = StrictFor(left.get(), right.get());
  return Built(std::make_unique<TABSExprNodeComparison>(op, std::move(left), std::move(right), strict,
                                                        TCaseInsensitive(state_.CaseInsensitive),
                                                        TPartialCompare(partial)));
}

// Reads "value [NOT] LIKE pattern [ESCAPE c]". A constant pattern that only asks for a prefix
// becomes an equality with partial compare; other patterns keep a LIKE node with the value first
// and the pattern second.
NodePtr TABSExprParser::LikePredicate() {
  NodePtr value = RowValue();
  if (!value) return nullptr;
  bool negated = false;
  if (IsWord(W("NOT"))) {
    negated = true;
    Next();
  }
  if (!IsWord(W("LIKE"))) return nullptr;
  Next();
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
    // size() counts bytes, so a character that takes several bytes in the text's encoding is
    // refused as well.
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
    // "NAME LIKE 'abc%'" becomes NAME = 'abc' compared on the right operand's length, so 'abcdef'
    // matches. The pattern must stay the right child for that. With ESCAPE the final "%" might
    // stand for itself, which is why has_escape rules this path out.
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

// Takes only "IS [NOT] NULL". For "IS TRUE" and its kind it returns null, and BooleanTest reads
// the IS after the primary.
NodePtr TABSExprParser::NullPredicate() {
  NodePtr value = RowValue();
  if (!value || !IsWord(W("IS"))) return nullptr;
  Next();
  bool negated = false;
  if (IsWord(W("NOT"))) {
    negated = true;
    Next();
  }
  if (!IsWord(W("NULL"))) return nullptr;
  Next();
  auto node = std::make_unique<TABSExprNodeBoolean>(negated ? doISNOTNULL : doISNULL, "", TCaseInsensitive::No,
                                                    TPartialCompare::No);
  node->AddChild(std::move(value));
  return Built(std::move(node));
}

// The bounds are row values, which do not take in an AND, so the first AND separates them. In "a
// BETWEEN 1 AND 5 AND b = 2" the second AND is left for BooleanTerm. The children are value, low
// and high, in that order.
NodePtr TABSExprParser::BetweenPredicate() {
  NodePtr value = RowValue();
  if (!value) return nullptr;
  bool negated = false;
  if (IsWord(W("NOT"))) {
    negated = true;
    Next();
  }
  if (!IsWord(W("BETWEEN"))) return nullptr;
  Next();
  NodePtr low = RowValue();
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

// Child 0 is the tested value. It is followed either by a single subquery node or by the elements
// of the list in their written order.
NodePtr TABSExprParser::InPredicate() {
  NodePtr value = RowValue();
  if (!value) return nullptr;
  bool negated = false;
  if (IsWord(W("NOT"))) {
    negated = true;
    Next();
  }
  // The comma expression runs Next() only when the word is IN, and then tests the token after it.
  if (!IsWord(W("IN")) || !(Next(), IsLeftParenthesis())) return nullptr;
  auto node = std::make_unique<TABSExprNodeBoolean>(negated ? doNOTIN : doIN, "", TCaseInsensitive::No,
                                                    TPartialCompare::No);
  node->AddChild(std::move(value));
  // When this gives null the position is still on the opening parenthesis, from which the element
  // list is read below. That also covers "IN ((SELECT ...) * 2, 5)", whose first element merely
  // starts with a query.
  if (NodePtr subquery = Subquery(true, false)) {
    node->AddChild(std::move(subquery));
    return Built(std::move(node));
  }
  NestingGuard nest(*this);
  Next();
  while (true) {
    NodePtr element = ValueExpression();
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

// Only the existence of rows matters, so neither the column count nor the row count is asked to be
// checked.
NodePtr TABSExprParser::ExistsPredicate() {
  if (!IsWord(W("EXISTS"))) return nullptr;
  Next();
  NodePtr subquery = Subquery(false, false, true);
  if (!subquery) return nullptr;
  auto node = std::make_unique<TABSExprNodeBoolean>(doEXISTS, "", TCaseInsensitive::No, TPartialCompare::No);
  node->AddChild(std::move(subquery));
  return Built(std::move(node));
}

// Looks past any number of opening parentheses for SELECT and then returns to where it began, so a
// false answer costs the caller nothing. A SELECT found without an owner throws instead of
// answering false.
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
  if (state_.Owner == nullptr) {
    throw EABSException(kSubqueryWithoutOwnerCode,
                        "Subquery is not allowed in a filter or a default value at line %d, column %d",
                        {first.Line, first.Column});
  }
  return true;
}

// Returns null with the position unchanged when the parenthesis does not enclose a whole query.
// Otherwise it consumes the query with its closing parenthesis. exists_form turns the retreat for
// a query followed by more text into an error.
NodePtr TABSExprParser::Subquery(bool check_one_column, bool check_one_row, bool exists_form) {
  if (!IsLeftParenthesis() || !SubqueryAhead()) return nullptr;
  const int32_t start = Pos();
  NestingGuard nest(*this);
  Next();
  // Noted before the query is read: a second parenthesis means the first one may belong to a
  // larger value.
  const bool nested = IsLeftParenthesis();
  auto node = std::make_unique<TABSExprNodeSubquery>(check_one_column, *state_.Lexer, state_.Owner, check_one_row);
  // The node's constructor is given the lexer but not state_.Token. Reloading the token at the
  // lexer's own position brings the two back into step before the next test.
  Restore(Pos());
  if (nested && !exists_form && !IsRightParenthesis()) {
    // ((SELECT ...) * 2): the first parenthesis opens a value the query is
    // only part of.
    Restore(start);
    return nullptr;
  }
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

// Reads the operand of a predicate: a whole subquery, the word NULL or a value expression.
NodePtr TABSExprParser::ComputeRowValue() {
  if (IsLeftParenthesis()) {
    // A subquery that is the whole operand answers with its one row; inside
    // arithmetic it is a value primary, which may be empty.
    const int32_t start = Pos();
    if (NodePtr subquery = Subquery(true, true)) {
      const TToken& token = state_.Token;
      const bool operand_goes_on = token.TokenType == TTokenType::tktString &&
                                   (token.Text == "+" || token.Text == "-" || token.Text == "*" ||
                                    token.Text == "/" || token.Text == "||");
      if (!operand_goes_on) return subquery;
      // For "(SELECT MAX(N) FROM T) + 1" the finished subquery node is dropped and the text is
      // read again by ValueExpression. ValuePrimary then asks for the subquery without the one-row
      // check.
      Restore(start);
    }
  }
  if (IsWord(W("NULL"))) {
    Next();
    return NullConst(btInteger);
  }
  return ValueExpression();
}

// ---- values ----

NodePtr TABSExprParser::ValueExpression() {
  return Remembered(Production::ValueExpression, [this] { return ComputeValueExpression(); });
}

// The order decides how shared syntax is read. "A + B" over two columns matches the numeric form
// first and becomes an addition. "NAME || 'x'" is refused by the numeric form and reaches the
// string one.
NodePtr TABSExprParser::ComputeValueExpression() {
  const int32_t start = Pos();
  using Alternative = NodePtr (TABSExprParser::*)();
  static constexpr Alternative kAlternatives[] = {
      &TABSExprParser::NumericValueExpression, &TABSExprParser::DateArithmetic,
      &TABSExprParser::DateTimeFunctionOrParameter, &TABSExprParser::StringValueExpression,
      &TABSExprParser::LogicalConstant, &TABSExprParser::NullConstant, &TABSExprParser::MimeToBin};
  for (Alternative alternative : kAlternatives) {
    if (NodePtr node = (this->*alternative)()) return node;
    Restore(start);
  }
  return nullptr;
}

// Builds one flat sum in which each subtraction is a negated term: "a - b + c" becomes ADD(a,
// NEG(b), c). If a term fails, the whole reading fails, so "NAME + 'x'" is left for
// StringValueExpression to read as a concatenation.
NodePtr TABSExprParser::NumericValueExpression() {
  NodePtr term = Term();
  if (!term) return nullptr;
  if (IsText("+") || IsText("-")) {
    auto sum = std::make_unique<TABSExprNodeArithmetic>(doADD);
    sum->AddChild(std::move(term));
    while (IsText("+") || IsText("-")) {
      // A "-" stays, to be read as the sign of the next factor.
      if (IsText("+")) Next();
      NodePtr next = Term();
      if (!next) return nullptr;
      sum->AddChild(std::move(next));
    }
    term = Built(std::move(sum));
  }
  // A "||" after a number-like start means the operand belongs to a concatenation. Returning the
  // term here would end the value before the operator.
  if (IsText("||")) return nullptr;
  return term;
}

// Groups to the left, which matters for division: "a / b * c" becomes MUL(DIV(a, b), c).
NodePtr TABSExprParser::Term() {
  NodePtr term = Factor();
  if (!term) return nullptr;
  while (IsText("*") || IsText("/")) {
    const uint8_t op = IsText("*") ? doMUL : doDIV;
    Next();
    NodePtr factor = Factor();
    if (!factor) return nullptr;
    auto node = std::make_unique<TABSExprNodeArithmetic>(op);
    node->AddChild(std::move(term));
    node->AddChild(std::move(factor));
    term = Built(std::move(node));
  }
  return term;
}

// The sign binds tighter than "*", so "-a * b" becomes MUL(NEG(a), b). A leading "+" leaves no
// node. This is also where the "-" that NumericValueExpression left in place is consumed.
NodePtr TABSExprParser::Factor() {
  bool negative = false;
  if (IsText("+")) {
    Next();
  } else if (IsText("-")) {
    negative = true;
    Next();
  }
  NodePtr primary = NumericPrimary();
  if (!primary || !negative) return primary;
  auto node = std::make_unique<TABSExprNodeArithmetic>(doNEG);
  node->AddChild(std::move(primary));
  return Built(std::move(node));
}

NodePtr TABSExprParser::NumericPrimary() {
  return Remembered(Production::NumericPrimary, [this] { return ComputeNumericPrimary(); });
}

// Only a constant can be tested for being a number here. A column, CASE or subquery is let through
// unchecked, so NAME passes and 'x' does not.
NodePtr TABSExprParser::ComputeNumericPrimary() {
  const int32_t start = Pos();
  if (NodePtr primary = ValuePrimary()) {
    const TABSExprNodeConst* constant = AsConst(primary.get());
    if (constant == nullptr || constant->Value.IsNumeric()) return primary;
    return nullptr;
  }
  Restore(start);
  return NumericFunction();
}

// Covers two shapes: a date word or date parameter followed by "+" or "-", and a value from which
// a date function is subtracted. Both become an addition, with NEG around the subtracted part:
// "SYSDATE - 1" gives ADD(SYSDATE, NEG(1)).
NodePtr TABSExprParser::DateArithmetic() {
  const auto add = [this](NodePtr date, NodePtr value, bool negate) {
    if (negate) {
      auto minus = std::make_unique<TABSExprNodeArithmetic>(doNEG);
      minus->AddChild(std::move(value));
      value = Built(std::move(minus));
    }
    auto sum = std::make_unique<TABSExprNodeArithmetic>(doADD);
    sum->AddChild(std::move(date));
    sum->AddChild(std::move(value));
    return Built(std::move(sum));
  };
  const TABSVariant* param = Param();
  if (IsDateTimeWord(state_.Token) || (param != nullptr && param->IsDateTime())) {
    NodePtr date = DateTimeFunctionOrParameter();
    if (!date || !(IsText("+") || IsText("-"))) return nullptr;
    const bool negate = IsText("-");
    Next();
    NodePtr value = ValueExpression();
    if (!value) return nullptr;
    return add(std::move(date), std::move(value), negate);
  }
  // The second shape, as in "HIRED - SYSDATE". A "-" followed by anything but a date-time word
  // returns null and leaves the text to the other alternatives.
  NodePtr text = StringValueExpression();
  if (!text || !IsText("-")) return nullptr;
  Next();
  if (!IsDateTimeWord(state_.Token)) return nullptr;
  NodePtr date = DateTimeFunction();
  if (!date) return nullptr;
  return add(std::move(text), std::move(date), true);
}

// A date-time parameter is copied into a constant before Next() replaces the token that holds it.
// Anything else is tried as a function.
NodePtr TABSExprParser::DateTimeFunctionOrParameter() {
  if (const TABSVariant* param = Param(); param != nullptr && param->IsDateTime()) {
    auto node = MakeConst();
    node->Value.Assign(*param, CopyMode::Copy);
    Next();
    return node;
  }
  return DateTimeFunction();
}

// Puts all operands under one node: "'a' || 'b' || 'c'" becomes CONCAT with three children. "+"
// joins as well; ComputeValueExpression tries the numeric reading earlier, so such a "+" gets here
// only after that reading failed.
NodePtr TABSExprParser::StringValueExpression() {
  const int32_t start = Pos();
  NodePtr primary = StringPrimary();
  if (!primary) return nullptr;
  if (!IsText("||") && !IsText("+")) {
    // The lone primary, read again from the start.
    Restore(start);
    return StringPrimary();
  }
  auto concat = std::make_unique<TABSExprNodeString>(doCONCAT);
  concat->AddChild(std::move(primary));
  while (IsText("||") || IsText("+")) {
    Next();
    // An operand that does not parse is left out.
    if (NodePtr next = StringPrimary()) concat->AddChild(std::move(next));
  }
  return Built(std::move(concat));
}

NodePtr TABSExprParser::StringPrimary() {
  return Remembered(Production::StringPrimary, [this] { return ComputeStringPrimary(); });
}

// A date-time function is accepted too, so a concatenation can take SYSDATE as an operand.
// ValuePrimary goes first, and its outcome is shared with NumericPrimary through Remembered.
NodePtr TABSExprParser::ComputeStringPrimary() {
  const int32_t start = Pos();
  if (NodePtr primary = ValuePrimary()) return primary;
  Restore(start);
  if (NodePtr function = StringFunction()) return function;
  Restore(start);
  return DateTimeFunction();
}

// Makes logical constants available wherever a value expression is read, such as the elements of
// an IN list. Predicate has its own branch for them at the start of a condition.
NodePtr TABSExprParser::LogicalConstant() {
  const TABSVariant* param = Param();
  if (IsWord(W("TRUE")) || IsWord(W("FALSE"))) {
    auto node = MakeConst();
    node->Value.SetAsBoolean(IsWord(W("TRUE")) ? 1 : 0);
    Next();
    return node;
  }
  if (param != nullptr && param->BaseType() == btLogical) {
    auto node = MakeConst();
    node->Value.Assign(*param, CopyMode::Copy);
    Next();
    return node;
  }
  return nullptr;
}

// The word NULL gets the type btInteger, while a null parameter keeps the type it was given.
// Comparison depends on that difference when it looks for null text and date constants.
NodePtr TABSExprParser::NullConstant() {
  if (IsWord(W("NULL"))) {
    Next();
    return NullConst(btInteger);
  }
  if (const TABSVariant* param = Param(); param != nullptr && param->IsNull()) {
    // Read before Next(), since param points into the token that Next() replaces.
    const TABSBaseType type = param->BaseType();
    Next();
    return NullConst(type);
  }
  return nullptr;
}

NodePtr TABSExprParser::ValuePrimary() {
  return Remembered(Production::ValuePrimary, [this] { return ComputeValuePrimary(); });
}

// Tries each kind of primary from the same start. Parentheses get two chances: first as a
// subquery, just before COALESCE, and later as a parenthesised value.
NodePtr TABSExprParser::ComputeValuePrimary() {
  const int32_t start = Pos();
  using Alternative = NodePtr (TABSExprParser::*)();
  static constexpr Alternative kAlternatives[] = {
      &TABSExprParser::Literal,  &TABSExprParser::ColumnReference,    &TABSExprParser::Aggregate,
      &TABSExprParser::Coalesce, &TABSExprParser::Case,               &TABSExprParser::ParenthesisedValue,
      &TABSExprParser::Cast};
  for (Alternative alternative : kAlternatives) {
    // The test for Coalesce makes this branch run once in the loop. No Restore is needed when
    // Subquery gives null, because it leaves the position where it was.
    if (alternative == &TABSExprParser::Coalesce && IsLeftParenthesis()) {
      // A subquery in parentheses comes before COALESCE and CASE.
      if (NodePtr subquery = Subquery(true, false)) return subquery;
    }
    if (NodePtr node = (this->*alternative)()) return node;
    Restore(start);
  }
  return nullptr;
}

// Turns one token, or a date keyword with its string, into a constant. Each branch copies the
// token's text or value before Next() replaces it.
NodePtr TABSExprParser::Literal() {
  const TToken& token = state_.Token;
  if (token.TokenType == TTokenType::tktInt) {
    auto node = MakeConst();
    // strtoll sets errno on failure but does not clear it on success, so a stale ERANGE would
    // otherwise send a small number down the FLOAT branch.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(token.Text.c_str(), &end, 10);
    if (errno == ERANGE) {
      // Beyond LARGEINT: kept as a FLOAT rather than wrapped.
      node->Value.SetAsDouble(std::strtod(token.Text.c_str(), nullptr));
    } else if (value < 2147483647LL) {
      node->Value.SetAsInt32(static_cast<int32_t>(value));
    } else {
      node->Value.SetAsInt64(value);
    }
    Next();
    return node;
  }
  if (token.TokenType == TTokenType::tktFloat) {
    auto node = MakeConst();
    node->Value.SetAsDouble(std::strtod(token.Text.c_str(), nullptr));
    Next();
    return node;
  }
  if (token.TokenType == TTokenType::tktQuotedString) {
    auto node = MakeConst();
    node->Value.SetAsString(token.Text);
    // Where storing the text has left a null value, this sets its type to btString.
    // IsNullTextOrDateConst needs the type to recognise the constant as text.
    if (node->Value.IsNull()) node->Value.Clear(btString);
    Next();
    return node;
  }
  if (const TABSVariant* param = Param()) {
    // Null parameters of every type are taken here, before the type tests. Other logical and
    // date-time parameters return null below and are picked up by LogicalConstant and
    // DateTimeFunctionOrParameter.
    if (param->IsNull()) return NullConstant();
    if (param->IsNumeric() || param->IsString() || param->IsBlob()) {
      auto node = MakeConst();
      node->Value.Assign(*param, CopyMode::Copy);
      Next();
      return node;
    }
    return nullptr;
  }
  if (IsWord(W("NULL"))) return NullConstant();
  if (IsWord(W("DATE")) || IsWord(W("TIME")) || IsWord(W("TIMESTAMP"))) return DateLiteral();
  return nullptr;
}

// Once DATE, TIME or TIMESTAMP has been read, the matching quoted string must follow; a missing or
// malformed one raises an error instead of returning null. None of the three words can be a column
// name, so no other reading is lost.
NodePtr TABSExprParser::DateLiteral() {
  // Kept aside because Next() replaces the token, and the word still selects the format below.
  const uint16_t word = state_.Token.ReservedWord;
  Next();
  RequireToken();
  auto node = MakeConst();
  const std::string& text = state_.Token.Text;
  const bool quoted = state_.Token.TokenType == TTokenType::tktQuotedString;
  int32_t day = 0;
  int32_t milliseconds = 0;
  if (word == W("DATE")) {
    if (!quoted) RaiseFound(20283, "Date string expected \"YYYY-MM-DD\", but found \"%s\" at line %d, column %d");
    if (!ReadDate(text, day)) RaiseTokenExpected(20284, "YYYY-MM-DD");
    node->Value.SetAsDateValue(day);
  } else if (word == W("TIME")) {
    if (!quoted) RaiseFound(20285, "Time string expected \"HH:MM:SS\", but found \"%s\" at line %d, column %d");
    if (!ReadTime(text, milliseconds)) RaiseTokenExpected(20286, "HH:MM:SS");
    node->Value.SetAsTimeValue(milliseconds);
  } else {
    if (!quoted) {
      RaiseFound(20287,
                 "Timestamp string expected \"YYYY-MM-DD HH:MM:SS\", but found \"%s\" at line %d, column %d");
    }
    if (!ReadTimeStamp(text, day, milliseconds)) {
      RaiseTokenExpected(20288, "YYYY-MM-DD HH:MM:SS");
    }
    node->Value.SetAsTimeStampValue(TABSTimeStamp{day, milliseconds});
  }
  Next();
  return node;
}

// Reads "FIELD" or "TABLE.FIELD", where a bracketed name counts as a name as well. The node is
// made without Built and keeps the default height of 1.
NodePtr TABSExprParser::ColumnReference() {
  const TToken& token = state_.Token;
  const bool name_kind = token.TokenType == TTokenType::tktString ||
                         token.TokenType == TTokenType::tktBracketedString ||
                         token.TokenType == TTokenType::tktReservedWord;
  if (!name_kind || IsOperatorText(token)) return nullptr;
  // A reserved word that no production reads is a column name.
  if (token.ReservedWord != kNoReservedWord && !IsColumnNameWord(token.ReservedWord)) return nullptr;
  std::string table;
  // A copy, since token refers to state_.Token and changes with Next().
  std::string field = token.Text;
  Next();
  if (state_.Token.TokenType == TTokenType::tktDot) {
    Next();
    RequireToken();
    table = std::move(field);
    // The text after the dot is taken whatever its token type, without asking IsColumnNameWord, so
    // "T.ORDER" names the field ORDER although a bare ORDER is refused.
    field = state_.Token.Text;
    Next();
  }
  // A name followed by a parenthesis is a call and no column; returning null lets the function
  // alternatives try it.
  if (IsLeftParenthesis()) return nullptr;
  return std::make_unique<TABSExprNodeField>(state_.Cursor, std::move(table), std::move(field));
}

// An aggregate word commits the parser: a missing parenthesis or argument raises an error instead
// of returning null. "COUNT(*)" gets an operator of its own and no child, the other forms get
// exactly one.
NodePtr TABSExprParser::Aggregate() {
  uint8_t op = doNone;
  if (IsWord(W("COUNT"))) op = doCOUNT;
  if (IsWord(W("SUM"))) op = doSUM;
  if (IsWord(W("AVG"))) op = doAVG;
  if (IsWord(W("MIN"))) op = doMIN;
  if (IsWord(W("MAX"))) op = doMAX;
  if (op == doNone) return nullptr;
  NestingGuard nest(*this);
  const int32_t start = Pos();
  if (op == doCOUNT) {
    Next();
    if (IsLeftParenthesis()) {
      Next();
      if (IsText("*")) {
        Next();
        CloseParenthesis(30073);
        return std::make_unique<TABSExprNodeAggregate>(doCOUNTALL, false);
      }
    }
    // The look for "*" may have moved past the parenthesis. OpenParenthesis expects to start on
    // the function's word, so the position goes back there.
    Restore(start);
  }
  OpenParenthesis(30074);
  bool distinct = false;
  if (IsWord(W("DISTINCT"))) {
    distinct = true;
    Next();
  }
  NodePtr argument = ValueExpression();
  if (!argument) RaiseArgumentExpected(30102, GetOperatorName(op));
  CloseParenthesis(30075);
  auto node = std::make_unique<TABSExprNodeAggregate>(op, distinct);
  node->AddChild(std::move(argument));
  return Built(std::move(node));
}

// Returns the inner value itself, as the grouping is already expressed by the tree. When something
// other than ")" follows the value, as in "(a > 1)", it returns null, which lets
// ComputeBooleanPrimary read the parenthesis as a condition.
NodePtr TABSExprParser::ParenthesisedValue() {
  if (!IsLeftParenthesis()) return nullptr;
  NestingGuard nest(*this);
  Next();
  NodePtr value = ValueExpression();
  if (!value || !IsRightParenthesis()) return nullptr;
  Next();
  return value;
}

}  // namespace roz
