// Helpers shared by the text tests: switching the engine code page for one
// test, and hex forms of byte strings.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "platform/text/code_page.h"

namespace platform::test {

// Sets the engine code page for the life of the object, then puts the
// previous one back.
class ScopedCodePage {
 public:
  explicit ScopedCodePage(CodePage code_page) : previous_(EngineCodePage()) { SetEngineCodePage(code_page); }
  ~ScopedCodePage() { SetEngineCodePage(previous_); }
  ScopedCodePage(const ScopedCodePage&) = delete;
  ScopedCodePage& operator=(const ScopedCodePage&) = delete;

 private:
  CodePage previous_;
};

inline std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

inline std::string FromHex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

// Engine text of a UTF-8 literal in the current engine code page.
inline std::string E(std::string_view utf8) { return Utf8ToEngine(utf8); }

inline const char* CodePageTestName(CodePage code_page) {
  switch (code_page) {
    case CodePage::Gbk: return "Gbk";
    case CodePage::Gb18030: return "Gb18030";
    case CodePage::Utf8: return "Utf8";
  }
  return "Unknown";
}

}  // namespace platform::test

namespace platform {
// Lets GoogleTest print a code page parameter by name.
inline void PrintTo(CodePage code_page, std::ostream* out) { *out << test::CodePageTestName(code_page); }
}  // namespace platform
