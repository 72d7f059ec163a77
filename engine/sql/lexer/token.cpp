// Names of the token kinds.
#include "engine/sql/lexer/token.h"

#include <array>

namespace roz {

// Turns a token kind into its printable name by indexing a table laid out in enum order, so a new
// kind needs its name at the matching place.
std::string_view TokenTypeName(TTokenType type) {
  static constexpr std::array<std::string_view, kTokenTypeCount> kNames = {
      "tktNone",     "tktString",    "tktQuotedString", "tktBracketedString",  "tktInt",   "tktFloat",
      "tktReservedWord", "tktParameter", "tktLeftParenthesis", "tktRightParenthesis", "tktComma", "tktDot",
  };
  auto n = static_cast<size_t>(type);
  return n < kNames.size() ? kNames[n] : std::string_view("?");
}

}  // namespace roz
