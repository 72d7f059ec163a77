// The parse errors raised at a token.
#include "engine/sql/lexer/token_errors.h"

#include <string>

#include "engine/core/errors/exception.h"

namespace roz {

// Builds the parse errors for a token and throws them as EABSException, pairing the caller's code
// with a text and the token's line and column. ThrowAtFound gets its text from FormatOf, and its
// token form forwards to the form that takes text and position apart.
void ThrowUnexpectedEnd(int32_t code, const TToken& at) {
  throw EABSException(code, "Unexpected end of SQL command found at line %d, column %d", {at.Line, at.Column});
}

void ThrowTokenExpected(int32_t code, std::string_view expected, const TToken& found) {
  throw EABSException(code, "Token '%s' expected, but '%s' found at line %d, column %d",
                      {std::string(expected), found.Text, found.Line, found.Column});
}

namespace {

// ThrowAtFound passes text, line and column in that order, so a format added here needs %s, %d, %d
// in the same order.
const char* FormatOf(TFoundTokenText text) {
  switch (text) {
    case TFoundTokenText::FieldNameExpected: return "Field name expected, but '%s' found at line %d, column %d";
    case TFoundTokenText::FieldNameNotExpression:
      return "Field name expected, but expression '%s...' found at line %d, column %d";
    case TFoundTokenText::TableNameExpected: return "Table name expected, but '%s' found at line %d, column %d";
    case TFoundTokenText::UnexpectedToken: break;
  }
  return "Unexpected token '%s' found at line %d, column %d";
}

}  // namespace

void ThrowAtFound(int32_t code, TFoundTokenText text, const TToken& found) {
  ThrowAtFound(code, text, found.Text, found.Line, found.Column);
}

void ThrowAtFound(int32_t code, TFoundTokenText text, const std::string& found, int32_t line, int32_t column) {
  throw EABSException(code, FormatOf(text), {found, line, column});
}

}  // namespace roz
