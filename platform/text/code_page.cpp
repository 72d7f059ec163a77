// Conversions through ICU converters, one set per thread, with an ASCII
// fast path that never touches ICU, and decoding of well-formed engine text
// by table (double-byte code pages) or by hand (UTF-8) without a converter.
#include "platform/text/code_page.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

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

// Double-byte pairs of GBK and GB18030 decoded by table: one UTF-16 unit
// per pair, taken once from the converter itself, so that a comparison
// decodes its keys without a converter call. Zero marks a pair the table
// does not answer (unmapped, not a pair, or the start of a GB18030 four-byte
// sequence); a text holding one goes through the converter whole.
class PairTable {
 public:
  static constexpr unsigned kFirstLead = 0x81, kLastLead = 0xFE;
  static constexpr unsigned kFirstTrail = 0x40, kLastTrail = 0xFE;
  static constexpr unsigned kTrails = kLastTrail - kFirstTrail + 1;

  explicit PairTable(CodePage code_page) : units_((kLastLead - kFirstLead + 1) * kTrails, u'\0') {
    ConverterPtr converter = OpenConverter(code_page);
    if (!DecodeAllAtOnce(converter.get())) DecodeOneByOne(converter.get());
  }

  char16_t Unit(unsigned lead, unsigned trail) const {
    if (lead < kFirstLead || lead > kLastLead || trail < kFirstTrail || trail > kLastTrail) return u'\0';
    return units_[(lead - kFirstLead) * kTrails + (trail - kFirstTrail)];
  }

 private:
  // '?' is what the converter writes for an unmapped pair.
  void Keep(size_t at, const char16_t* units, size_t length) {
    if (length != 1 || units[0] == u'?' || U16_IS_SURROGATE(units[0])) return;
    units_[at] = units[0];
  }

  // Every pair in one converter call, each after a line feed: no pair's
  // bytes can swallow it (it is no trail byte in either code page), so
  // each pair decodes from a character boundary as if alone, and the line
  // feeds mark where its units end. One call instead of one per pair: the
  // table is built on a process's first text comparison.
  bool DecodeAllAtOnce(UConverter* converter) {
    std::string bytes;
    bytes.reserve(units_.size() * 3);
    for (unsigned lead = kFirstLead; lead <= kLastLead; ++lead) {
      for (unsigned trail = kFirstTrail; trail <= kLastTrail; ++trail) {
        bytes.push_back('\n');
        bytes.push_back(static_cast<char>(lead));
        bytes.push_back(static_cast<char>(trail));
      }
    }
    std::u16string units(bytes.size(), u'\0');
    UErrorCode error = U_ZERO_ERROR;
    ucnv_reset(converter);
    const int32_t length = ucnv_toUChars(converter, units.data(), static_cast<int32_t>(units.size()), bytes.data(),
                                         static_cast<int32_t>(bytes.size()), &error);
    if (U_FAILURE(error) || length < 0 || static_cast<size_t>(length) > units.size()) return false;
    units.resize(static_cast<size_t>(length));
    size_t pair = 0;
    size_t at = 0;
    while (at < units.size()) {
      if (units[at] != u'\n' || pair == units_.size()) return false;
      const size_t start = ++at;
      while (at < units.size() && units[at] != u'\n') ++at;
      Keep(pair++, units.data() + start, at - start);
    }
    return pair == units_.size();
  }

  void DecodeOneByOne(UConverter* converter) {
    std::fill(units_.begin(), units_.end(), u'\0');
    for (unsigned lead = kFirstLead; lead <= kLastLead; ++lead) {
      for (unsigned trail = kFirstTrail; trail <= kLastTrail; ++trail) {
        const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        UChar unit[4];
        UErrorCode error = U_ZERO_ERROR;
        ucnv_reset(converter);
        const int32_t length = ucnv_toUChars(converter, unit, 4, pair, 2, &error);
        if (U_FAILURE(error) || length < 0) continue;
        Keep((lead - kFirstLead) * kTrails + (trail - kFirstTrail), unit, static_cast<size_t>(length));
      }
    }
  }

  std::vector<char16_t> units_;
};

const PairTable& PairTableOf(CodePage code_page) {
  if (code_page == CodePage::Gb18030) {
    static const PairTable gb18030(CodePage::Gb18030);
    return gb18030;
  }
  static const PairTable gbk(CodePage::Gbk);
  return gbk;
}

