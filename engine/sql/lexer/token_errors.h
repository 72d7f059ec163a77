// The parse errors that statements and expressions raise at a token: one
// text each, the code given by the place that raises it.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/sql/lexer/token.h"

namespace roz {

// "Unexpected end of SQL command found at line %d, column %d" at `at`.
[[noreturn]] void ThrowUnexpectedEnd(int32_t code, const TToken& at);

// "Token '%s' expected, but '%s' found at line %d, column %d" at `found`.
[[noreturn]] void ThrowTokenExpected(int32_t code, std::string_view expected, const TToken& found);

// The texts that name the token found where a name or nothing was due.
enum class TFoundTokenText : uint8_t {
  FieldNameExpected,         // "Field name expected, but '%s' found at line %d, column %d"
  FieldNameNotExpression,    // "Field name expected, but expression '%s...' found at line %d, column %d"
  TableNameExpected,         // "Table name expected, but '%s' found at line %d, column %d"
  UnexpectedToken,           // "Unexpected token '%s' found at line %d, column %d"
};

// The text at `found`; the second form names other text at its place.
[[noreturn]] void ThrowAtFound(int32_t code, TFoundTokenText text, const TToken& found);
[[noreturn]] void ThrowAtFound(int32_t code, TFoundTokenText text, const std::string& found, int32_t line,
                               int32_t column);

}  // namespace roz
