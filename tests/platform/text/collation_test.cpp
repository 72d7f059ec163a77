// The locale comparison: a golden order, the total order it must be, and
// case-insensitive equality, for engine and wide text.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/case_mapping.h"
#include "platform/text/code_page.h"
#include "platform/text/collation.h"
#include "tests/platform/text/text_test_support.h"

namespace platform {
namespace collation_test {

using test::E;

constexpr auto kSensitive = CaseSensitivity::Sensitive;
constexpr auto kInsensitive = CaseSensitivity::Insensitive;

int Sign(int value) { return (value > 0) - (value < 0); }

// Ascending, each strictly less than the next (UTF-8; all exist in GBK).
const char* const kGoldenOrder[] = {
    "",     " ",    "_",    "-",    ",",    "!",    "?",    ".",    "(",    "@",    "*",    "/",
    "&",    "#",    "%",    "+",    "<",    "=",    "$",    "0",    "1",    "10",   "2",    "9",
    "阿",   "安",   "报价", "北京", "电缆", "电线", "铜",   "中国", "中文", "a",    "ａ",   "A",
    "Ａ",   "ab",   "aB",   "Ab",   "AB",   "abc",  "b",    "B",    "z",    "Z",    "α",    "а",
};

TEST(CollationTest, GoldenOrder) {
  const size_t n = std::size(kGoldenOrder);
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) {
      int expected = Sign(static_cast<int>(i) - static_cast<int>(j));
      std::string a = kGoldenOrder[i], b = kGoldenOrder[j];
      EXPECT_EQ(Sign(CompareText(E(a), E(b), kSensitive)), expected) << a << " vs " << b;
      EXPECT_EQ(Sign(CompareWideText(Utf8ToUtf16(a), Utf8ToUtf16(b), kSensitive)), expected) << a << " vs " << b;
    }
  }
}

struct NoCaseRow {
  const char* a;
  const char* b;
  int expected;
};

TEST(CollationTest, CaseInsensitiveComparison) {
  const NoCaseRow rows[] = {
      {"abc", "ABC", 0},        {"ａｂｃ", "ＡＢＣ", 0},   {"αβγ", "ΑΒΓ", 0},  {"абв", "АБВ", 0},
      {"中文Abc", "中文aBC", 0}, {"abc", "abd", -1},       {"ABD", "abc", 1},  {"abc", "ab", 1},
      {"a", "ａ", -1},           {"电缆", "电线", -1},      {"", "", 0},        {"", "a", -1},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Sign(CompareText(E(row.a), E(row.b), kInsensitive)), row.expected) << row.a << " vs " << row.b;
    EXPECT_EQ(Sign(CompareText(E(row.b), E(row.a), kInsensitive)), -row.expected) << row.b << " vs " << row.a;
    EXPECT_EQ(Sign(CompareWideText(Utf8ToUtf16(row.a), Utf8ToUtf16(row.b), kInsensitive)), row.expected)
        << row.a << " vs " << row.b;
  }
  EXPECT_NE(CompareText("abc", "ABC", kSensitive), 0);
}

// Texts longer than the stack buffers.
TEST(CollationTest, LongTexts) {
  std::string base;
  for (int i = 0; i < 200; ++i) base += "电缆";
  EXPECT_LT(CompareText(E(base + "a"), E(base + "b"), kSensitive), 0);
  EXPECT_EQ(CompareText(E(base + "a"), E(base + "A"), kInsensitive), 0);
  EXPECT_GT(CompareWideText(Utf8ToUtf16(base + "b"), Utf8ToUtf16(base + "A"), kInsensitive), 0);
}

// Malformed bytes decode alike, yet only identical texts are equal.
TEST(CollationTest, MalformedBytesStayApart) {
  std::string lead(1, E("中")[0]);
  EXPECT_NE(CompareText("a" + lead, "a?", kSensitive), 0);
  EXPECT_EQ(Sign(CompareText("a" + lead, "a?", kSensitive)), -Sign(CompareText("a?", "a" + lead, kSensitive)));
}

// Canonically equivalent texts (é precomposed or e + combining acute) are
// still different keys.
TEST(CollationTest, CanonicalEquivalentsAreNotEqual) {
  std::u16string composed = u"caf\u00e9", decomposed = u"cafe\u0301";
  int forward = CompareWideText(composed, decomposed, kSensitive);
  EXPECT_NE(forward, 0);
  EXPECT_EQ(Sign(CompareWideText(decomposed, composed, kSensitive)), -Sign(forward));
  EXPECT_NE(CompareWideText(composed, decomposed, kInsensitive), 0);
}

