// Conversions between the engine code page, UTF-16 and UTF-8, and the
// character boundaries of engine text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/char_boundary.h"
#include "platform/text/code_page.h"
#include "platform/text/converter.h"
#include "tests/platform/text/text_test_support.h"

namespace platform {
namespace code_page_test {

using test::FromHex;
using test::Hex;
using test::ScopedCodePage;

TEST(CodePageTest, EngineCodePageFollowsEnvironment) {
  const char* name = std::getenv("ROZ_CODEPAGE");
  CodePage expected = name == nullptr ? CodePage::Gbk : *CodePageFromName(name);
  EXPECT_EQ(EngineCodePage(), expected);
}

TEST(CodePageTest, NamesAreRecognised) {
  EXPECT_EQ(CodePageFromName("gbk"), CodePage::Gbk);
  EXPECT_EQ(CodePageFromName("CP936"), CodePage::Gbk);
  EXPECT_EQ(CodePageFromName("GB18030"), CodePage::Gb18030);
  EXPECT_EQ(CodePageFromName("UTF-8"), CodePage::Utf8);
  EXPECT_EQ(CodePageFromName("utf8"), CodePage::Utf8);
  EXPECT_EQ(CodePageFromName("latin1"), std::nullopt);
  EXPECT_EQ(CodePageFromName(""), std::nullopt);
}

// Texts every code page can hold survive every round trip.
TEST(CodePageTest, RoundTripsInEngineCodePage) {
  const std::vector<std::string> texts = {
      "",       "plain ASCII 0123 ~!@#", "中文报价单", "电缆 YJV-0.6/1kV 3×95", "全角ＡＢＣａｂｃ",
      "αβγ ΑΒΓ", "€ 100",                 "丂乢",       std::string("nul\0inside", 10),
  };
  for (const auto& utf8 : texts) {
    std::string engine = Utf8ToEngine(utf8);
    EXPECT_EQ(EngineToUtf8(engine), utf8) << utf8;
    std::u16string wide = EngineToUtf16(engine);
    EXPECT_EQ(wide, Utf8ToUtf16(utf8)) << utf8;
    EXPECT_EQ(Utf16ToEngine(wide), engine) << utf8;
    EXPECT_EQ(Utf16ToUtf8(wide), utf8) << utf8;
  }
}

struct BytesCase {
  const char* utf8;
  const char* gbk;      // hex
  const char* gb18030;  // hex
  const char* utf8_hex;
};

class CodePageBytesTest : public ::testing::TestWithParam<CodePage> {
 protected:
  static const char* Expected(const BytesCase& c, CodePage code_page) {
    switch (code_page) {
      case CodePage::Gbk: return c.gbk;
      case CodePage::Gb18030: return c.gb18030;
      case CodePage::Utf8: return c.utf8_hex;
    }
    return "";
  }
};

// Encoding from UTF-8, including characters the code page lacks.
TEST_P(CodePageBytesTest, EncodesAndSubstitutes) {
  ScopedCodePage code_page(GetParam());
  const BytesCase cases[] = {
      {"abc", "616263", "616263", "616263"},
      {"中", "d6d0", "d6d0", "e4b8ad"},
      {"€", "80", "a2e3", "e282ac"},
      {"ä", "3f", "81308a31", "c3a4"},                      // not in GBK
      {"😀", "3f", "9439fc36", "f09f9880"},                 // outside the BMP
      {"a\xff" "b", "613f62", "613f62", "613f62"},         // malformed UTF-8 input
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Hex(Utf8ToEngine(c.utf8)), Expected(c, GetParam())) << c.utf8;
  }
  // A lone surrogate has no form in any code page.
  EXPECT_EQ(Utf16ToEngine(std::u16string(u"x") + char16_t(0xD800) + u"y"), "x?y");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(u"x") + char16_t(0xDC00)), "x?");
}

// Malformed engine bytes decode to '?' and never read past the end.
TEST_P(CodePageBytesTest, MalformedBytesDecodeToQuestionMark) {
  ScopedCodePage code_page(GetParam());
  std::string han = Utf8ToEngine("中");
  std::string lone_lead = std::string("a") + han[0];
  EXPECT_EQ(EngineToUtf8(lone_lead), "a?");
  std::string cut = Utf8ToEngine("文") + han.substr(0, han.size() - 1);
  EXPECT_EQ(EngineToUtf8(cut), "文?");
  EXPECT_EQ(EngineToUtf16(cut), u"文?");
}

