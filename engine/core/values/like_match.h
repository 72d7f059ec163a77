// LikeMatch and WideLikeMatch: does a text match an SQL LIKE pattern.
//
// '%' stands for any run of characters, '_' for one character; both are
// wildcards even when one of them is the escape character. The matchers
// step over whole characters (double-byte characters of the engine code
// page, surrogate pairs of UTF-16) and compare characters by their code
// units, after simple upper-case mapping of each character when case is
// ignored. A non-final '%' leaves at least one character for the rest of
// the pattern; a final '%' takes whatever is left, also nothing. Matching
// backtracks only to the last '%', so it costs at most O(text x pattern).
#pragma once

#include <string>
#include <string_view>

#include "platform/text/collation.h"

namespace roz {

// The escape character of a pattern: none, or one whole character.
template <typename CharT>
class TLikeEscape {
 public:
  static TLikeEscape None() { return TLikeEscape(); }
  // The first whole character of the escape text; none when it is empty.
  static TLikeEscape FirstCharOf(std::basic_string_view<CharT> escape_text);

  bool Used() const { return !char_.empty(); }
  std::basic_string_view<CharT> Char() const { return char_; }

 private:
  std::basic_string<CharT> char_;
};

using TLikeEscape8 = TLikeEscape<char>;
using TWideLikeEscape = TLikeEscape<char16_t>;

// 8-bit texts in the engine code page.
bool LikeMatch(std::string_view value, std::string_view pattern, const TLikeEscape8& escape,
               platform::CaseSensitivity sensitivity);
// UTF-16 texts.
bool WideLikeMatch(std::u16string_view value, std::u16string_view pattern, const TWideLikeEscape& escape,
                   platform::CaseSensitivity sensitivity);

}  // namespace roz