template <typename Text, typename Compare, typename Same>
void ExpectTotalOrder(std::vector<Text> texts, Compare compare, Same same) {
  // Antisymmetric, and equal exactly when the same.
  for (const auto& a : texts) {
    for (const auto& b : texts) {
      int ab = compare(a, b);
      ASSERT_EQ(Sign(ab), -Sign(compare(b, a)));
      ASSERT_EQ(ab == 0, same(a, b));
    }
  }
  // Transitive: after sorting, every earlier text is at most every later one.
  std::sort(texts.begin(), texts.end(), [&](const Text& a, const Text& b) { return compare(a, b) < 0; });
  for (size_t i = 0; i < texts.size(); ++i) {
    for (size_t j = i + 1; j < texts.size(); ++j) ASSERT_LE(compare(texts[i], texts[j]), 0) << i << ' ' << j;
  }
}

std::vector<std::string> RandomTexts(uint32_t seed, const std::vector<std::string>& pieces, size_t count) {
  std::mt19937 random(seed);
  std::vector<std::string> texts;
  for (size_t i = 0; i < count; ++i) {
    std::string text;
    size_t length = random() % 5;
    for (size_t k = 0; k < length; ++k) text += pieces[random() % pieces.size()];
    texts.push_back(text);
  }
  return texts;
}

const std::vector<std::string> kPieces = {"a", "A", "b", "B", " ", "-", "1", "中", "文", "阿", "ａ", "Ａ", "α", "Α"};

// The pieces in the current code page; malformed pieces stay bytes.
std::vector<std::string> EnginePieces(const std::vector<std::string>& pieces) {
  std::vector<std::string> engine_pieces;
  for (const std::string& piece : pieces) {
    const bool malformed = piece.size() == 1 && static_cast<unsigned char>(piece[0]) >= 0x80;
    engine_pieces.push_back(malformed ? piece : E(piece));
  }
  return engine_pieces;
}

TEST(CollationTest, TotalOrderOverRandomTexts) {
  std::vector<std::string> engine, engine_with_junk;
  std::vector<std::u16string> wide;
  for (const auto& utf8 : RandomTexts(42, kPieces, 150)) {
    engine.push_back(E(utf8));
    wide.push_back(Utf8ToUtf16(utf8));
  }
  // Arbitrary bytes as well: lone lead bytes, unmapped bytes, '?'.
  std::vector<std::string> junk_pieces = {"a", "?", "\x81", "\xff", "\x80", E("中")};
  engine_with_junk = RandomTexts(7, junk_pieces, 150);
  auto same = [](const auto& a, const auto& b) { return a == b; };
  ExpectTotalOrder(
      engine, [](const std::string& a, const std::string& b) { return CompareText(a, b, kSensitive); }, same);
  ExpectTotalOrder(
      engine_with_junk, [](const std::string& a, const std::string& b) { return CompareText(a, b, kSensitive); },
      same);
  ExpectTotalOrder(
      wide, [](const std::u16string& a, const std::u16string& b) { return CompareWideText(a, b, kSensitive); }, same);
  // Without case: equal exactly when the lower-case forms are the same.
  ExpectTotalOrder(
      engine, [](const std::string& a, const std::string& b) { return CompareText(a, b, kInsensitive); },
      [](const std::string& a, const std::string& b) { return LowerCase(a) == LowerCase(b); });
  ExpectTotalOrder(
      wide, [](const std::u16string& a, const std::u16string& b) { return CompareWideText(a, b, kInsensitive); },
      [](const std::u16string& a, const std::u16string& b) { return WideLowerCase(a) == WideLowerCase(b); });
}

