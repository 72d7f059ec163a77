// The engine code page and conversions between it, UTF-16 and UTF-8.
//
// 8-bit text inside the engine is in one process-wide code page, GBK by
// default, chosen once at start-up (environment variable ROZ_CODEPAGE:
// "GBK", "GB18030" or "UTF-8"). Unmappable characters become '?'.
#pragma once

#include <string>
#include <string_view>

namespace platform {

enum class CodePage { Gbk, Gb18030, Utf8 };

// Fixes the engine code page; call before any engine use.
void SetEngineCodePage(CodePage code_page);
// The engine code page: the one set, else the one ROZ_CODEPAGE names, else GBK.
CodePage EngineCodePage();

std::u16string EngineToUtf16(std::string_view text);
std::string Utf16ToEngine(std::u16string_view text);
std::string EngineToUtf8(std::string_view text);
std::string Utf8ToEngine(std::string_view text);
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace platform
