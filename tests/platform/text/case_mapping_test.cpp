// Case mapping of engine and wide text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/case_mapping.h"
#include "platform/text/code_page.h"
#include "tests/platform/text/text_test_support.h"

namespace platform {
namespace case_mapping_test {

using test::E;
using test::FromHex;
using test::Hex;
using test::ScopedCodePage;

struct CaseRow {
  const char* text;  // UTF-8; every character exists in all code pages
  const char* upper;
  const char* lower;
  const char* ascii_upper;
};

// 俥 攝 璦 燿 弍 are double-byte in GBK with a second byte in 'a'..'z'.
const CaseRow kCaseRows[] = {
    {"", "", "", ""},
    {"abc XYZ 123_", "ABC XYZ 123_", "abc xyz 123_", "ABC XYZ 123_"},
    {"俥攝璦燿弍", "俥攝璦燿弍", "俥攝璦燿弍", "俥攝璦燿弍"},
    {"a俥b攝c", "A俥B攝C", "a俥b攝c", "A俥B攝C"},
    {"ＡＢＣａｂｃ", "ＡＢＣＡＢＣ", "ａｂｃａｂｃ", "ＡＢＣａｂｃ"},
    {"αβγΑΒΓ", "ΑΒΓΑΒΓ", "αβγαβγ", "αβγΑΒΓ"},
    {"абвАБВ", "АБВАБВ", "абвабв", "абвАБВ"},
    {"中文Cable电缆", "中文CABLE电缆", "中文cable电缆", "中文CABLE电缆"},
};

TEST(CaseMappingTest, EngineTextPerCharacter) {
  for (const auto& row : kCaseRows) {
    std::string text = E(row.text);
    EXPECT_EQ(EngineToUtf8(UpperCase(text)), row.upper) << row.text;
    EXPECT_EQ(EngineToUtf8(LowerCase(text)), row.lower) << row.text;
    EXPECT_EQ(EngineToUtf8(AsciiUpperCase(text)), row.ascii_upper) << row.text;
    std::string in_place = text;
    UpperCaseInPlace(in_place.data(), in_place.size());
    EXPECT_EQ(in_place, UpperCase(text));
    LowerCaseInPlace(in_place.data(), in_place.size());
    EXPECT_EQ(in_place, E(row.lower));
  }
}

TEST(CaseMappingTest, WideTextPerCodePoint) {
  for (const auto& row : kCaseRows) {
    std::u16string text = Utf8ToUtf16(row.text);
    EXPECT_EQ(WideUpperCase(text), Utf8ToUtf16(row.upper)) << row.text;
    EXPECT_EQ(WideLowerCase(text), Utf8ToUtf16(row.lower)) << row.text;
  }
  // Simple mappings only: ß has no single upper-case letter; İ lowers to i;
  // code points outside the BMP map as a whole.
  EXPECT_EQ(WideUpperCase(u"straße ǆ āé"), u"STRAßE Ǆ ĀÉ");
  EXPECT_EQ(WideLowerCase(u"İ"), u"i");
  EXPECT_EQ(WideUpperCase(u"\U00010428"), u"\U00010400");
  EXPECT_EQ(WideLowerCase(u"\U00010400x"), u"\U00010428x");
  // A lone surrogate is left alone.
  std::u16string lone = std::u16string(u"a") + char16_t(0xD801) + u"b";
  EXPECT_EQ(WideUpperCase(lone), std::u16string(u"A") + char16_t(0xD801) + u"B");
  EXPECT_EQ(WideUpperCase(u""), u"");
}

class CaseMappingCodePageTest : public ::testing::TestWithParam<CodePage> {};

// ā has its upper-case form Ā in UTF-8 only: GBK lacks Ā, and GB18030
// holds it in four bytes where ā takes two, so the byte length would change.
TEST_P(CaseMappingCodePageTest, MappedFormMustFitTheCodePage) {
  ScopedCodePage code_page(GetParam());
  std::string text = E("āé");
  std::string upper = UpperCase(text);
  EXPECT_EQ(upper.size(), text.size());
  EXPECT_EQ(EngineToUtf8(upper), GetParam() == CodePage::Utf8 ? "ĀÉ" : "āé");
  const char* lower = GetParam() == CodePage::Gbk ? "??" : GetParam() == CodePage::Gb18030 ? "ĀÉ" : "āé";
  EXPECT_EQ(EngineToUtf8(LowerCase(E("ĀÉ"))), lower);
}

// Malformed bytes stay as they are and never swallow a following letter's
// case change beyond the code page's own step.
TEST_P(CaseMappingCodePageTest, MalformedBytes) {
  ScopedCodePage code_page(GetParam());
  std::string lead(1, E("中")[0]);
  // A lone lead byte at the end.
  EXPECT_EQ(Hex(UpperCase("a" + lead)), Hex("A" + lead));
  EXPECT_EQ(Hex(AsciiUpperCase("a" + lead)), Hex("A" + lead));
  // A lead byte followed by a letter: in GBK and GB18030 the pair is one
  // character.
  std::string pair = lead + "a";
  std::string expected = GetParam() == CodePage::Utf8 ? lead + "A" : pair;
  EXPECT_EQ(Hex(UpperCase(pair)), Hex(expected));
  EXPECT_EQ(Hex(AsciiUpperCase(pair)), Hex(expected));
  // Bytes no code page maps.
  std::string junk = FromHex("ff80fe");
  EXPECT_EQ(UpperCase(junk + "x").size(), 4u);
  EXPECT_EQ(UpperCase(junk + "x").back(), GetParam() == CodePage::Utf8 ? 'X' : 'x');
}

// Names compare as their upper-case forms do, also where a double-byte
// character's second byte looks like a letter, a lead byte stands alone
// or the first difference comes after a multi-byte character.
TEST_P(CaseMappingCodePageTest, SameUpperCaseAnswersAsTheUpperCaseFormsCompare) {
  ScopedCodePage code_page(GetParam());
  const std::string lead(1, E("中")[0]);
  std::vector<std::string> texts = {lead + "a", lead + "A", "a" + lead, "A" + lead, "ab", "aB", "abc", "ab_",
                                    FromHex("ff80fe") + "x", FromHex("ff80fe") + "X", E("āé"), E("ĀÉ")};
  for (const auto& row : kCaseRows) {
    for (const char* text : {row.text, row.upper, row.lower, row.ascii_upper}) texts.push_back(E(text));
  }
  for (const std::string& a : texts) {
    for (const std::string& b : texts) {
      EXPECT_EQ(SameUpperCase(a, b), UpperCase(a) == UpperCase(b)) << Hex(a) << " " << Hex(b);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllCodePages, CaseMappingCodePageTest,
                         ::testing::Values(CodePage::Gbk, CodePage::Gb18030, CodePage::Utf8),
                         [](const auto& info) { return test::CodePageTestName(info.param); });

}  // namespace case_mapping_test
}  // namespace platform