// Sort keys order bytewise exactly as CompareText does, in every code page
// and both sensitivities: over random Han, Latin, full-width and mixed
// texts, malformed bytes, equal prefixes longer than an index keeps, and
// the golden order.
TEST(CollationTest, SortKeysOrderAsCompareText) {
  const std::string prefix = "交联聚乙烯绝缘护套电力电缆";  // 26 bytes in GBK
  const std::vector<std::string> pieces = {"a",  "A",  "b",  "B",  " ",  "-",  "1",  "中", "文", "阿", "ａ",
                                           "Ａ", "α",  "Α",  "é",  "É",  "缆", "线", "ß",  "ǅ",  "€",  "·"};
  for (CodePage code_page : {CodePage::Gbk, CodePage::Gb18030, CodePage::Utf8}) {
    test::ScopedCodePage scoped(code_page);
    std::vector<std::string> texts;
    for (const auto& utf8 : RandomTexts(99, pieces, 160)) {
      texts.push_back(E(utf8));
      texts.push_back(E(prefix + utf8));
    }
    for (const char* golden : kGoldenOrder) texts.push_back(E(golden));
    for (const auto& junk : RandomTexts(5, {"a", "?", "\x81", "\xff", "\x80", "\xa1", E("中"), "A"}, 120)) {
      texts.push_back(junk);
    }
    for (CaseSensitivity sensitivity : {kSensitive, kInsensitive}) {
      std::vector<std::string> keys;
      for (const auto& text : texts) {
        std::string key = "=";  // keys are appended: what is there already stays
        AppendTextSortKey(text, sensitivity, key);
        keys.push_back(key.substr(1));
      }
      for (size_t i = 0; i < texts.size(); ++i) {
        for (size_t j = 0; j < texts.size(); ++j) {
          ASSERT_EQ(Sign(keys[i].compare(keys[j])), Sign(CompareText(texts[i], texts[j], sensitivity)))
              << test::CodePageTestName(code_page) << ' ' << static_cast<int>(sensitivity) << ' '
              << test::Hex(texts[i]) << " vs " << test::Hex(texts[j]);
        }
      }
    }
  }
}

// The shortcut decides by single characters' primary weights: over every
// BMP character in the collator's own order, those weights never go down,
// so no two characters are ever put the other way round.
TEST(CollationTest, ShortcutPrimariesFollowTheCollatorOrder) {
  std::vector<std::u16string> units;
  for (char32_t c = 1; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    units.push_back(std::u16string(1, static_cast<char16_t>(c)));
  }
  std::sort(units.begin(), units.end(), [](const std::u16string& a, const std::u16string& b) {
    return CompareWideTextThroughCollator(a, b, kSensitive) < 0;
  });
  uint32_t highest = 0;
  size_t shortcuts = 0;
  std::u16string highest_unit;
  for (const std::u16string& unit : units) {
    const uint32_t primary = ShortcutPrimaryOf(unit[0]);
    if (primary == 0) continue;
    ++shortcuts;
    ASSERT_GE(primary, highest) << std::hex << static_cast<unsigned>(unit[0]) << " after "
                                << static_cast<unsigned>(highest_unit[0]);
    highest = primary;
    highest_unit = unit;
  }
  // Most characters take the shortcut: Han, Latin, digits, punctuation.
  EXPECT_GT(shortcuts, 30000u);
  for (char16_t unit : {u'中', u'电', u'a', u'B', u'1', u'-', u'ａ', u'α'}) {
    EXPECT_NE(ShortcutPrimaryOf(unit), 0u) << std::hex << static_cast<unsigned>(unit);
  }
  // Characters whose weights depend on their neighbours (a Thai vowel sign
  // written before its consonant), combining marks, characters that end in
  // one, and surrogates never do.
  for (char16_t unit : {u'\u0E40', u'\u0E44', u'\u0301', u'\u0308', u'ゞ', u'\u3099', u'\xD800', u'\xDC00'}) {
    EXPECT_EQ(ShortcutPrimaryOf(unit), 0u) << std::hex << static_cast<unsigned>(unit);
  }
}

// Every GBK character, as a whole text and between equal neighbours.
std::vector<std::string> GbkCharacters() {
  test::ScopedCodePage scoped(CodePage::Gbk);
  std::vector<std::string> characters;
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
      if (EngineToUtf16(pair) != u"?") characters.push_back(pair);
    }
  }
  return characters;
}

