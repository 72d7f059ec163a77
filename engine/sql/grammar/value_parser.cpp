// The expression grammar's values: numeric, date and string expressions
// with their operators, primaries, literals (numbers, texts, parameters,
// DATE, TIME and TIMESTAMP), constants, column references and aggregates.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

#include "engine/core/errors/exception.h"
#include "engine/core/values/data_types.h"
#include "engine/core/values/date_encoding.h"
#include "engine/sql/grammar/column_name_words.h"
#include "engine/sql/expressions/const_node.h"
#include "engine/sql/grammar/expr_parser.h"
#include "engine/sql/grammar/parser_support.h"
#include "engine/sql/expressions/field_node.h"
#include "engine/sql/expressions/function_nodes.h"
#include "engine/sql/expressions/system_node.h"
#include "platform/text/date_time.h"

namespace roz {

using namespace parser_support;

namespace {

bool IsOperatorText(const TToken& token) {
  static constexpr std::string_view kOperators[] = {"=", "<>", ">", "<", ">=", "<=", "+", "-", "*", "/", "||", "|"};
  if (token.TokenType != TTokenType::tktString) return false;
  return std::find(std::begin(kOperators), std::end(kOperators), token.Text) != std::end(kOperators);
}

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int32_t Number(std::string_view text) { return std::atoi(std::string(text).c_str()); }

// "YYYY-MM-DD" as a day number; false when the text is no date.
bool ReadDate(std::string_view text, int32_t& day) {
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
  if (text.size() != 8 || text[2] != ':' || text[5] != ':') return false;
  if (!AllDigits(text.substr(0, 2)) || !AllDigits(text.substr(3, 2)) || !AllDigits(text.substr(6, 2))) return false;
  const int32_t h = Number(text.substr(0, 2));
  const int32_t m = Number(text.substr(3, 2));
  const int32_t s = Number(text.substr(6, 2));
  if (h > 23 || m > 59 || s > 59) return false;
  milliseconds = ((h * 60 + m) * 60 + s) * 1000;
  return true;
}

// Groups of 4, 2, 2, 2, 2 and 2 digits, with any one separator between
// groups.
bool ReadTimeStamp(std::string_view text, int32_t& day, int32_t& milliseconds) {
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

NodePtr TABSExprParser::ValueExpression() {
  return Remembered(Production::ValueExpression, [this] { return ComputeValueExpression(); });
}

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
  if (IsText("||")) return nullptr;
  return term;
}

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
  NodePtr text = StringValueExpression();
  if (!text || !IsText("-")) return nullptr;
  Next();
  if (!IsDateTimeWord(state_.Token)) return nullptr;
  NodePtr date = DateTimeFunction();
  if (!date) return nullptr;
  return add(std::move(text), std::move(date), true);
}

NodePtr TABSExprParser::DateTimeFunctionOrParameter() {
  if (const TABSVariant* param = Param(); param != nullptr && param->IsDateTime()) {
    auto node = FromParameter(MakeConst(), state_.Token);
    node->Value.Assign(*param, CopyMode::Copy);
    Next();
    return node;
  }
  return DateTimeFunction();
}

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

NodePtr TABSExprParser::ComputeStringPrimary() {
  const int32_t start = Pos();
  if (NodePtr primary = ValuePrimary()) return primary;
  Restore(start);
  if (NodePtr function = StringFunction()) return function;
  Restore(start);
  return DateTimeFunction();
}

NodePtr TABSExprParser::LogicalConstant() {
  const TABSVariant* param = Param();
  if (IsWord(W("TRUE")) || IsWord(W("FALSE"))) {
    auto node = MakeConst();
    node->Value.SetAsBoolean(IsWord(W("TRUE")) ? 1 : 0);
    Next();
    return node;
  }
  if (param != nullptr && param->BaseType() == btLogical) {
    auto node = FromParameter(MakeConst(), state_.Token);
    node->Value.Assign(*param, CopyMode::Copy);
    Next();
    return node;
  }
  return nullptr;
}

NodePtr TABSExprParser::NullConstant() {
  if (IsWord(W("NULL"))) {
    Next();
    return NullConst(btInteger);
  }
  if (const TABSVariant* param = Param(); param != nullptr && param->IsNull()) {
    NodePtr node = FromParameter(NullConst(param->BaseType()), state_.Token);
    Next();
    return node;
  }
  return nullptr;
}

NodePtr TABSExprParser::ValuePrimary() {
  return Remembered(Production::ValuePrimary, [this] { return ComputeValuePrimary(); });
}

NodePtr TABSExprParser::ComputeValuePrimary() {
  const int32_t start = Pos();
  using Alternative = NodePtr (TABSExprParser::*)();
  static constexpr Alternative kAlternatives[] = {
      &TABSExprParser::Literal,  &TABSExprParser::ColumnReference,    &TABSExprParser::Aggregate,
      &TABSExprParser::Coalesce, &TABSExprParser::Case,               &TABSExprParser::ParenthesisedValue,
      &TABSExprParser::Cast};
  for (Alternative alternative : kAlternatives) {
    if (alternative == &TABSExprParser::Coalesce && IsLeftParenthesis()) {
      // A subquery in parentheses comes before COALESCE and CASE.
      if (NodePtr subquery = Subquery(true, false)) return subquery;
    }
    if (NodePtr node = (this->*alternative)()) return node;
    Restore(start);
  }
  return nullptr;
}

NodePtr TABSExprParser::Literal() {
  const TToken& token = state_.Token;
  if (token.TokenType == TTokenType::tktInt) {
    auto node = MakeConst();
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
    if (node->Value.IsNull()) node->Value.Clear(btString);
    Next();
    return node;
  }
  if (const TABSVariant* param = Param()) {
    if (param->IsNull()) return NullConstant();
    if (param->IsNumeric() || param->IsString() || param->IsBlob()) {
      auto node = FromParameter(MakeConst(), state_.Token);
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

NodePtr TABSExprParser::DateLiteral() {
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

NodePtr TABSExprParser::ColumnReference() {
  const TToken& token = state_.Token;
  const bool name_kind = token.TokenType == TTokenType::tktString ||
                         token.TokenType == TTokenType::tktBracketedString ||
                         token.TokenType == TTokenType::tktReservedWord;
  if (!name_kind || IsOperatorText(token)) return nullptr;
  // A reserved word that no production reads is a column name.
  if (token.ReservedWord != kNoReservedWord && !IsColumnNameWord(token.ReservedWord)) return nullptr;
  std::string table;
  std::string field = token.Text;
  Next();
  if (state_.Token.TokenType == TTokenType::tktDot) {
    Next();
    RequireToken();
    table = std::move(field);
    field = state_.Token.Text;
    Next();
  }
  if (IsLeftParenthesis()) return nullptr;
  return std::make_unique<TABSExprNodeField>(state_.Cursor, std::move(table), std::move(field));
}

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
    Restore(start);
  }
  OpenParenthesis(30074);
  bool distinct = false;
  // ALL, the standard's other set quantifier, is what no quantifier means.
  if (IsWord(W("DISTINCT"))) {
    distinct = true;
    Next();
  } else if (IsWord(W("ALL"))) {
    Next();
  }
  NodePtr argument = ValueExpression();
  if (!argument) RaiseArgumentExpected(30102, GetOperatorName(op));
  CloseParenthesis(30075);
  auto node = std::make_unique<TABSExprNodeAggregate>(op, distinct);
  node->AddChild(std::move(argument));
  return Built(std::move(node));
}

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
