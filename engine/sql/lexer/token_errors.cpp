// The parse errors raised at a token.
#include "engine/sql/lexer/token_errors.h"

#include <string>

#include "engine/core/errors/exception.h"

namespace roz {

void ThrowUnexpectedEnd(int32_t code, const TToken& at) {
  throw EABSException(code, "Unexpected end of SQL command found at line %d, column %d", {at.Line, at.Column});
}

void ThrowTokenExpected(int32_t code, std::string_view expected, const TToken& found) {
  throw EABSException(code, "Token '%s' expected, but '%s' found at line %d, column %d",
                      {std::string(expected), found.Text, found.Line, found.Column});
}

}  // namespace roz