TEST(CollationTest, ShortcutAnswersAsTheCollatorOverGbkCharacters) {
  test::ScopedCodePage scoped(CodePage::Gbk);
  const std::vector<std::string> characters = GbkCharacters();
  ASSERT_GT(characters.size(), 21000u);
  std::mt19937 random(17);
  const std::string before = E("电缆a"), after_a = E("中"), after_b = "A";
  for (size_t i = 0; i < characters.size(); ++i) {
    for (int k = 0; k < 12; ++k) {
      const std::string& other = characters[random() % characters.size()];
      const std::string pairs[][2] = {
          {characters[i], other},
          {before + characters[i] + after_a, before + other + after_b},
          {before + characters[i], before + other + after_a},
      };
      for (const auto& pair : pairs) {
        for (CaseSensitivity sensitivity : {kSensitive, kInsensitive}) {
          ASSERT_EQ(Sign(CompareText(pair[0], pair[1], sensitivity)),
                    Sign(CompareTextThroughCollator(pair[0], pair[1], sensitivity)))
              << test::Hex(pair[0]) << " vs " << test::Hex(pair[1]) << ' ' << static_cast<int>(sensitivity);
        }
      }
    }
  }
}

// Random texts in every code page: kana with marks that lengthen or repeat
// the one before, accented and full-width Latin, digits, Han, punctuation,
// malformed bytes and equal long prefixes.
TEST(CollationTest, ShortcutAnswersAsTheCollatorOverRandomTexts) {
  const std::vector<std::string> pieces = {
      "a", "A", "b", "B", "e", "é", "É", "è", "ë", "c", "ç", "ß", "ǅ", "ａ", "Ａ", "ｂ", "０", "1", "2", "9", " ",
      "-", "_", ",", "、", "。", "·", "€", "中", "文", "阿", "缆", "线", "电", "α", "Α", "я", "Я", "カ", "ガ", "か",
      "ー", "ゝ", "ゞ", "ヽ", "ヾ", "ア", "あ", "ｶ", "ㄅ", "①", "Ⅻ", "ü", "ǖ", "\u0301", "\u0304", "\u0308", "s", "ſ", "k", "K", "ω", "Ω", "μ", "µ", "\x81",
      "\xff", "\x80", "?", "\xa1"};
  const std::string prefix = "交联聚乙烯绝缘护套电力电缆";
  for (CodePage code_page : {CodePage::Gbk, CodePage::Gb18030, CodePage::Utf8}) {
    test::ScopedCodePage scoped(code_page);
    const std::vector<std::string> engine_pieces = EnginePieces(pieces);
    std::vector<std::string> texts;
    for (const auto& text : RandomTexts(2026, engine_pieces, 260)) {
      texts.push_back(text);
      texts.push_back(E(prefix) + text);
    }
    for (size_t i = 0; i < texts.size(); ++i) {
      for (size_t j = 0; j < texts.size(); ++j) {
        for (CaseSensitivity sensitivity : {kSensitive, kInsensitive}) {
          ASSERT_EQ(Sign(CompareText(texts[i], texts[j], sensitivity)),
                    Sign(CompareTextThroughCollator(texts[i], texts[j], sensitivity)))
              << test::CodePageTestName(code_page) << ' ' << test::Hex(texts[i]) << " vs " << test::Hex(texts[j])
              << ' ' << static_cast<int>(sensitivity);
        }
      }
    }
    std::vector<std::u16string> wide;
    for (const auto& utf8 : RandomTexts(2027, pieces, 200)) wide.push_back(Utf8ToUtf16(utf8));
    for (const auto& a : wide) {
      for (const auto& b : wide) {
        for (CaseSensitivity sensitivity : {kSensitive, kInsensitive}) {
          ASSERT_EQ(Sign(CompareWideText(a, b, sensitivity)), Sign(CompareWideTextThroughCollator(a, b, sensitivity)));
        }
      }
    }
  }
}