// The converter's own answer, the reference for decoding by table.
std::u16string ByConverter(std::string_view text) {
  std::u16string out(text.size() + 1, u'\0');
  UErrorCode error = U_ZERO_ERROR;
  const int32_t length = ucnv_toUChars(ThreadConverter(EngineCodePage()), out.data(),
                                       static_cast<int32_t>(out.size()), text.data(),
                                       static_cast<int32_t>(text.size()), &error);
  EXPECT_FALSE(U_FAILURE(error)) << Hex(text);
  out.resize(static_cast<size_t>(length));
  return out;
}

// Decoding, to UTF-16 and to UTF-8, answers exactly as the converter does:
// every two-byte text, and texts mixing ASCII, characters, lone, cut and malformed bytes.
TEST_P(CodePageBytesTest, DecodingEqualsTheConverter) {
  ScopedCodePage code_page(GetParam());
  for (unsigned first = 0; first < 256; ++first) {
    for (unsigned second = 0; second < 256; ++second) {
      const char pair[2] = {static_cast<char>(first), static_cast<char>(second)};
      const std::string_view text(pair, 2);
      ASSERT_EQ(EngineToUtf16(text), ByConverter(text)) << Hex(text);
      ASSERT_EQ(EngineToUtf8(text), Utf16ToUtf8(ByConverter(text))) << Hex(text);
    }
  }
  const char* const hex_texts[] = {
      "61d6d062",         "d6d0d6",         "d6d0d6d0d6d0d6d0d6d0d6d0d6d0d6d0d6d0d6d0", "a3c1a3e2a3f1",
      "8130a235d6d0",     "8130a2",         "80d6d0",          "ffd6d0",   "d67f41",   "e4b8ade69687",
      "f09f9880e4b8ad",   "c0afe4b8ad",     "eda080e4b8ad",    "e4b8",     "efbfbd61", "f4908080",
      "d6d0e4b8ad8130a235",
  };
  for (const char* hex : hex_texts) {
    const std::string text = FromHex(hex);
    EXPECT_EQ(EngineToUtf16(text), ByConverter(text)) << hex;
    EXPECT_EQ(EngineToUtf8(text), Utf16ToUtf8(ByConverter(text))) << hex;
    // A caller's buffer of one unit per byte gets the same.
    std::u16string buffer(text.size(), u'\0');
    buffer.resize(EngineToUtf16(text, buffer.data(), buffer.size()));
    EXPECT_EQ(buffer, ByConverter(text)) << hex;
  }
}

// A pair's unit, where one is given, is the pair's decoding alone; where
// none is, the decoding is no single unit of a mapped character.
TEST_P(CodePageBytesTest, PairUnitIsThePairsDecoding) {
  ScopedCodePage code_page(GetParam());
  int32_t answered = 0;
  for (unsigned lead = 0; lead < 256; ++lead) {
    for (unsigned trail = 0; trail < 256; ++trail) {
      const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      const std::u16string decoded = ByConverter({pair, 2});
      const char16_t unit = DoubleBytePairUnit(GetParam(), static_cast<unsigned char>(lead),
                                               static_cast<unsigned char>(trail));
      if (GetParam() == CodePage::Utf8) {
        ASSERT_EQ(unit, u'\0');
      } else if (unit != u'\0') {
        ++answered;
        ASSERT_EQ(decoded, std::u16string(1, unit)) << Hex({pair, 2});
      } else {
        ASSERT_FALSE(lead >= 0x80 && decoded.size() == 1 && decoded[0] != u'?' && decoded[0] >= 0x80 &&
                     (decoded[0] < 0xD800 || decoded[0] > 0xDFFF))
            << Hex({pair, 2});
      }
    }
  }
  // Every GBK character is a pair, in either double-byte code page.
  EXPECT_TRUE(GetParam() == CodePage::Utf8 || answered > 20000) << answered;
}

