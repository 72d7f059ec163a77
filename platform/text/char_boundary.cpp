// Character boundaries of engine text, without ICU.
#include "platform/text/char_boundary.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace platform {
namespace {

// 0x80 and 0xFF are not lead bytes and count as single characters.
bool IsLead(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }
bool IsDigit(unsigned char byte) { return byte >= '0' && byte <= '9'; }

// The caller has checked that pos holds a lead byte. A second byte that is not a digit is taken
// without a range check.
size_t Gb18030Length(std::string_view text, size_t pos) {
  auto at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  if (pos + 1 >= text.size()) return 1;
  if (!IsDigit(at(pos + 1))) return 2;
  // The four-byte form; a broken one leaves its digit to stand alone.
  if (pos + 3 < text.size() && IsLead(at(pos + 2)) && IsDigit(at(pos + 3))) return 4;
  // For 0x81 '0' 'A' the lead byte counts alone, and the next step starts at '0'.
  return 1;
}

size_t Utf8Length(std::string_view text, size_t pos) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data() + pos);
  // Four bytes are the longest UTF-8 form; the cap also keeps the length within int32_t and the
  // read inside the text.
  auto length = static_cast<int32_t>(std::min<size_t>(4, text.size() - pos));
  int32_t i = 0;
  UChar32 c;
  U8_NEXT(bytes, i, length, c);
  (void)c;
  return static_cast<size_t>(i);
}

}  // namespace

size_t CharLength(std::string_view text, size_t pos, CodePage code_page) {
  // Returning 1 past the end keeps a stepping loop moving.
  if (pos >= text.size()) return 1;
  auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) return 1;
  switch (code_page) {
    case CodePage::Gbk: return IsLead(byte) && pos + 1 < text.size() ? 2 : 1;
    case CodePage::Gb18030: return IsLead(byte) ? Gb18030Length(text, pos) : 1;
    case CodePage::Utf8: return Utf8Length(text, pos);
  }
  return 1;
}

size_t CharLength(std::string_view text, size_t pos) { return CharLength(text, pos, EngineCodePage()); }

// Scans from the start because lead and trail bytes overlap in the double-byte code pages, so a
// boundary cannot be told from the middle. Two GBK pairs cut at 3 bytes give 2.
size_t CutAtCharBoundary(std::string_view text, size_t max_bytes, CodePage code_page) {
  if (max_bytes >= text.size()) return text.size();
  size_t pos = 0;
  while (pos < max_bytes) {
    size_t length = CharLength(text, pos, code_page);
    if (pos + length > max_bytes) break;
    pos += length;
  }
  return pos;
}

size_t CutAtCharBoundary(std::string_view text, size_t max_bytes) {
  return CutAtCharBoundary(text, max_bytes, EngineCodePage());
}

// Malformed parts count as characters too; empty text gives 0.
size_t CharCount(std::string_view text) {
  CodePage code_page = EngineCodePage();
  size_t count = 0;
  for (size_t pos = 0; pos < text.size(); pos += CharLength(text, pos, code_page)) ++count;
  return count;
}

}  // namespace platform
