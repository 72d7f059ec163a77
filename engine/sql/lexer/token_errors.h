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

}  // namespace roz
