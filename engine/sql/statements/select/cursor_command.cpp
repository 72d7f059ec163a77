/*
 * Parsing helpers that work on one shared piece of state, the command's current Token, which each
 * step reads and then moves on. A parse step tests Token, copies what it needs and advances, so it
 * ends on the first token it did not take and the next clause starts there. Past the end of the
 * command Token gets empty text and the last token's place, so the errors built from it still
 * point into the statement.
 */
#include "engine/sql/statements/select/cursor_command.h"

#include <charconv>

#include "engine/core/errors/exception.h"
#include "engine/core/values/variant.h"
#include "engine/sql/lexer/reserved_words.h"
#include "engine/sql/lexer/token_errors.h"
#include "engine/sql/operators/algebra_operator_base.h"

namespace roz {

namespace {


constexpr TTokenTypes kSortNameTokens{TTokenType::tktString, TTokenType::tktQuotedString,
                                      TTokenType::tktBracketedString, TTokenType::tktInt,
                                      TTokenType::tktReservedWord, TTokenType::tktParameter};
// Unlike the first sort name, one after a comma may not be a parameter; that raises 30189.
constexpr TTokenTypes kSortNameAfterCommaTokens{TTokenType::tktString, TTokenType::tktQuotedString,
                                                TTokenType::tktBracketedString, TTokenType::tktInt,
                                                TTokenType::tktReservedWord};
constexpr TTokenTypes kSortNameAfterDotTokens{TTokenType::tktString, TTokenType::tktQuotedString,
                                              TTokenType::tktBracketedString, TTokenType::tktReservedWord,
                                              TTokenType::tktParameter};

}  // namespace

// The expected text is built in here while %s and %d stay open for the found token, its line and
// its column. An expected "%" thus gives "Token '%%' expected, but '%s' found at line %d, column
// %d".
std::string TokenExpectedMessage(std::string_view expected) {
  std::string message = "Token '";
  // The message is a format: a "%" of the expected text stands for itself.
  for (char c : expected) {
    message += c;
    if (c == '%') message += '%';
  }
  message += "' expected, but '%s' found at line %d, column %d";
  return message;
}

void ParseFieldNameList(TABSSQLCommand& command, std::vector<std::string>& names) {
  // A reference, not a copy: the tests below see each token the command moves to. Names are
  // appended to whatever the list already holds.
  const TToken& token = command.Token;
  if (!kNameTokens.Contains(token.TokenType)) {
    ThrowAtFound(10408, TFoundTokenText::FieldNameNotExpression, token);
  }
  names.push_back(token.Text);
  command.GetNextToken();
  while (token.TokenType == TTokenType::tktComma) {
    // The kind test here also covers what a second check of the item
    // would find, so 10407 never comes.
    command.GetNextSpecifiedToken(kNameTokens, 10406, TFoundTokenText::UnexpectedToken);
    names.push_back(token.Text);
    command.GetNextToken();
  }
}

TABSSQLCursorCommand::~TABSSQLCursorCommand() { FreePlan(); }

// False means the command has no token left. The range test comes first because the lexer's
// current command may be no valid index.
bool TABSSQLCursorCommand::ReadCurrentToken() {
  if (GetCurrentToken()) return true;
  Token.Text.clear();
  if (Lexer.CurrentCommand() >= 0 && Lexer.CurrentCommand() < Lexer.CommandCount()) {
    const TSQLCommand& command = Lexer.Commands(Lexer.CurrentCommand());
    if (!command.Tokens.empty()) {
      Token.Line = command.Tokens.back().Line;
      Token.Column = command.Tokens.back().Column;
    }
  }
  return false;
}

bool TABSSQLCursorCommand::MoveNext() {
  GetNextToken();
  return ReadCurrentToken();
}

void TABSSQLCursorCommand::RaiseAtToken(int32_t code, std::string_view message) const {
  throw EABSException(code, message, {Token.Text, Token.Line, Token.Column});
}

void TABSSQLCursorCommand::RaiseTokenExpected(int32_t code, std::string_view expected) const {
  ThrowTokenExpected(code, expected, Token);
}

// The value counts only when the result is true. The whole text must be a number that fits:
// 2147483647 passes, 2147483648 is refused. A parameter without a value or holding null is refused
// too.
bool TABSSQLCursorCommand::TokenAsInt32(int32_t& value) const {
  if (Token.TokenType == TTokenType::tktInt) {
    const char* first = Token.Text.data();
    const char* last = first + Token.Text.size();
    const auto [end, error] = std::from_chars(first, last, value);
    return error == std::errc() && end == last;
  }
  if (Token.TokenType == TTokenType::tktParameter) {
    if (Token.ParamValue == nullptr || Token.ParamValue->IsNull()) return false;
    value = Token.ParamValue->GetAsInt32();
    return true;
  }
  return false;
}

void TABSSQLCursorCommand::ParseOrderBy() {
  if (!IsWord(ReservedWordId("ORDER"))) return;
  MoveNext();
  if (!IsWord(ReservedWordId("BY"))) RaiseTokenExpected(30188, "BY");
  MoveNext();
  while (true) {
    // The reference stays good because the list grows once per pass, before the entry is filled.
    TABSSortSpecification& entry = SortSpecification.emplace_back();
    if (!kSortNameTokens.Contains(Token.TokenType)) ThrowAtFound(30187, TFoundTokenText::FieldNameExpected, Token);
    entry.FieldName = TokenName(Token);
    MoveNext();
    if (Token.TokenType == TTokenType::tktDot) {
      GetNextSpecifiedToken(kSortNameAfterDotTokens, 30186, TFoundTokenText::UnexpectedToken);
      // The name read first was the qualifier: for "t.a DESC", t moves to TableName, a becomes
      // FieldName, and Descending is set below.
      entry.TableName = std::move(entry.FieldName);
      entry.FieldName = TokenName(Token);
      MoveNext();
    }
    if (IsWord(ReservedWordId("ASC"))) {
      MoveNext();
    } else if (IsWord(ReservedWordId("DESC"))) {
      entry.Descending = true;
      MoveNext();
    }
    if (Token.TokenType != TTokenType::tktComma) break;
    GetNextSpecifiedToken(kSortNameAfterCommaTokens, 30189, TFoundTokenText::UnexpectedToken);
  }
}

}  // namespace roz
