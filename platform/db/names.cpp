/*
 * Folds names to upper case and compares them in that form; the comparison builds no folded
 * strings for identical or all-ASCII names.
 */
#include "platform/db/names.h"

#include "platform/text/case_mapping.h"
#include "platform/text/code_page.h"

namespace platform {

std::string FoldName(std::string_view utf8_name) {
  if (IsAscii(utf8_name)) return AsciiUpperCase(utf8_name);
  return Utf16ToUtf8(WideUpperCase(Utf8ToUtf16(utf8_name)));
}

bool SameName(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (IsAscii(a) && IsAscii(b)) {
    // Upper-casing ASCII swaps byte for byte, so names of different lengths cannot match.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      char x = a[i];
      char y = b[i];
      if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
      if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
      if (x != y) return false;
    }
    return true;
  }
  return FoldName(a) == FoldName(b);
}

}  // namespace platform
