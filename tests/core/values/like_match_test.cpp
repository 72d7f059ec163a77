/*
 * Checks LIKE matching on engine text and on UTF-16. The Like helper runs both matchers on the
 * same input and demands the same answer, and the fixture repeats each test under GBK and UTF-8.
 * Fixed cases cover wildcards, escapes, case and double-byte characters. A slow recursive
 * statement of the rules then serves as the standard for random texts, which guards the faster
 * matcher against mistakes the fixed cases miss.
 */
#include "engine/core/values/like_match.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/text/case_mapping.h"
#include "platform/text/char_boundary.h"
#include "platform/text/code_page.h"

namespace roz {
namespace like_match_test {

using platform::CaseSensitivity;

// Engine text from UTF-8.
std::string E(std::string_view utf8) { return platform::Utf8ToEngine(utf8); }

// Takes UTF-8 and converts it for each matcher. An empty escape text means that there is no escape
// character. The narrow answer is returned, and a differing wide answer is reported here, so a
// caller's single expectation covers both matchers.
bool Like(std::string_view value_utf8, std::string_view pattern_utf8, std::string_view escape_utf8 = {},
          CaseSensitivity sensitivity = CaseSensitivity::Sensitive) {
  const bool narrow = LikeMatch(E(value_utf8), E(pattern_utf8), TLikeEscape8::FirstCharOf(E(escape_utf8)), sensitivity);
  const bool wide = WideLikeMatch(platform::Utf8ToUtf16(value_utf8), platform::Utf8ToUtf16(pattern_utf8),
                                  TWideLikeEscape::FirstCharOf(platform::Utf8ToUtf16(escape_utf8)), sensitivity);
  EXPECT_EQ(narrow, wide) << value_utf8 << " LIKE " << pattern_utf8;
  return narrow;
}

// Runs a test body under each engine code page.
class LikeMatchTest : public ::testing::TestWithParam<platform::CodePage> {
 protected:
  // The engine code page is shared by the whole process, so the old one is read before it is
  // replaced and TearDown puts it back. Otherwise later tests would run under the wrong page.
  void SetUp() override {
    saved_ = platform::EngineCodePage();
    platform::SetEngineCodePage(GetParam());
  }
  void TearDown() override { platform::SetEngineCodePage(saved_); }

