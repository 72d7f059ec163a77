// Per-character case mapping: ASCII in place, UTF-8 by hand, the other
// code pages through this thread's ICU converter one character at a time.
#include "platform/text/case_mapping.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

#include "platform/text/char_boundary.h"
#include "platform/text/code_page.h"
#include "platform/text/converter.h"

namespace platform {
namespace {

using CaseMap = UChar32 (*)(UChar32);

// Independent of the C locale, and bytes from 0x80 up pass through unchanged.
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// One UTF-8 character of `length` bytes at `data`.
void MapUtf8Char(char* data, size_t length, CaseMap map) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(data);
  int32_t i = 0;
  UChar32 c;
  U8_NEXT(bytes, i, static_cast<int32_t>(length), c);
  // Malformed bytes, or a sequence that does not fill length exactly, stay as they are.
  if (c < 0 || static_cast<size_t>(i) != length) return;
  UChar32 mapped = map(c);
  if (mapped == c || static_cast<size_t>(U8_LENGTH(mapped)) != length) return;
  int32_t j = 0;
  U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(data), j, mapped);
}

// One multi-byte character in GBK or GB18030.
void MapConvertedChar(UConverter* converter, char* data, size_t length, CaseMap map) {
  UChar units[4];
  UErrorCode error = U_ZERO_ERROR;
  int32_t count = ucnv_toUChars(converter, units, 4, data, static_cast<int32_t>(length), &error);
  if (U_FAILURE(error) || count <= 0) return;
  int32_t i = 0;
  UChar32 c;
  U16_NEXT(units, i, count, c);
  // The thread's converter substitutes '?' for bad input. A real '?' is a single byte and never
  // reaches this function, so the test cannot mistake one.
  if (i != count || c == u'?') return;  // malformed or unassigned bytes
  UChar32 mapped = map(c);
  if (mapped == c) return;
  UChar mapped_units[2];
  int32_t mapped_count = 0;
  U16_APPEND_UNSAFE(mapped_units, mapped_count, mapped);
  char encoded[8];
  error = U_ZERO_ERROR;
  int32_t bytes = ucnv_fromUChars(converter, encoded, sizeof encoded, mapped_units, mapped_count, &error);
  // In GB18030 à takes two bytes and À four, so à stays. In GBK À is missing and comes back as the
  // one-byte '?', which fails the same test because length is above 1 here.
  if (U_FAILURE(error) || static_cast<size_t>(bytes) != length) return;  // not in the code page as such
  std::memcpy(data, encoded, length);
}

// Walks from character to character instead of testing each byte, because the second byte of a
// double-byte character can look like a letter: in 0x81 0x61 the 0x61 is not an 'a'. The code page
// is read once, so a change by another thread cannot switch the rules in mid-text.
void MapInPlace(char* data, size_t size, CaseMap map, char (*ascii)(char)) {
  CodePage code_page = EngineCodePage();
  // The view shares the buffer being rewritten. That works because each mapping keeps its byte
  // length and pos only moves forward.
  std::string_view text(data, size);
  UConverter* converter = nullptr;
  for (size_t pos = 0; pos < size;) {
    if (static_cast<unsigned char>(data[pos]) < 0x80) {
      data[pos] = ascii(data[pos]);
      ++pos;
      continue;
    }
    size_t length = CharLength(text, pos, code_page);
    if (code_page == CodePage::Utf8) {
      MapUtf8Char(data + pos, length, map);
    } else if (length > 1) {
      // Fetched at the first multi-byte character, so ASCII text never opens a converter. A lone
      // high byte has length 1 and is left alone.
      if (converter == nullptr) converter = ThreadConverter(code_page);
      MapConvertedChar(converter, data + pos, length, map);
    }
    pos += length;
  }
}

void MapWideInPlace(char16_t* data, size_t size, CaseMap map) {
  for (size_t i = 0; i < size;) {
    size_t start = i;
    UChar32 c;
    U16_NEXT(data, i, size, c);
    UChar32 mapped = map(c);
    // i already points past the character, so skipping the write is enough. An unpaired surrogate
    // maps to itself and ends here too.
    if (mapped == c || static_cast<size_t>(U16_LENGTH(mapped)) != i - start) continue;
    size_t j = start;
    U16_APPEND_UNSAFE(data, j, mapped);
  }
}

}  // namespace

// The simple mapping has no single capital for ß, so UTF-8 "straße" becomes "STRAßE" with its
// length unchanged.
void UpperCaseInPlace(char* data, size_t size) { MapInPlace(data, size, u_toupper, AsciiUpper); }
void LowerCaseInPlace(char* data, size_t size) { MapInPlace(data, size, u_tolower, AsciiLower); }

std::string UpperCase(std::string_view text) {
  std::string out(text);
  UpperCaseInPlace(out.data(), out.size());
  return out;
}

std::string LowerCase(std::string_view text) {
  std::string out(text);
  LowerCaseInPlace(out.data(), out.size());
  return out;
}

void WideUpperCaseInPlace(char16_t* data, size_t size) { MapWideInPlace(data, size, u_toupper); }
void WideLowerCaseInPlace(char16_t* data, size_t size) { MapWideInPlace(data, size, u_tolower); }

std::u16string WideUpperCase(std::u16string_view text) {
  std::u16string out(text);
  WideUpperCaseInPlace(out.data(), out.size());
  return out;
}

std::u16string WideLowerCase(std::u16string_view text) {
  std::u16string out(text);
  WideLowerCaseInPlace(out.data(), out.size());
  return out;
}

bool SameUpperCase(std::string_view a, std::string_view b) {
  // Case mapping keeps the byte length, so texts of different sizes cannot match.
  if (a.size() != b.size()) return false;
  // Up to the first byte of a multi-byte character each byte is a character
  // of its own, which UpperCase maps as AsciiUpper does.
  for (size_t i = 0; i < a.size(); ++i) {
    const char x = a[i];
    const char y = b[i];
    if (static_cast<unsigned char>(x) >= 0x80 || static_cast<unsigned char>(y) >= 0x80) {
      // The bytes before i are ASCII in both texts and have matched, so i is a character boundary
      // in both and only the tails need copies.
      return UpperCase(a.substr(i)) == UpperCase(b.substr(i));
    }
    if (x != y && AsciiUpper(x) != AsciiUpper(y)) return false;
  }
  return true;
}

// Letters outside ASCII keep their case: "abcé" becomes "ABCé".
void AsciiUpperCaseInPlace(char* data, size_t size) {
  CodePage code_page = EngineCodePage();
  std::string_view text(data, size);
  for (size_t pos = 0; pos < size;) {
    if (static_cast<unsigned char>(data[pos]) < 0x80) {
      data[pos] = AsciiUpper(data[pos]);
      ++pos;
    } else {
      pos += CharLength(text, pos, code_page);
    }
  }
}

std::string AsciiUpperCase(std::string_view text) {
  std::string out(text);
  AsciiUpperCaseInPlace(out.data(), out.size());
  return out;
}

}  // namespace platform
