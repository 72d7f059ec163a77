// Placeholder conversions (ASCII only) until the ICU converters land.
#include "platform/text/code_page.h"

namespace platform {
namespace {
CodePage g_code_page = CodePage::Gbk;
}

void SetEngineCodePage(CodePage code_page) { g_code_page = code_page; }
CodePage EngineCodePage() { return g_code_page; }

std::u16string EngineToUtf16(std::string_view text) { return std::u16string(text.begin(), text.end()); }
std::string Utf16ToEngine(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}
std::string EngineToUtf8(std::string_view text) { return std::string(text); }
std::string Utf8ToEngine(std::string_view text) { return std::string(text); }
std::u16string Utf8ToUtf16(std::string_view text) { return EngineToUtf16(text); }
std::string Utf16ToUtf8(std::u16string_view text) { return Utf16ToEngine(text); }

}  // namespace platform