 private:
  platform::CodePage saved_{};
};

// A lone % at the end of the pattern matches anything, even nothing, but an earlier % needs at
// least one character left for the rest of the pattern to start on. So a%% matches ab but not a,
// and %b%% matches abb but not ab.
TEST_P(LikeMatchTest, WildcardsAndTheEmptyText) {
  const struct {
    const char* value;
    const char* pattern;
    bool match;
  } cases[] = {
      {"abc", "a%", true},       {"abc", "%c", true},   {"abc", "_b_", true},  {"abc", "%", true},
      {"abc", "a%c%", true},     {"", "%", true},       {"", "%%", false},     {"", "_", false},
      {"ab", "a", false},        {"", "", true},        {"a", "", false},      {"abc", "%%", true},
      {"a", "a%%", false},       {"ab", "a%%", true},   {"abc", "a%%c", true}, {"ab", "%b%%", false},
      {"abb", "%b%%", true},     {"abc", "abc%", true}, {"abc", "%abc", true}, {"xabcabd", "%ab_", true},
      {"abcabc", "%b%b%", true}, {"ab", "___", false},  {"abc", "_%_", true},  {"ac", "a%_c", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Like(c.value, c.pattern), c.match) << c.value << " LIKE " << c.pattern;
}

TEST_P(LikeMatchTest, Escapes) {
  EXPECT_TRUE(Like("a%c", "a!%c", "!"));
  EXPECT_FALSE(Like("abc", "a!%c", "!"));
  EXPECT_TRUE(Like("a_c", "a!_c", "!"));
  EXPECT_FALSE(Like("abc", "a!_c", "!"));
  EXPECT_TRUE(Like("a!c", "a!!c", "!"));
  // After a matches, the ! is consumed as the escape and no pattern is left for the remaining ! of
  // the value.
  EXPECT_FALSE(Like("a!", "a!", "!"));  // an escape at the end escapes nothing
  // Wildcards are recognised before the escape is looked for, so choosing % or _ as the escape
  // changes nothing.
  EXPECT_TRUE(Like("abc", "a%", "%"));  // '%' stays a wildcard as the escape
  EXPECT_TRUE(Like("ab", "a_", "_"));
  EXPECT_TRUE(Like("x%", "x!%", "!?"));       // only the first character of the escape text counts
  EXPECT_TRUE(Like("价%", "价中%", "中文"));  // a double-byte escape character
  EXPECT_FALSE(Like("价格", "价中%", "中"));
  EXPECT_FALSE(Like("a%c", "a!%c", ""));  // no escape: '!' is an ordinary character
  EXPECT_TRUE(Like("a!xc", "a!%c", ""));
}

TEST_P(LikeMatchTest, CaseIsIgnoredOnlyWhenAsked) {
  EXPECT_FALSE(Like("ABC", "abc"));
  EXPECT_TRUE(Like("ABC", "abc", {}, CaseSensitivity::Insensitive));
  EXPECT_TRUE(Like("ABC", "a%", {}, CaseSensitivity::Insensitive));
  // Full-width letters are letters too.
  EXPECT_FALSE(Like("ＡＢＣ", "ａｂｃ"));
  EXPECT_TRUE(Like("ＡＢＣ", "ａ_ｃ", {}, CaseSensitivity::Insensitive));
  // The escape is found in the pattern as written, not after mapping.
  EXPECT_TRUE(Like("A%", "Aa%", "a", CaseSensitivity::Insensitive));
  // The capital A is not the escape a, so the % after it remains a wildcard although case is
  // ignored in the comparison.
  EXPECT_TRUE(Like("Axyz", "A%", "a", CaseSensitivity::Insensitive));
}

TEST_P(LikeMatchTest, DoubleByteCharactersAreWholeCharacters) {
  // The two characters are four bytes in GBK and six in UTF-8, yet two underscores must match
  // under both.
  EXPECT_TRUE(Like("电缆", "__"));
  EXPECT_FALSE(Like("电缆", "_"));
  EXPECT_FALSE(Like("电缆", "___"));
  EXPECT_TRUE(Like("电力电缆", "%电缆"));
  EXPECT_TRUE(Like("电力电缆", "电_电%"));
  EXPECT_FALSE(Like("电力电缆", "电缆%"));
  // Unrelated Han characters never compare equal.
  EXPECT_FALSE(Like("铜", "铝"));
  EXPECT_FALSE(Like("铜芯", "铝%"));
  // Han characters whose second GBK byte is '_' (0x5F) or an ASCII letter:
  // 腳 is 0xC4 0x5F, 腶 is 0xC4 0x61.
  EXPECT_TRUE(Like("腳", "腳"));
  EXPECT_TRUE(Like("腳x", "__"));
  EXPECT_FALSE(Like("腳x", "___"));
  EXPECT_TRUE(Like("腳", "_"));
  EXPECT_TRUE(Like("腶", "_"));
  EXPECT_FALSE(Like("腶", "腳"));
  EXPECT_FALSE(Like("腶", "腶a", {}, CaseSensitivity::Insensitive));
  // Upper-casing single bytes would turn 0xC4 0x61 into 0xC4 0x41 (腁).
  EXPECT_FALSE(Like("腶", "腁", {}, CaseSensitivity::Insensitive));
  EXPECT_TRUE(Like("A腶", "a腶", {}, CaseSensitivity::Insensitive));
  // Characters outside the basic plane are one character of UTF-16 too.
  EXPECT_TRUE(WideLikeMatch(u"\U00020000x", u"_x", TWideLikeEscape::None(), CaseSensitivity::Sensitive));
}

TEST_P(LikeMatchTest, ManyWildcardsStayFast) {
  // Exponential with the plain recursion; linear-times-pattern here.
  const std::string text(20000, 'a');
  // The failing match is the costly one: the text holds no b, so plain recursion would try every
  // way of placing the wildcards before giving up.
  EXPECT_FALSE(LikeMatch(text, "%a%a%a%a%a%a%a%a%b", TLikeEscape8::None(), CaseSensitivity::Sensitive));
  EXPECT_TRUE(LikeMatch(text + "b", "%a%a%a%a%a%a%a%a%b", TLikeEscape8::None(), CaseSensitivity::Sensitive));
}

// The rules as written, stepping over whole characters: the reference the
// matcher is checked against.
template <typename CharT, typename Step, typename Same>
bool Reference(std::basic_string_view<CharT> v, std::basic_string_view<CharT> p, std::basic_string_view<CharT> escape,
               Step step, Same same) {
  // Each turn uses up one pattern element. The test for a lone % comes before the test for an
  // empty value; in the other order % would not match the empty text.
  for (;;) {
    if (p.size() == 1 && p[0] == '%') return true;
    if (v.empty()) return p.empty();
    if (p[0] == '%') {
      // The loop stops before the end of the value, so the rest of the pattern is never tried on
      // an empty remainder. This is what makes %% reject the empty text.
      for (size_t i = 0; i < v.size(); i += step(v, i)) {
        if (Reference(v.substr(i), p.substr(1), escape, step, same)) return true;
      }
      return false;
    }
    if (p[0] == '_') {
      v.remove_prefix(step(v, 0));
      p.remove_prefix(1);
      continue;
    }
    // Only one escape is removed, and the character behind it is then compared literally, be it %,
    // _ or the escape itself. If nothing follows, the match fails on the next line.
    if (!p.empty() && !escape.empty() && p.substr(0, step(p, 0)) == escape) p.remove_prefix(escape.size());
    if (p.empty()) return false;
    // The two lengths are taken separately because the characters being compared may differ in
    // size.
    const size_t vl = step(v, 0);
    const size_t pl = step(p, 0);
    if (!same(v.substr(0, vl), p.substr(0, pl))) return false;
    v.remove_prefix(vl);
    p.remove_prefix(pl);
  }
}

TEST_P(LikeMatchTest, AgreesWithTheRecursiveRulesOnRandomTexts) {
  // Picked for trouble: wildcards, Han characters whose second GBK byte looks like ASCII, upper
  // and lower pairs in several scripts, and characters that take two UTF-16 units.
  const std::vector<std::string> alphabet = {"a",  "A",  "b",  "%", "_", "!",          "电",         "腳",
                                             "ａ", "Ａ", "腶", "σ", "Σ", "\U00020000", "\U00010428", "\U00010400"};
  // Each entry is empty or a single character, so the reference's comparison with the whole escape
  // text agrees with FirstCharOf.
  const std::vector<std::string> escapes = {"", "!", "a", "%", "电"};
  // The fixed seed gives the same texts on every run, so a failing round can be repeated.
  std::mt19937 random(1105);
  const auto pick = [&](size_t max_length) {
    std::string text;
    const size_t length = random() % (max_length + 1);
    for (size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    return text;
  };
  const platform::CodePage code_page = platform::EngineCodePage();
  const auto step8 = [&](std::string_view t, size_t pos) { return platform::CharLength(t, pos, code_page); };
  // A high surrogate counts as two units only when another unit follows; at the end of the text it
  // counts as one, which keeps the step inside the view.
  const auto step16 = [](std::u16string_view t, size_t pos) -> size_t {
    return (t[pos] >= 0xD800 && t[pos] <= 0xDBFF && pos + 1 < t.size()) ? 2 : 1;
  };
  // Texts stay within 6 and 5 characters because the reference recursion grows quickly with the
  // number of wildcards.
  for (int round = 0; round < 4000; ++round) {
    const std::string value = pick(6);
    const std::string pattern = pick(5);
    const std::string escape = escapes[random() % escapes.size()];
    const auto sensitivity = random() % 2 ? CaseSensitivity::Sensitive : CaseSensitivity::Insensitive;
    const bool nocase = sensitivity == CaseSensitivity::Insensitive;
    // Matcher and reference both receive the converted text, so a character that GBK cannot hold
    // looks the same to both. For the same reason each width is compared with its own reference
    // and not with the other width.
    const std::string ev = E(value), ep = E(pattern), ee = E(escape);
    const auto same8 = [&](std::string_view a, std::string_view b) {
      return nocase ? platform::UpperCase(a) == platform::UpperCase(b) : a == b;
    };
    const bool expected = Reference<char>(ev, ep, ee, step8, same8);
    ASSERT_EQ(LikeMatch(ev, ep, TLikeEscape8::FirstCharOf(ee), sensitivity), expected)
        << "'" << value << "' LIKE '" << pattern << "' ESCAPE '" << escape << "' nocase " << nocase;
    const std::u16string wv = platform::Utf8ToUtf16(value), wp = platform::Utf8ToUtf16(pattern),
                         we = platform::Utf8ToUtf16(escape);
    const auto same16 = [&](std::u16string_view a, std::u16string_view b) {
      return nocase ? platform::WideUpperCase(a) == platform::WideUpperCase(b) : a == b;
    };
    ASSERT_EQ(WideLikeMatch(wv, wp, TWideLikeEscape::FirstCharOf(we), sensitivity),
              Reference<char16_t>(wv, wp, we, step16, same16))
        << "wide '" << value << "' LIKE '" << pattern << "' ESCAPE '" << escape << "' nocase " << nocase;
  }
}

// Runs every LikeMatchTest case once per code page; the lambda supplies a readable suffix for the
// test names in place of an index.
INSTANTIATE_TEST_SUITE_P(CodePages, LikeMatchTest, ::testing::Values(platform::CodePage::Gbk, platform::CodePage::Utf8),
                         [](const auto& info) { return info.param == platform::CodePage::Gbk ? "Gbk" : "Utf8"; });

}  // namespace like_match_test
}  // namespace roz