// A search compares its own key first against many others, and the first
// key's characters are laid out once: the same bytes under another code
// page, three keys taking turns, keys longer than the layout keeps, and
// bytes the converter has to read all answer as the collator.
TEST(CollationTest, RepeatedFirstKeysAnswerAsTheCollator) {
  const std::string prefix = "交联聚乙烯绝缘护套电力电缆";
  std::string long_prefix;
  for (int i = 0; i < 6; ++i) long_prefix += prefix;  // over 128 bytes in GBK
  const std::vector<std::string> utf8_keys = {prefix + "一二三", prefix + "一二", prefix + "ａ", long_prefix + "一",
                                              long_prefix + "二", "电缆", "a中文", ""};
  const std::vector<std::string> raw_tails = {"\x81", "\x81\x30\x81\x30", "\xff\xff", "\x80", "?"};
  for (CodePage code_page : {CodePage::Gbk, CodePage::Gb18030, CodePage::Utf8, CodePage::Gbk}) {
    test::ScopedCodePage scoped(code_page);
    std::vector<std::string> keys;
    for (const std::string& utf8 : utf8_keys) {
      keys.push_back(E(utf8));
      for (const std::string& tail : raw_tails) keys.push_back(E(utf8) + tail);
    }
    std::vector<std::string> others = keys;
    for (const std::string& utf8 : utf8_keys) others.push_back(E(utf8 + "中"));
    for (size_t k = 0; k < keys.size(); ++k) {
      for (size_t step : {0, 1, 0, 2, 0, 1}) {
        const std::string& key = keys[(k + step * 6) % keys.size()];
        for (const std::string& other : others) {
          for (CaseSensitivity sensitivity : {kSensitive, kInsensitive}) {
            ASSERT_EQ(Sign(CompareText(key, other, sensitivity)),
                      Sign(CompareTextThroughCollator(key, other, sensitivity)))
                << test::CodePageTestName(code_page) << ' ' << test::Hex(key) << " vs " << test::Hex(other);
          }
        }
      }
    }
  }
}

// What CompareText reads of a key's value in place: up to its first 0
// byte, or the whole buffer.
std::string TextInBuffer(const std::string& buffer) { return buffer.substr(0, buffer.find('\0')); }

// A prepared text answers as CompareText against values read in place:
// buffers the text fills, ends early in (with other bytes after its end),
// or is cut short by, a cut through a double-byte character included;
// long equal prefixes, malformed bytes, and a code page changed after the
// text was prepared.
TEST(CollationTest, PreparedTextAnswersAsCompareText) {
  const std::vector<std::string> pieces = {"a", "A", "b", " ", "-", "1", "中", "文", "阿", "缆", "线", "一", "二",
                                           "ａ", "Ａ", "é", "É", "ß", "カ", "ー", "ゝ", "\u0301", "\x81", "\xff", "?"};
  const std::string prefix = "交联聚乙烯绝缘护套电力电缆";
  for (CodePage code_page : {CodePage::Gbk, CodePage::Gb18030, CodePage::Utf8}) {
    test::ScopedCodePage scoped(code_page);
    const std::vector<std::string> engine_pieces = EnginePieces(pieces);
    std::vector<std::string> texts;
    for (const auto& text : RandomTexts(2028, engine_pieces, 70)) {
      texts.push_back(text);
      texts.push_back(E(prefix) + text);
      texts.push_back((E(prefix) + text).substr(0, 21));
    }
    // Each text as a key holds it: exactly, ended by a 0 and junk, and cut
    // to the 20 bytes of a stored prefix.
    std::vector<std::string> buffers;
    for (const std::string& text : texts) {
      buffers.push_back(text);
      buffers.push_back(text + std::string(1, '\0') + "\xb5x");
      buffers.push_back((text + std::string(20, '\0')).substr(0, 20));
    }
    for (CaseSensitivity sensitivity : {kSensitive, kInsensitive}) {
      PreparedText prepared;
      for (const std::string& key : texts) {
        prepared.Prepare(key, sensitivity);
        for (const std::string& buffer : buffers) {
          ASSERT_EQ(prepared.CompareWith(buffer.data(), buffer.size()),
                    Sign(CompareText(key, TextInBuffer(buffer), sensitivity)))
              << test::CodePageTestName(code_page) << ' ' << test::Hex(key) << " vs " << test::Hex(buffer) << ' '
              << static_cast<int>(sensitivity);
        }
      }
    }
  }
  PreparedText prepared;
  const std::string key = E(prefix + "一");
  prepared.Prepare(key, kSensitive);
  for (CodePage code_page : {CodePage::Gb18030, CodePage::Utf8}) {
    test::ScopedCodePage scoped(code_page);
    for (const std::string& other : {E(prefix + "二"), key + "\x81", std::string("a")}) {
      EXPECT_EQ(prepared.CompareWith(other.data(), other.size()), Sign(CompareText(key, other, kSensitive)));
    }
  }
}

TEST(CollationTest, SharedCollatorAcrossThreads) {
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 300; ++i) {
        if (CompareText(E("报价" + std::to_string(i)), E("电缆"), kSensitive) >= 0) ++failures[t];
        if (CompareText(E("ABC"), E("abc"), kInsensitive) != 0) ++failures[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int failure_count : failures) EXPECT_EQ(failure_count, 0);
}

}  // namespace collation_test
}  // namespace platform
