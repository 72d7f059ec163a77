#include "engine/core/values/like_match.h"

#include "platform/text/case_mapping.h"
#include "platform/text/char_boundary.h"
#include "platform/text/code_page.h"

namespace roz {

namespace {

// Character lengths of engine text, with the code page fixed for one match.
struct EngineStep {
  platform::CodePage code_page;
  size_t operator()(std::string_view text, size_t pos) const {
    if (static_cast<unsigned char>(text[pos]) < 0x80) return 1;
    return platform::CharLength(text, pos, code_page);
  }
};

// A surrogate pair is one character; a lone surrogate counts as one unit.
struct WideStep {
  size_t operator()(std::u16string_view text, size_t pos) const {
    const char16_t unit = text[pos];
    if (unit >= 0xD800 && unit <= 0xDBFF && pos + 1 < text.size() && text[pos + 1] >= 0xDC00 &&
        text[pos + 1] <= 0xDFFF) {
      return 2;
    }
    return 1;
  }
};

// The matcher proper. `value` and `pattern` are compared through `compared_*`,
// which are the same texts or their case-mapped copies (same lengths, same
// character boundaries); wildcards and the escape are read from `pattern`.
//
// Backtracking only to the last '%' gives the results of the recursive rule
// (try every offset after each '%'): a later '%' can absorb whatever an
// earlier one would have, so earlier choices never need revisiting; and
// running out of text is final, as every other choice leaves less text.
template <typename CharT, typename Step>
bool Match(std::basic_string_view<CharT> value, std::basic_string_view<CharT> pattern,
           std::basic_string_view<CharT> compared_value, std::basic_string_view<CharT> compared_pattern,
           std::basic_string_view<CharT> escape, Step step) {
  constexpr CharT kAny = '%';
  constexpr CharT kOne = '_';
  size_t v = 0;
  size_t p = 0;
  bool have_star = false;
  size_t star_v = 0;  // where the text after the last '%' starts
  size_t star_p = 0;  // the pattern after the last '%'
  for (;;) {
    const size_t pattern_left = pattern.size() - p;
    if (pattern_left == 1 && pattern[p] == kAny) return true;
    if (v == value.size()) return pattern_left == 0;
    if (pattern_left > 0 && pattern[p] == kAny) {
      have_star = true;
      star_v = v;
      star_p = ++p;
      continue;
    }
    if (pattern_left > 0 && pattern[p] == kOne) {
      v += step(value, v);
      ++p;
      continue;
    }
    if (pattern_left > 0) {
      size_t at = p;
      size_t length = step(pattern, at);
      if (!escape.empty() && pattern.substr(at, length) == escape) {
        at += length;
        length = at < pattern.size() ? step(pattern, at) : 0;
      }
      if (length > 0) {
        const size_t value_length = step(value, v);
        if (value_length == length && compared_value.substr(v, length) == compared_pattern.substr(at, length)) {
          v += length;
          p = at + length;
          continue;
        }
      }
    }
    // Mismatch: let the last '%' take one more character, keeping at least
    // one for the rest of the pattern.
    if (!have_star) return false;
    star_v += step(value, star_v);
    if (star_v >= value.size()) return false;
    v = star_v;
    p = star_p;
  }
}

}  // namespace

template <>
TLikeEscape<char> TLikeEscape<char>::FirstCharOf(std::string_view escape_text) {
  TLikeEscape escape;
  if (!escape_text.empty())
    escape.char_ = escape_text.substr(0, EngineStep{platform::EngineCodePage()}(escape_text, 0));
  return escape;
}

template <>
TLikeEscape<char16_t> TLikeEscape<char16_t>::FirstCharOf(std::u16string_view escape_text) {
  TLikeEscape escape;
  if (!escape_text.empty()) escape.char_ = escape_text.substr(0, WideStep{}(escape_text, 0));
  return escape;
}

bool LikeMatch(std::string_view value, std::string_view pattern, const TLikeEscape8& escape,
               platform::CaseSensitivity sensitivity) {
  const EngineStep step{platform::EngineCodePage()};
  if (sensitivity == platform::CaseSensitivity::Sensitive) {
    return Match<char>(value, pattern, value, pattern, escape.Char(), step);
  }
  // The mapping keeps every character's byte length, so boundaries agree.
  const std::string upper_value = platform::UpperCase(value);
  const std::string upper_pattern = platform::UpperCase(pattern);
  return Match<char>(value, pattern, upper_value, upper_pattern, escape.Char(), step);
}

bool WideLikeMatch(std::u16string_view value, std::u16string_view pattern, const TWideLikeEscape& escape,
                   platform::CaseSensitivity sensitivity) {
  if (sensitivity == platform::CaseSensitivity::Sensitive) {
    return Match<char16_t>(value, pattern, value, pattern, escape.Char(), WideStep{});
  }
  std::u16string upper_value = platform::WideUpperCase(value);
  std::u16string upper_pattern = platform::WideUpperCase(pattern);
  // Simple mappings stay within their plane; should one ever change a
  // length, map character by character so that positions still agree.
  const auto map_each = [](std::u16string_view text) {
    std::u16string mapped;
    for (size_t pos = 0; pos < text.size();) {
      const size_t length = WideStep{}(text, pos);
      std::u16string one = platform::WideUpperCase(text.substr(pos, length));
      mapped += one.size() == length ? one : std::u16string(text.substr(pos, length));
      pos += length;
    }
    return mapped;
  };
  if (upper_value.size() != value.size()) upper_value = map_each(value);
  if (upper_pattern.size() != pattern.size()) upper_pattern = map_each(pattern);
  return Match<char16_t>(value, pattern, upper_value, upper_pattern, escape.Char(), WideStep{});
}

}  // namespace roz
