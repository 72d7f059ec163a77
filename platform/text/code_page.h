// The engine code page and conversions between it, UTF-16 and UTF-8.
//
// 8-bit text inside the engine is in one process-wide code page, GBK by
// default, chosen once at start-up (environment variable ROZ_CODEPAGE:
// "GBK", "GB18030" or "UTF-8"). Unmappable characters and malformed byte
// sequences become '?', in either direction. Pure ASCII never reaches ICU.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class CodePage { Gbk, Gb18030, Utf8 };

// Fixes the engine code page; call before any engine use (tests may switch).
void SetEngineCodePage(CodePage code_page);
// The engine code page: the one set, else the one ROZ_CODEPAGE names, else GBK.
CodePage EngineCodePage();
// "GBK", "GB18030", "UTF-8" (also "CP936", "UTF8"; any case); nullopt otherwise.
std::optional<CodePage> CodePageFromName(std::string_view name);
const char* CodePageName(CodePage code_page);

std::u16string EngineToUtf16(std::string_view text);
std::string Utf16ToEngine(std::u16string_view text);
std::string EngineToUtf8(std::string_view text);
std::string Utf8ToEngine(std::string_view text);
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Decodes engine text into a caller's buffer. Returns the UTF-16 length;
// when that exceeds the capacity nothing useful is written. The length is
// never more than text.size(), so a buffer of text.size() units always fits.
size_t EngineToUtf16(std::string_view text, char16_t* buffer, size_t capacity);

// The one UTF-16 unit a double-byte pair of GBK or GB18030 decodes to, as
// EngineToUtf16 decodes the pair alone under that code page; 0 where that
// is not one unit of a mapped character (and for UTF-8).
char16_t DoubleBytePairUnit(CodePage code_page, unsigned char lead, unsigned char trail);

// True when every byte is below 0x80 (the same text in every code page).
bool IsAscii(std::string_view text);

}  // namespace platform