// A control byte after any text, however cut or malformed, lengthens its
// decoding and ends it (an index marks truncated keys with one, and relies
// on the marked text never folding to the unmarked one).
TEST_P(CodePageBytesTest, ControlByteAfterAnyTextLengthensItsDecoding) {
  ScopedCodePage code_page(GetParam());
  std::vector<std::string> texts;
  for (unsigned first = 0; first < 256; ++first) {
    texts.emplace_back(1, static_cast<char>(first));
    for (unsigned second = 0; second < 256; ++second) {
      texts.push_back({static_cast<char>(first), static_cast<char>(second)});
    }
  }
  // Every cut four-byte GB18030 sequence.
  for (unsigned first = 0x81; first <= 0xFE; ++first) {
    for (unsigned second = 0x30; second <= 0x39; ++second) {
      for (unsigned third = 0; third < 256; ++third) {
        texts.push_back({static_cast<char>(first), static_cast<char>(second), static_cast<char>(third)});
      }
    }
  }
  for (const char* hex : {"e4b8", "f09f98", "61d6d0d6", "d6d0e4b8ad8130a2", "a3c1a3"}) texts.push_back(FromHex(hex));
  for (const std::string& text : texts) {
    const std::u16string plain = EngineToUtf16(text);
    const std::u16string marked = EngineToUtf16(text + "\x01");
    ASSERT_GT(marked.size(), plain.size()) << Hex(text);
    ASSERT_EQ(marked.back(), u'\x01') << Hex(text);
  }
}

TEST_P(CodePageBytesTest, CharLengthsAndCuts) {
  CodePage cp = GetParam();
  ScopedCodePage code_page(cp);
  std::string text = Utf8ToEngine("a中b文");
  size_t han = Utf8ToEngine("中").size();
  EXPECT_EQ(CharLength(text, 0), 1u);
  EXPECT_EQ(CharLength(text, 1), han);
  EXPECT_EQ(CharLength(text, 1 + han), 1u);
  EXPECT_EQ(CharCount(text), 4u);
  // Cutting inside a character drops the whole character.
  for (size_t max = 0; max <= text.size() + 1; ++max) {
    size_t cut = CutAtCharBoundary(text, max);
    size_t expected = max >= text.size() ? text.size() : max >= 2 + han ? 2 + han : max >= 1 + han ? 1 + han : max >= 1 ? 1 : 0;
    EXPECT_EQ(cut, expected) << "max " << max;
  }
  // A lone lead byte at the end counts one byte.
  std::string tail = std::string("x") + Utf8ToEngine("中")[0];
  EXPECT_EQ(CharLength(tail, 1), 1u);
  EXPECT_EQ(CharCount(tail), 2u);
}

INSTANTIATE_TEST_SUITE_P(AllCodePages, CodePageBytesTest,
                         ::testing::Values(CodePage::Gbk, CodePage::Gb18030, CodePage::Utf8),
                         [](const auto& info) { return test::CodePageTestName(info.param); });

TEST(CharBoundaryTest, ByteRulesOfEachCodePage) {
  struct Case {
    CodePage code_page;
    const char* hex;
    size_t pos;
    size_t length;
  };
  const Case cases[] = {
      // GBK: a lead byte takes the next byte, whatever it is.
      {CodePage::Gbk, "8161", 0, 2},
      {CodePage::Gbk, "8120", 0, 2},
      {CodePage::Gbk, "80", 0, 1},
      {CodePage::Gbk, "ff41", 0, 1},
      {CodePage::Gbk, "41fe", 1, 1},
      // GB18030: two- and four-byte forms; a broken four-byte form is one byte.
      {CodePage::Gb18030, "d6d0", 0, 2},
      {CodePage::Gb18030, "8130a235", 0, 4},
      {CodePage::Gb18030, "8130a2", 0, 1},
      {CodePage::Gb18030, "813041", 0, 1},
      {CodePage::Gb18030, "81", 0, 1},
      // UTF-8: sequence lengths; a bad sequence is its maximal bad part.
      {CodePage::Utf8, "c3a4", 0, 2},
      {CodePage::Utf8, "e4b8ad", 0, 3},
      {CodePage::Utf8, "f09f9880", 0, 4},
      {CodePage::Utf8, "e4b841", 0, 2},
      {CodePage::Utf8, "80", 0, 1},
      {CodePage::Utf8, "c0af", 0, 1},
      {CodePage::Utf8, "f09f98", 0, 3},
  };
  for (const auto& c : cases) {
    std::string text = FromHex(c.hex);
    EXPECT_EQ(CharLength(text, c.pos, c.code_page), c.length) << test::CodePageTestName(c.code_page) << ' ' << c.hex;
  }
}

TEST(CodePageTest, ConvertersArePerThread) {
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 500; ++i) {
        std::string utf8 = "报价" + std::to_string(t * 1000 + i) + "电缆";
        if (EngineToUtf8(Utf8ToEngine(utf8)) != utf8) ++failures[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int failure_count : failures) EXPECT_EQ(failure_count, 0);
}

}  // namespace code_page_test
}  // namespace platform
