// probe value like / value round: LIKE matching and decimal rounding.
#include <charconv>
#include <iostream>
#include <string>

#include "engine/core/values/decimal_rounding.h"
#include "engine/core/values/like_match.h"
#include "platform/text/code_page.h"
#include "tests/probe/probe.h"

namespace probe {
namespace {

const ProbeCommand kLike("value", "like", "[nocase] [wide] [escape=<c>] <text> <pattern>", [](const Args& args) -> int {
  auto sensitivity = platform::CaseSensitivity::Sensitive;
  bool wide = false;
  std::string escape;
  size_t i = 0;
  // Stops two short of the end, because the last two arguments are always text and pattern. In
  // "nocase wide w%", only nocase is an option and "wide" is the text to match.
  for (; i + 2 < args.size(); ++i) {
    if (args[i] == "nocase") {
      sensitivity = platform::CaseSensitivity::Insensitive;
    } else if (args[i] == "wide") {
      wide = true;
    } else if (args[i].starts_with("escape=")) {
      // Skips the 7 characters of "escape=".
      escape = args[i].substr(7);
    } else {
      throw UsageError();
    }
  }
  // The loop never leaves more than two, so this catches calls with fewer than two arguments.
  if (args.size() - i != 2) throw UsageError();
  bool match;
  // The wide matcher gets text, pattern and escape as UTF-16; the other gets all three through
  // EngineArg. Each set must be converted the same way to be comparable.
  if (wide) {
    match = roz::WideLikeMatch(platform::Utf8ToUtf16(args[i]), platform::Utf8ToUtf16(args[i + 1]),
                               roz::TWideLikeEscape::FirstCharOf(platform::Utf8ToUtf16(escape)), sensitivity);
  } else {
    match = roz::LikeMatch(EngineArg(args[i]), EngineArg(args[i + 1]),
                           roz::TLikeEscape8::FirstCharOf(EngineArg(escape)), sensitivity);
  }
  std::cout << (match ? "true" : "false") << '\n';
  return 0;
});

// Tries the text as a mode name first, then as a number. The range check comes before the cast, so
// no number outside 0 to 9 becomes a mode.
roz::TDecimalRoundingMode ModeArg(const std::string& text) {
  if (auto mode = roz::DecimalRoundingModeByName(text)) return *mode;
  const int64_t number = ParseInteger(text);
  if (number < 0 || number > 9) throw UsageError();
  return static_cast<roz::TDecimalRoundingMode>(number);
}

const ProbeCommand kRound("value", "round", "<number> <digits> <mode: HALFEVEN..RNDUP or 0-9>",
                          [](const Args& args) -> int {
                            if (args.size() != 3) throw UsageError();
                            double value = 0;
                            const std::string& text = args[0];
                            // from_chars ignores the locale and stops at the first character it
                            // cannot use. The end check therefore refuses "1.5x", which would
                            // otherwise pass as 1.5.
                            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
                            if (error != std::errc() || end != text.data() + text.size()) throw UsageError();
                            const auto digits = static_cast<int32_t>(ParseInteger(args[1]));
                            // ROUND gives a FLOAT: print the double, in its shortest form.
                            const auto rounded =
                                static_cast<double>(roz::DecimalRoundDefault(value, digits, ModeArg(args[2])));
                            // The shortest form of a double takes at most 24 characters, so it
                            // fits. to_chars writes no terminator, hence the string built up to
                            // result.ptr.
                            char buffer[64];
                            const auto result = std::to_chars(buffer, buffer + sizeof buffer, rounded);
                            std::cout << std::string(buffer, result.ptr) << '\n';
                            return 0;
                          });

}  // namespace
}  // namespace probe
