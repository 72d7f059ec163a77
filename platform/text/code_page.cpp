// Conversions through ICU converters, one set per thread, with an ASCII
// fast path that never touches ICU.
#include "platform/text/code_page.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "platform/text/converter.h"

namespace platform {
namespace {

constexpr int kUnset = -1;
std::atomic<int> g_code_page{kUnset};

CodePage CodePageFromEnvironment() {
  const char* name = std::getenv("ROZ_CODEPAGE");
  if (name == nullptr || *name == '\0') return CodePage::Gbk;
  if (auto code_page = CodePageFromName(name)) return *code_page;
  throw std::invalid_argument(std::string("ROZ_CODEPAGE names an unknown code page: ") + name);
}

// Malformed input bytes become one '?' per bad sequence, as unmappable
// characters do on the way back.
void ToUnicodeQuestionMark(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                           UConverterCallbackReason reason, UErrorCode* error) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close, clone
  *error = U_ZERO_ERROR;
  static const UChar kQuestion = u'?';
  ucnv_cbToUWriteUChars(args, &kQuestion, 1, 0, error);
}

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

ConverterPtr OpenConverter(CodePage code_page) {
  UErrorCode error = U_ZERO_ERROR;
  ConverterPtr converter(ucnv_open(CodePageIcuName(code_page), &error));
  if (U_FAILURE(error)) throw std::runtime_error(std::string("cannot open converter ") + CodePageIcuName(code_page));
  ucnv_setSubstChars(converter.get(), "?", 1, &error);
  ucnv_setToUCallBack(converter.get(), ToUnicodeQuestionMark, nullptr, nullptr, nullptr, &error);
  if (U_FAILURE(error)) throw std::runtime_error("cannot set up converter");
  return converter;
}

int32_t IcuLength(size_t size) {
  if (size > static_cast<size_t>(INT32_MAX / 4)) throw std::length_error("text too long to convert");
  return static_cast<int32_t>(size);
}

void CheckIcu(UErrorCode error) {
  if (U_FAILURE(error)) throw std::runtime_error(std::string("text conversion failed: ") + u_errorName(error));
}

}  // namespace

void SetEngineCodePage(CodePage code_page) { g_code_page.store(static_cast<int>(code_page)); }

CodePage EngineCodePage() {
  int value = g_code_page.load(std::memory_order_relaxed);
  if (value != kUnset) return static_cast<CodePage>(value);
  static const CodePage from_environment = CodePageFromEnvironment();
  // A concurrent SetEngineCodePage wins over the environment.
  int expected = kUnset;
  g_code_page.compare_exchange_strong(expected, static_cast<int>(from_environment));
  return static_cast<CodePage>(g_code_page.load());
}

std::optional<CodePage> CodePageFromName(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (upper == "GBK" || upper == "CP936") return CodePage::Gbk;
  if (upper == "GB18030") return CodePage::Gb18030;
  if (upper == "UTF-8" || upper == "UTF8") return CodePage::Utf8;
  return std::nullopt;
}

const char* CodePageName(CodePage code_page) {
  switch (code_page) {
    case CodePage::Gbk: return "GBK";
    case CodePage::Gb18030: return "GB18030";
    case CodePage::Utf8: return "UTF-8";
  }
  return "GBK";
}

const char* CodePageIcuName(CodePage code_page) {
  switch (code_page) {
    case CodePage::Gbk: return "windows-936-2000";
    case CodePage::Gb18030: return "gb18030";
    case CodePage::Utf8: return "UTF-8";
  }
  return "windows-936-2000";
}

UConverter* ThreadConverter(CodePage code_page) {
  thread_local std::array<ConverterPtr, 3> converters;
  auto& slot = converters[static_cast<size_t>(code_page)];
  if (!slot) slot = OpenConverter(code_page);
  ucnv_reset(slot.get());
  return slot.get();
}

bool IsAscii(std::string_view text) {
  const char* p = text.data();
  size_t n = text.size();
  while (n >= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    if (word & 0x8080808080808080ULL) return false;
    p += 8;
    n -= 8;
  }
  for (; n > 0; --n, ++p) {
    if (static_cast<unsigned char>(*p) >= 0x80) return false;
  }
  return true;
}

size_t EngineToUtf16(std::string_view text, char16_t* buffer, size_t capacity) {
  if (IsAscii(text)) {
    if (text.size() <= capacity) std::copy(text.begin(), text.end(), buffer);
    return text.size();
  }
  UErrorCode error = U_ZERO_ERROR;
  int32_t length = ucnv_toUChars(ThreadConverter(EngineCodePage()), buffer,
                                 static_cast<int32_t>(std::min<size_t>(capacity, INT32_MAX)), text.data(),
                                 IcuLength(text.size()), &error);
  if (error == U_BUFFER_OVERFLOW_ERROR) return static_cast<size_t>(length);
  CheckIcu(error);
  return static_cast<size_t>(length);
}

std::u16string EngineToUtf16(std::string_view text) {
  std::u16string out(text.size(), u'\0');
  out.resize(EngineToUtf16(text, out.data(), out.size()));
  return out;
}

std::string Utf16ToEngine(std::u16string_view text) {
  bool ascii = std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; });
  if (ascii) return std::string(text.begin(), text.end());
  UConverter* converter = ThreadConverter(EngineCodePage());
  int32_t length = IcuLength(text.size());
  std::string out(UCNV_GET_MAX_BYTES_FOR_STRING(length, ucnv_getMaxCharSize(converter)), '\0');
  UErrorCode error = U_ZERO_ERROR;
  int32_t written = ucnv_fromUChars(converter, out.data(), static_cast<int32_t>(out.size()), text.data(), length, &error);
  CheckIcu(error);
  out.resize(static_cast<size_t>(written));
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  if (IsAscii(text)) return std::u16string(text.begin(), text.end());
  std::u16string out(text.size(), u'\0');
  int32_t length = 0;
  UErrorCode error = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(), IcuLength(text.size()),
                       u'?', nullptr, &error);
  if (error == U_STRING_NOT_TERMINATED_WARNING) error = U_ZERO_ERROR;
  CheckIcu(error);
  out.resize(static_cast<size_t>(length));
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  bool ascii = std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; });
  if (ascii) return std::string(text.begin(), text.end());
  int32_t length = IcuLength(text.size());
  std::string out(static_cast<size_t>(length) * 3, '\0');
  int32_t written = 0;
  UErrorCode error = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &written, text.data(), length, u'?', nullptr,
                     &error);
  if (error == U_STRING_NOT_TERMINATED_WARNING) error = U_ZERO_ERROR;
  CheckIcu(error);
  out.resize(static_cast<size_t>(written));
  return out;
}

std::string EngineToUtf8(std::string_view text) {
  if (IsAscii(text)) return std::string(text);
  return Utf16ToUtf8(EngineToUtf16(text));
}

std::string Utf8ToEngine(std::string_view text) {
  if (IsAscii(text)) return std::string(text);
  return Utf16ToEngine(Utf8ToUtf16(text));
}

}  // namespace platform