// ASCII bytes and table pairs; false leaves the text to the converter.
bool DecodeDoubleByteDirectly(std::string_view text, CodePage code_page, char16_t* out, size_t& length) {
  const PairTable& table = PairTableOf(code_page);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  size_t written = 0;
  for (size_t i = 0; i < size;) {
    const unsigned byte = bytes[i];
    if (byte < 0x80) {
      out[written++] = static_cast<char16_t>(byte);
      ++i;
      continue;
    }
    if (i + 1 == size) return false;
    const char16_t unit = table.Unit(byte, bytes[i + 1]);
    if (unit == u'\0') return false;
    out[written++] = unit;
    i += 2;
  }
  length = written;
  return true;
}

// Well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF);
// false leaves the text to the converter, which substitutes.
bool DecodeUtf8Directly(std::string_view text, char16_t* out, size_t& length) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  size_t written = 0;
  for (size_t i = 0; i < size;) {
    UChar32 c = -1;
    U8_NEXT_OR_FFFD(bytes, i, size, c);
    if (c == 0xFFFD) {
      // A genuine U+FFFD is three bytes EF BF BD; anything else was malformed.
      if (i < 3 || bytes[i - 3] != 0xEF || bytes[i - 2] != 0xBF || bytes[i - 1] != 0xBD) return false;
    }
    if (c <= 0xFFFF) {
      out[written++] = static_cast<char16_t>(c);
    } else {
      out[written++] = static_cast<char16_t>(U16_LEAD(c));
      out[written++] = static_cast<char16_t>(U16_TRAIL(c));
    }
  }
  length = written;
  return true;
}

// Writes one BMP unit (never a surrogate) as UTF-8; the end of what it wrote.
char* PutUtf8(char16_t unit, char* out) {
  if (unit < 0x80) {
    *out++ = static_cast<char>(unit);
  } else if (unit < 0x800) {
    *out++ = static_cast<char>(0xC0 | (unit >> 6));
    *out++ = static_cast<char>(0x80 | (unit & 0x3F));
  } else {
    *out++ = static_cast<char>(0xE0 | (unit >> 12));
    *out++ = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (unit & 0x3F));
  }
  return out;
}

// Engine text straight to UTF-8 where the direct decoders above answer: a
// well-formed UTF-8 text is its own form, a double-byte text goes pair by
// pair through the table (its units are never surrogates). False leaves the
// text to the converter, as EngineToUtf16 would.
bool EngineToUtf8Directly(std::string_view text, std::string& out) {
  const CodePage code_page = EngineCodePage();
  if (code_page == CodePage::Utf8) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
      UChar32 c = -1;
      U8_NEXT_OR_FFFD(bytes, i, text.size(), c);
      if (c == 0xFFFD && (i < 3 || bytes[i - 3] != 0xEF || bytes[i - 2] != 0xBF || bytes[i - 1] != 0xBD)) {
        return false;
      }
    }
    out.assign(text);
    return true;
  }
  const PairTable& table = PairTableOf(code_page);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  // A pair of bytes gives at most three.
  out.resize(size + size / 2);
  char* const begin = out.data();
  char* end = begin;
  for (size_t i = 0; i < size;) {
    const unsigned byte = bytes[i];
    if (byte < 0x80) {
      *end++ = static_cast<char>(byte);
      ++i;
      continue;
    }
    if (i + 1 == size) return false;
    const char16_t unit = table.Unit(byte, bytes[i + 1]);
    if (unit == u'\0') return false;
    end = PutUtf8(unit, end);
    i += 2;
  }
  out.resize(static_cast<size_t>(end - begin));
  return true;
}

}  // namespace

char16_t DoubleBytePairUnit(CodePage code_page, unsigned char lead, unsigned char trail) {
  if (code_page == CodePage::Utf8) return u'\0';
  return PairTableOf(code_page).Unit(lead, trail);
}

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
  // Never more units than bytes, so a buffer of text.size() units is enough.
  if (capacity >= text.size()) {
    size_t length = 0;
    const CodePage code_page = EngineCodePage();
    const bool decoded = code_page == CodePage::Utf8 ? DecodeUtf8Directly(text, buffer, length)
                                                     : DecodeDoubleByteDirectly(text, code_page, buffer, length);
    if (decoded) return length;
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
  std::string out;
  if (EngineToUtf8Directly(text, out)) return out;
  return Utf16ToUtf8(EngineToUtf16(text));
}

std::string Utf8ToEngine(std::string_view text) {
  if (IsAscii(text)) return std::string(text);
  return Utf16ToEngine(Utf8ToUtf16(text));
}

}  // namespace platform
