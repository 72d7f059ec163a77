// Text codecs and their registry.
#include "engine/core/crypto/text_codecs.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "engine/core/crypto/cipher_errors.h"
#include "engine/core/crypto/cipher_helpers.h"
#include "engine/core/errors/exception.h"

namespace roz {
namespace {

// Hex tables: 16 digits, the prefix marks "X$", then what is skipped.
constexpr char kHexTable[] = "0123456789ABCDEFX$ abcdefhHx()[]{},;:-_/\\*+\"'\t\n\r";
// Encoding takes digits from the first 16 places, so this table gives lowercase output. Decoding
// folds case over the first 18 places and therefore reads the same digits with either table.
constexpr char kHexLowerTable[] = "0123456789abcdefX$ ABCDEFhHx()[]{},;:-_/\\*+\"'\t\n\r";
// 64 digits, the pad, then what is skipped.
constexpr char kMime64Table[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/= $()[]{},;:-_\\*\"'\t\n\r";
// The zero digit is the backquote. The space lies past the 64 digits, so it counts as a character
// to skip and not as a zero.
constexpr char kUUTable[] =
    "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_ \t\n\r";
constexpr char kXXTable[] = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz \"()[]'\t\n\r";

// Position carries the meaning in these tables, so an added or lost character could turn a digit
// into a skipped one. The minus one leaves out the terminating zero.
static_assert(sizeof(kHexTable) - 1 == 48 && sizeof(kHexLowerTable) - 1 == 48);
static_assert(sizeof(kMime64Table) - 1 == 85 && sizeof(kUUTable) - 1 == 68 && sizeof(kXXTable) - 1 == 74);

// A multiple of three, so just the last line can end in a partial group. It also has to stay below
// 64, because the count itself is written as one digit: 45 is "M" in the UU table and "h" in the
// XX table.
constexpr int32_t kUULineBytes = 45;

// The length to work on: a negative Len is the zero-terminated length,
// a nil Value is empty.
int32_t EffectiveLength(const void* value, int32_t len) {
  // Nil wins over any length given, so the loops in the callers do not run and the pointer is not
  // read.
  if (value == nullptr) return 0;
  if (len < 0) return static_cast<int32_t>(std::strlen(static_cast<const char*>(value)));
  return len;
}

int32_t TableLength(const char* table) { return static_cast<int32_t>(std::strlen(table)); }

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Every character somewhere in the whole table, case-sensitive.
bool AllInTable(const void* value, int32_t len, const char* table) {
  len = EffectiveLength(value, len);
  const auto* text = static_cast<const char*>(value);
  const int32_t table_length = TableLength(table);
  for (int32_t i = 0; i < len; ++i) {
    if (IndexOfChar(text[i], table, table_length) < 0) return false;
  }
  return true;
}

// Two characters per byte, high nibble first: the byte 0xAB becomes "AB" with the uppercase table
// and "ab" with the lowercase one.
std::string HexEncode(const void* value, int32_t len, const char* table) {
  len = EffectiveLength(value, len);
  const auto* bytes = static_cast<const uint8_t*>(value);
  std::string result(static_cast<size_t>(len) * 2, '\0');
  for (int32_t i = 0; i < len; ++i) {
    result[2 * i] = table[bytes[i] >> 4];
    result[2 * i + 1] = table[bytes[i] & 15];
  }
  return result;
}

// Digits of either case; the first prefix mark starts over, a lone final
// nibble is dropped.
std::string HexDecode(const char* value, int32_t len, const char* table) {
  len = EffectiveLength(value, len);
  std::string result;
  result.reserve(static_cast<size_t>(len / 2 + 1));
  bool prefix_seen = false;
  bool have_high = false;
  uint8_t high = 0;
  for (int32_t i = 0; i < len; ++i) {
    const char c = AsciiLower(value[i]);
    int32_t position = -1;
    // The search stops after the 16 digits and the two prefix marks. The rest of the table serves
    // the validity check, and its characters are passed over here.
    for (int32_t t = 0; t < 18; ++t) {
      if (AsciiLower(table[t]) == c) {
        position = t;
        break;
      }
    }
    if (position < 0) continue;
    // Clearing at the first mark drops the zero of a "0x" prefix: in "0x1F" the leading 0 is held
    // as a high nibble, the x discards it, and 1F gives the single byte 0x1F. Later marks are
    // ignored and keep what was decoded.
    if (position >= 16) {
      if (!prefix_seen) {
        prefix_seen = true;
        result.clear();
        have_high = false;
      }
      continue;
    }
    if (!have_high) {
      high = static_cast<uint8_t>(position);
      have_high = true;
    } else {
      result.push_back(static_cast<char>((high << 4) | position));
      have_high = false;
    }
  }
  return result;
}

// Each line is a count digit followed by groups of four, with no line break between lines. 50
// bytes give "M" and 60 digits, then "%" and 8 digits, 70 characters in all.
std::string UUEncode(const void* value, int32_t len, const char* table) {
  len = EffectiveLength(value, len);
  const auto* bytes = static_cast<const uint8_t*>(value);
  std::string result;
  result.reserve(static_cast<size_t>(len) * 4 / 3 + len / 45 + 10);
  for (int32_t line = 0; line < len; line += kUULineBytes) {
    const int32_t count = std::min(kUULineBytes, len - line);
    result.push_back(table[count]);
    for (int32_t i = 0; i < count; i += 3) {
      uint32_t group = 0;
      for (int32_t k = 0; k < 3; ++k) {
        // Missing bytes of the last group count as zero, so a group is always four digits long.
        // The count digit tells the decoder how many bytes are real.
        group = (group << 8) | (i + k < count ? bytes[line + i + k] : 0u);
      }
      for (int shift = 18; shift >= 0; shift -= 6) result.push_back(table[(group >> shift) & 63]);
    }
  }
  return result;
}

[[noreturn]] void RaiseInvalidInput(const std::string& display_name) {
  throw EStringFormat(FormatText(kInvalidStringFormatInput, {display_name}));
}

// Lines of a length character and groups of 4 digits. Reading stops at the
// end of the text; a line cut short is invalid input.
std::string UUDecode(const char* value, int32_t len, const char* table, const std::string& display_name) {
  len = EffectiveLength(value, len);
  std::string result;
  result.reserve(static_cast<size_t>(len));
  int32_t pos = 0;
  while (pos < len) {
    const int32_t count = IndexOfChar(value[pos++], table, 64);
    if (count < 0 || count > kUULineBytes) RaiseInvalidInput(display_name);
    int32_t produced = 0;
    // The count is in bytes, while input is taken in whole groups of four digits. For a count of 1
    // four digits are read, one byte is kept, and the zero fill is dropped by the produced < count
    // test below.
    while (produced < count) {
      uint32_t group = 0;
      int32_t digits = 0;
      while (digits < 4) {
        if (pos >= len) RaiseInvalidInput(display_name);
        const int32_t digit = IndexOfChar(value[pos++], table, 64);
        // Characters outside the 64 digits are passed over within a group without using up one of
        // its four places.
        if (digit < 0) continue;
        group = (group << 6) | static_cast<uint32_t>(digit);
        ++digits;
      }
      for (int shift = 16; shift >= 0 && produced < count; shift -= 8, ++produced) {
        result.push_back(static_cast<char>((group >> shift) & 0xFF));
      }
    }
  }
  return result;
}

// Whole table, and the characters add up to whole lines.
bool UUIsValid(const void* value, int32_t len, bool decoding, const char* table) {
  if (!decoding) return true;
  len = EffectiveLength(value, len);
  const auto* text = static_cast<const char*>(value);
  const int32_t table_length = TableLength(table);
  int32_t expected_digits = 0;
  for (int32_t i = 0; i < len; ++i) {
    const int32_t position = IndexOfChar(text[i], table, table_length);
    if (position < 0) return false;
    if (position >= 64) continue;
    if (expected_digits == 0) {
      if (position > kUULineBytes) return false;
      // The fewest digits that hold the bytes, rounded up: 1 byte needs 2, 2 need 3, 45 need 60.
      // The encoder fills a short group with zero digits, and those left over are then read as
      // lines of count 0, which expect nothing more.
      expected_digits = (position * 4 + 2) / 3;
    } else {
      --expected_digits;
    }
  }
  return expected_digits == 0;
}

// The descriptors are static, so the pointers stay valid for the whole run. Their order is the
// registry's initial order, and TheRegistry relies on there being six.
const TStringFormatClass* const* DefaultCodecs() {
  static constexpr TStringFormatClass kCopy = StringFormatClassOf<TStringFormat>();
  static constexpr TStringFormatClass kHex = StringFormatClassOf<TStringFormat_HEX>();
  static constexpr TStringFormatClass kHexL = StringFormatClassOf<TStringFormat_HEXL>();
  static constexpr TStringFormatClass kMime64 = StringFormatClassOf<TStringFormat_MIME64>();
  static constexpr TStringFormatClass kUU = StringFormatClassOf<TStringFormat_UU>();
  static constexpr TStringFormatClass kXX = StringFormatClassOf<TStringFormat_XX>();
  static const TStringFormatClass* const kAll[] = {&kCopy, &kHex, &kHexL, &kMime64, &kUU, &kXX};
  return kAll;
}

struct Registry {
  // Guards classes. It is not recursive, and FormatCode is called while it is held, so a codec's
  // FormatCode must not call back into the registry.
  std::mutex lock;
  std::vector<const TStringFormatClass*> classes;
};

// Filled with the six codecs on first use; freed at exit.
Registry& TheRegistry() {
  // Initialization of a local static runs once even with several threads, so the list is filled
  // before anyone gets the pointer and needs no lock here.
  static Registry* registry = [] {
    static Registry instance;
    const auto* const* codecs = DefaultCodecs();
    for (int i = 0; i < 6; ++i) instance.classes.push_back(codecs[i]);
    return &instance;
  }();
  return *registry;
}

const TStringFormatClass& CodecOrRaise(int32_t format) {
  const TStringFormatClass* codec = FindStringFormat(format);
  if (codec == nullptr) throw EStringFormat(FormatText(kStringFormatNotExists, {format}));
  return *codec;
}

}  // namespace

// --- copy ---

std::string TStringFormat::Decode(const char* value, int32_t len) {
  // The empty literal stands in for nil because a string must not be built from a null pointer.
  // With an explicit length, zero bytes inside the data are kept.
  return std::string(value == nullptr ? "" : value, static_cast<size_t>(EffectiveLength(value, len)));
}

std::string TStringFormat::Encode(const void* value, int32_t len) {
  return std::string(value == nullptr ? "" : static_cast<const char*>(value),
                     static_cast<size_t>(EffectiveLength(value, len)));
}

// --- hexadecimal ---

const char* TStringFormat_HEX::CharTable() { return kHexTable; }
std::string TStringFormat_HEX::Decode(const char* value, int32_t len) { return HexDecode(value, len, CharTable()); }
std::string TStringFormat_HEX::Encode(const void* value, int32_t len) { return HexEncode(value, len, CharTable()); }
bool TStringFormat_HEX::IsValid(const void* value, int32_t len, bool decoding) {
  return !decoding || AllInTable(value, len, CharTable());
}

const char* TStringFormat_HEXL::CharTable() { return kHexLowerTable; }
// Static methods do not dispatch: inherited versions would call the CharTable of TStringFormat_HEX
// and use the uppercase table. That is why these wrappers are repeated.
std::string TStringFormat_HEXL::Decode(const char* value, int32_t len) { return HexDecode(value, len, CharTable()); }
std::string TStringFormat_HEXL::Encode(const void* value, int32_t len) { return HexEncode(value, len, CharTable()); }
bool TStringFormat_HEXL::IsValid(const void* value, int32_t len, bool decoding) {
  return !decoding || AllInTable(value, len, CharTable());
}

// --- MIME Base 64 ---

const char* TStringFormat_MIME64::CharTable() { return kMime64Table; }

bool TStringFormat_MIME64::IsValid(const void* value, int32_t len, bool decoding) {
  return !decoding || AllInTable(value, len, CharTable());
}

std::string TStringFormat_MIME64::Encode(const void* value, int32_t len) {
  len = EffectiveLength(value, len);
  const auto* bytes = static_cast<const uint8_t*>(value);
  std::string result;
  result.reserve(static_cast<size_t>((len + 2) / 3) * 4);
  for (int32_t i = 0; i < len; i += 3) {
    const int32_t count = std::min<int32_t>(3, len - i);
    uint32_t group = 0;
    for (int32_t k = 0; k < 3; ++k) group = (group << 8) | (k < count ? bytes[i + k] : 0u);
    for (int32_t k = 0; k < 4; ++k) {
      // A group of count bytes needs count + 1 digits, and pads fill the rest. The single byte
      // 0x4D gives digits 19 and 16, then two pads: "TQ==".
      result.push_back(k <= count ? kMime64Table[(group >> (18 - 6 * k)) & 63] : '=');
    }
  }
  return result;
}

std::string TStringFormat_MIME64::Decode(const char* value, int32_t len) {
  len = EffectiveLength(value, len);
  // Digits and pads only, padded to whole groups.
  std::string kept;
  kept.reserve(static_cast<size_t>(len) + 3);
  for (int32_t i = 0; i < len; ++i) {
    if (IndexOfChar(value[i], kMime64Table, 65) >= 0) kept.push_back(value[i]);
  }
  while (kept.size() % 4 != 0) kept.push_back('=');

  const int32_t kept_length = static_cast<int32_t>(kept.size());
  std::string result(static_cast<size_t>(kept_length) * 3 / 4, '\0');
  // Starts as three bytes per group and loses one for each pad. For "TQ==" it goes from 3 to 1, so
  // one byte, 0x4D, is kept.
  int32_t count = kept_length * 3 / 4;
  int32_t out = 0;
  for (int32_t group_start = 0; group_start < kept_length && count > 0; group_start += 4) {
    uint32_t accumulator = 0;
    for (int32_t k = 0; k < 4; ++k) {
      const int32_t digit = IndexOfChar(kept[group_start + k], kMime64Table, 64);
      // Shifts for pads too, so the digits before them stay in their places within the 24 bits.
      accumulator <<= 6;
      if (digit >= 0) {
        accumulator += static_cast<uint32_t>(digit);
      } else {
        --count;
      }
    }
    // Three bytes are written even when fewer count. This stays in bounds because out grows by at
    // most 3 per group, and the surplus is overwritten or cut by the final resize.
    result[out] = static_cast<char>(accumulator >> 16);
    result[out + 1] = static_cast<char>(accumulator >> 8);
    result[out + 2] = static_cast<char>(accumulator);
    // A text of pads alone drives the count below zero: never step back.
    out += count > 3 ? 3 : std::max(count, 0);
    count -= 3;
  }
  result.resize(static_cast<size_t>(out));
  return result;
}

// --- UU and XX ---

const char* TStringFormat_UU::CharTable() { return kUUTable; }
std::string TStringFormat_UU::Encode(const void* value, int32_t len) { return UUEncode(value, len, CharTable()); }
// The display name goes along so that the decoder shared with XX names the right codec in its
// error.
std::string TStringFormat_UU::Decode(const char* value, int32_t len) {
  return UUDecode(value, len, CharTable(), DisplayName());
}
bool TStringFormat_UU::IsValid(const void* value, int32_t len, bool decoding) {
  return UUIsValid(value, len, decoding, CharTable());
}

const char* TStringFormat_XX::CharTable() { return kXXTable; }
std::string TStringFormat_XX::Encode(const void* value, int32_t len) { return UUEncode(value, len, CharTable()); }
std::string TStringFormat_XX::Decode(const char* value, int32_t len) {
  return UUDecode(value, len, CharTable(), DisplayName());
}
bool TStringFormat_XX::IsValid(const void* value, int32_t len, bool decoding) {
  return UUIsValid(value, len, decoding, CharTable());
}

// --- registry ---

void RegisterStringFormats(std::span<const TStringFormatClass* const> classes) {
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  for (const TStringFormatClass* codec : classes) {
    // Code -1 is skipped because FindStringFormat reads it as the default. The registry keeps the
    // pointer, so a descriptor passed in must outlive its use there.
    if (codec == nullptr || codec->FormatCode() == -1) continue;
    bool replaced = false;
    for (auto& registered : registry.classes) {
      if (registered->FormatCode() == codec->FormatCode()) {
        registered = codec;
        replaced = true;
        break;
      }
    }
    if (!replaced) registry.classes.push_back(codec);
  }
}

const TStringFormatClass* FindStringFormat(int32_t code) {
  if (code == -1) code = DefaultStringFormat;
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  for (const TStringFormatClass* codec : registry.classes) {
    if (codec->FormatCode() == code) return codec;
  }
  return nullptr;
}

std::vector<const TStringFormatClass*> RegisteredStringFormats() {
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  // Returns a copy made under the lock, so a caller can walk it while others register.
  return registry.classes;
}

std::string BytesToText(const void* value, int32_t len, int32_t format) {
  if (value == nullptr || format == 0) return {};
  len = EffectiveLength(value, len);
  // Empty input returns before the lookup, so an unknown format raises nothing here.
  if (len == 0) return {};
  const TStringFormatClass& codec = CodecOrRaise(format);
  if (!codec.IsValid(value, len, false)) {
    throw EStringFormat(FormatText(kStringFormatNotConvertible, {codec.DisplayName()}));
  }
  return codec.Encode(value, len);
}

std::string TextToBytes(const char* value, int32_t len, int32_t format) {
  if (value == nullptr || format == 0) return {};
  len = EffectiveLength(value, len);
  if (len == 0) return {};
  const TStringFormatClass& codec = CodecOrRaise(format);
  // The hexadecimal and Base 64 decoders drop unknown characters silently, so this check is what
  // rejects them: "1G" in hexadecimal raises here, while Decode alone would return an empty
  // result.
  if (!codec.IsValid(value, len, true)) RaiseInvalidInput(codec.DisplayName());
  return codec.Decode(value, len);
}

}  // namespace roz
