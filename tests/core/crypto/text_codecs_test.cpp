/*
 * Tests the text codecs, which are looked up by a numeric format code in a registry of class
 * records. BytesToText and TextToBytes go through that registry, and TextToBytes also validates
 * its input; calling a codec's Decode directly shows how lenient or strict the decoder itself is.
 * The cases cover exact encodings, round trips, damaged or padded input, and the replacement of a
 * registered codec. Since the registry is shared by the whole process, the last test must restore
 * it.
 */
#include <gtest/gtest.h>

#include "engine/core/crypto/cipher_errors.h"
#include "engine/core/crypto/text_codecs.h"
#include "tests/core/crypto/cipher_test_support.h"

namespace roz {
namespace text_codecs_test {

using test::Hex;
using test::Pattern;

// Passing the explicit size lets zero bytes inside the data survive; a negative length would stop
// at the first one.
std::string Encode(int32_t format, const std::string& bytes) {
  return BytesToText(bytes.data(), static_cast<int32_t>(bytes.size()), format);
}
std::string Decode(int32_t format, const std::string& text) {
  return TextToBytes(text.data(), static_cast<int32_t>(text.size()), format);
}

struct CodecCase {
  int32_t format;
  std::string bytes;
  std::string text;
};

TEST(StringFormatTest, EachCodecBothWays) {
  // "Cat" is 43 61 74, which splits into the six-bit values 16, 54, 5 and 52. UU adds 32 to each,
  // giving "0V%T", after a length character for 3, '#'. XX writes the same values through its own
  // table.
  const CodecCase cases[] = {
      {1, "any\x01bytes", "any\x01bytes"},
      {16, "\x01\xAB\xFF", "01ABFF"},
      {1016, "\x01\xAB\xFF", "01abff"},
      {4196, "ABC", "QUJD"},
      {4196, "A", "QQ=="},
      {4196, "AB", "QUI="},
      {4196, "Man is", "TWFuIGlz"},
      {21845, "Cat", "#0V%T"},
      {22616, "Cat", "1Eq3o"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Encode(c.format, c.bytes), c.text) << c.format;
    EXPECT_EQ(Hex(Decode(c.format, c.text)), Hex(c.bytes)) << c.format;
  }
}

TEST(StringFormatTest, EveryCodecRoundTripsAllByteValues) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  for (int32_t format : {1, 16, 1016, 4196, 21845, 22616}) {
    // 1, 2 and 3 cover each remainder of a three-byte group, 44 to 46 surround a full UU line, 91
    // is two lines plus one byte, and 256 reaches every byte value.
    for (size_t length : {size_t{1}, size_t{2}, size_t{3}, size_t{44}, size_t{45}, size_t{46}, size_t{91}, size_t{256}}) {
      const std::string bytes = all.substr(0, length);
      EXPECT_EQ(Hex(Decode(format, Encode(format, bytes))), Hex(bytes)) << format << ' ' << length;
    }
  }
}

TEST(StringFormatTest, HexDecodingIsLenient) {
  // Separators are skipped and an odd last digit is dropped, so "123" gives 12. Digits before the
  // first x are discarded, as in "12x34", but a later x is not a new prefix: "x12x34" keeps all
  // four digits.
  const std::pair<std::string, std::string> cases[] = {
      {"0x1F", "1f"},          {"$1F", "1f"},         {"1F", "1f"},         {"1f", "1f"},
      {"X1f", "1f"},           {"12 34,56:78", "12345678"}, {"ab-CD", "abcd"}, {"123", "12"},
      {"12x34", "34"},         {"x12x34", "1234"},    {"(12)[34]", "1234"}, {"", ""},
      {"zz", ""},
  };
  for (int32_t format : {16, 1016}) {
    const TStringFormatClass* codec = FindStringFormat(format);
    for (const auto& [text, hex] : cases) {
      EXPECT_EQ(Hex(codec->Decode(text.data(), static_cast<int32_t>(text.size()))), hex) << format << ' ' << text;
    }
  }
}

TEST(StringFormatTest, Mime64DecodingIsLenient) {
  // Blanks, line breaks and foreign characters are skipped, and missing pads are tolerated: two
  // final digits give one byte, three give two.
  const std::pair<std::string, std::string> cases[] = {
      {"QUJD", "ABC"},      {"QQ", "A"},        {"QQ==", "A"},          {"Q Q\r\n", "A"},
      {"QQ=", "A"},         {"QUI", "AB"},      {"QUJDQQ", "ABCA"},     {"QU\nJD\nQQ==", "ABCA"},
      {"", ""},             {"!!!", ""},
      // Each pad takes one byte off the total, wherever it stands; extra
      // pads past a group still count a group of their own.
      {"QQ======", std::string("A\0\0", 3)},
  };
  for (const auto& [text, bytes] : cases) {
    EXPECT_EQ(Hex(TStringFormat_MIME64::Decode(text.data(), static_cast<int32_t>(text.size()))), Hex(bytes)) << text;
  }
}

// A text of pads alone drives the count below zero: the output never
// steps backwards and the result is empty.
TEST(StringFormatTest, Mime64PadsAloneGiveAnEmptyResult) {
  for (const std::string text : {"=", "==", "===", "====", "= = = =", "=\n=\n=\n="}) {
    EXPECT_EQ(TStringFormat_MIME64::Decode(text.data(), static_cast<int32_t>(text.size())), "") << text;
  }
  // Eight pads: 6 bytes counted, the first group takes 4 off, so 2 remain.
  EXPECT_EQ(Hex(TStringFormat_MIME64::Decode("========", 8)), "0000");
  // The complete group keeps its three bytes, and the four pads after it add nothing.
  EXPECT_EQ(Hex(TStringFormat_MIME64::Decode("QUJD====", 8)), Hex(std::string("ABC")));
}

TEST(StringFormatTest, NegativeLengthMeansZeroTerminated) {
  EXPECT_EQ(TStringFormat_MIME64::Decode("QUJD", -1), "ABC");
  EXPECT_EQ(TStringFormat_HEX::Encode("\x12\x34", -1), "1234");
  EXPECT_EQ(BytesToText("AB", -1, 16), "4142");
  // A null pointer gives an empty result even with a positive length.
  EXPECT_EQ(TStringFormat_UU::Decode(nullptr, 5), "");
}

TEST(StringFormatTest, UuLinesHoldFortyFiveBytes) {
  const std::string bytes = Pattern(46);
  for (int32_t format : {21845, 22616}) {
    const std::string text = Encode(format, bytes);
    // 45 bytes make a length character and 60 digits. The next line follows with no separator: its
    // length character stands at index 61, and its single byte still takes a full group of four
    // digits.
    ASSERT_EQ(text.size(), 1u + 60u + 1u + 4u) << format;
    const char* table = FindStringFormat(format)->CharTable();
    EXPECT_EQ(text[0], table[45]);
    EXPECT_EQ(text[61], table[1]);
    EXPECT_EQ(Hex(Decode(format, text)), Hex(bytes));
  }
  // 45 + 32 is 'M', and a zero value is written as a backquote instead of a space.
  EXPECT_EQ(Encode(21845, std::string(45, '\0')).substr(0, 2), "M`");
}

TEST(StringFormatTest, TruncatedUuTextIsInvalidInput) {
  for (int32_t format : {21845, 22616}) {
    const TStringFormatClass* codec = FindStringFormat(format);
    const std::string text = Encode(format, Pattern(50));
    const std::string message = format == 21845 ? "Input is not an valid UU Coding Format." : "Input is not an valid XX Coding Format.";
    // 50 bytes encode to 61 characters for the first line and 9 for the second. A cut at 61 is
    // absent because it would leave one complete, valid line. The last cut leaves 7 digits for 5
    // bytes, and (5 * 4 + 2) / 3 is 7.
    for (size_t cut : {size_t{1}, size_t{2}, size_t{30}, size_t{60}, size_t{62}, text.size() - 1}) {
      const std::string truncated = text.substr(0, cut);
      // The check counts (N * 4 + 2) / 3 digits, so a last line without its
      // final pad digit passes it; the decoder still stops at the end.
      if (cut != text.size() - 1) {
        EXPECT_FALSE(codec->IsValid(truncated.data(), static_cast<int32_t>(cut), true)) << cut;
      }
      try {
        codec->Decode(truncated.data(), static_cast<int32_t>(cut));
        ADD_FAILURE() << format << " cut " << cut;
      } catch (const EStringFormat& error) {
        EXPECT_EQ(std::string(error.what()), message);
      }
    }
  }
}

TEST(StringFormatTest, UuLengthCharacterAboveFortyFiveIsInvalid) {
  const std::string text = "N0000";  // 'N' is 46
  EXPECT_FALSE(TStringFormat_UU::IsValid(text.data(), 5, true));
  // 46 would be a valid digit value but exceeds the line limit; '~' lies outside the table
  // altogether.
  EXPECT_THROW(TStringFormat_UU::Decode(text.data(), 5), EStringFormat);
  EXPECT_THROW(TStringFormat_UU::Decode("~", 1), EStringFormat);
}

TEST(StringFormatTest, IsValidPerClass) {
  struct Case {
    int32_t format;
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {1, "\x01\xFF anything", true},
      {16, "0x1F, AB;cd", true},       {16, "12G4", false},     {1016, "ab CD", true},   {1016, "g", false},
      {4196, "QUJD\r\n=", true},      {4196, "QU#D", false},
      {21845, "#0V%T", true},         {21845, "#0V%", false},  {21845, "#0V%T\r\n", true}, {21845, "a", false},
      {22616, "1Eq3o", true},         {22616, "1Eq3", false},  {22616, "1Eq3#", false},
  };
  for (const auto& c : cases) {
    const TStringFormatClass* codec = FindStringFormat(c.format);
    EXPECT_EQ(codec->IsValid(c.text.data(), static_cast<int32_t>(c.text.size()), true), c.valid)
        << c.format << ' ' << c.text;
    // With the last argument false the check is switched off, so even the malformed texts pass.
    EXPECT_TRUE(codec->IsValid(c.text.data(), static_cast<int32_t>(c.text.size()), false));
  }
}

TEST(StringFormatTest, TextToBytesChecksValidity) {
  try {
    Decode(16, "12G4");
    FAIL() << "no error";
  } catch (const EStringFormat& error) {
    EXPECT_STREQ(error.what(), "Input is not an valid Hexadecimal Format.");
  }
  // The codec's own Decode would skip the '#'; the error comes from the validity check made first.
  EXPECT_THROW(Decode(4196, "QU#D"), EStringFormat);
}

TEST(StringFormatTest, FormatZeroAndUnknownFormats) {
  EXPECT_EQ(Encode(0, "abc"), "");
  EXPECT_EQ(Decode(0, "abc"), "");
  for (int32_t format : {2, 99, -2}) {
    try {
      Encode(format, "abc");
      FAIL() << "no error";
    } catch (const EStringFormat& error) {
      EXPECT_EQ(std::string(error.what()), "String Format \"" + std::to_string(format) + "\" not exists.");
    }
    EXPECT_THROW(Decode(format, "abc"), EStringFormat);
  }
  // -1 is the default format, MIME Base 64.
  EXPECT_EQ(Encode(-1, "ABC"), "QUJD");
  EXPECT_EQ(FindStringFormat(-1), FindStringFormat(4196));
}

TEST(StringFormatTest, RegistryOrderNamesAndReplacement) {
  const auto registered = RegisteredStringFormats();
  // The loop below indexes six entries, so this must stop the test if there are fewer.
  ASSERT_GE(registered.size(), 6u);
  const char* names[] = {"copy Input to Output", "Hexadecimal", "Hexadecimal lowercase", "MIME Base 64", "UU Coding",
                         "XX Coding"};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(registered[i]->DisplayName(), names[i]);

  // A class with a known code replaces the registered one in its place.
  static constexpr TStringFormatClass kOtherHex = {
      "TOtherHex", &TStringFormat_HEXL::Decode, &TStringFormat_HEXL::Encode, [] { return std::string("Other"); },
      [] { return int32_t{16}; }, &TStringFormat_HEXL::IsValid, &TStringFormat_HEXL::CharTable};
  // The registry keeps the pointer, so the replacement record is static. The null entry is passed
  // over, and the class is found by its code, 16, whatever its name.
  const TStringFormatClass* const others[] = {&kOtherHex, nullptr};
  RegisterStringFormats(others);
  EXPECT_EQ(RegisteredStringFormats()[1], &kOtherHex);
  EXPECT_EQ(Encode(16, "\xAB"), "ab");
  // Puts the original back from the list taken before the change, so other tests find code 16
  // writing capitals again.
  const TStringFormatClass* const original[] = {registered[1]};
  RegisterStringFormats(original);
  EXPECT_EQ(Encode(16, "\xAB"), "AB");
  // An unchanged count shows that both calls replaced an entry and appended none.
  EXPECT_EQ(RegisteredStringFormats().size(), registered.size());
}

}  // namespace text_codecs_test
}  // namespace roz
