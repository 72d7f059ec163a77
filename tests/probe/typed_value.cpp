// Reading and printing the probe's typed values.
#include "tests/probe/typed_value.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/core/values/date_encoding.h"
#include "engine/core/values/little_endian.h"
#include "platform/text/code_page.h"
#include "platform/text/date_time.h"
#include "tests/probe/probe.h"

namespace probe {
namespace {

using roz::TABSBaseType;
using Bytes = std::vector<uint8_t>;
using namespace roz;  // NOLINT: the bt* codes

// Converts between the probe's TYPE:text notation and engine variants. On input the type name is
// resolved first, then the text becomes the raw little-endian or text bytes of that base type, and
// the variant copies them. On output the variant's base type picks a formatter, and the requested
// form decides on escaping, milliseconds and the binary prefix. Dates and times outside the
// printable range travel as # and a number in both directions. Malformed input raises UsageError
// from whichever helper meets it.
constexpr int32_t kLastDay = 3652059;  // 9999-12-31

template <typename T>
Bytes RawOf(T value) {
  Bytes bytes(sizeof(T));
  roz::StoreLE(bytes.data(), value);
  return bytes;
}

// The whole text must be one number that fits T. Empty text, a leading blank or plus sign,
// trailing characters ("12x") and overflow (128 for int8_t) all raise UsageError.
template <typename T>
T ParseNumber(std::string_view text) {
  T value{};
  const char* end = text.data() + text.size();
  auto [ptr, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || ptr != end) throw UsageError();
  return value;
}

template <typename T>
Bytes IntegerBytes(std::string_view text) {
  return RawOf(ParseNumber<T>(text));
}

// The # form takes any 32-bit day number without a range check, which lets out-of-range dates be
// entered. Otherwise the width is fixed, so month and day need their leading zeros. DateText
// subtracts the same delta that is added here.
int32_t ParseDate(std::string_view text) {
  if (!text.empty() && text[0] == '#') return ParseNumber<int32_t>(text.substr(1));
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') throw UsageError();
  platform::TDateTime value = 0;
  if (!platform::TryEncodeDate(ParseNumber<int>(text.substr(0, 4)), ParseNumber<int>(text.substr(5, 2)),
                               ParseNumber<int>(text.substr(8, 2)), value)) {
    throw UsageError();
  }
  return static_cast<int32_t>(value) + roz::kDateDelta;
}

int32_t ParseTime(std::string_view text) {
  if (!text.empty() && text[0] == '#') return ParseNumber<int32_t>(text.substr(1));
  // The length is settled first, because the separators are then read by position.
  if (text.size() != 8 && !(text.size() == 12 && text[8] == '.')) throw UsageError();
  if (text[2] != ':' || text[5] != ':') throw UsageError();
  int hours = ParseNumber<int>(text.substr(0, 2));
  int minutes = ParseNumber<int>(text.substr(3, 2));
  int seconds = ParseNumber<int>(text.substr(6, 2));
  int ms = text.size() == 12 ? ParseNumber<int>(text.substr(9, 3)) : 0;
  if (hours > 23 || minutes > 59 || seconds > 59) throw UsageError();
  // 01:02:03.004 gives 3723 seconds, hence 3723004.
  return ((hours * 60 + minutes) * 60 + seconds) * 1000 + ms;
}

Bytes Hex(std::string_view text) {
  if (text.size() % 2 != 0) throw UsageError();
  Bytes bytes;
  for (size_t i = 0; i < text.size(); i += 2) {
    uint8_t byte = 0;
    auto [ptr, error] = std::from_chars(text.data() + i, text.data() + i + 2, byte, 16);
    // The end pointer matters: for "1g" the parser succeeds with 1 and stops after one character.
    if (error != std::errc() || ptr != text.data() + i + 2) throw UsageError();
    bytes.push_back(byte);
  }
  return bytes;
}

// Sizes are in bytes, two for each UTF-16 unit. The vector starts zero-filled, so the terminator
// is already in place after the copy.
Bytes WideBytes(const std::u16string& text, bool terminated) {
  Bytes bytes(text.size() * 2 + (terminated ? 2 : 0), 0);
  std::memcpy(bytes.data(), text.data(), text.size() * 2);
  return bytes;
}

Bytes ValueBytes(TABSBaseType type, std::string_view text) {
  switch (type) {
    case btChar:
    case btString:
    case btMemo: {
      std::string engine = platform::Utf8ToEngine(text);
      Bytes bytes(engine.begin(), engine.end());
      // The terminator keeps an empty CHAR or STRING at one byte, so ParseTypedValue does not turn
      // it into a null; an empty MEMO yields no bytes and does become one.
      if (type != btMemo) bytes.push_back(0);
      return bytes;
    }
    case btWideChar:
    case btWideString:
    case btWideMemo: return WideBytes(platform::Utf8ToUtf16(text), type != btWideMemo);
    case btShortInt: return IntegerBytes<int8_t>(text);
    case btSmallInt: return IntegerBytes<int16_t>(text);
    case btInteger: return IntegerBytes<int32_t>(text);
    case btLargeInt: return IntegerBytes<int64_t>(text);
    case btByte: return IntegerBytes<uint8_t>(text);
    case btWord: return IntegerBytes<uint16_t>(text);
    case btCardinal: return IntegerBytes<uint32_t>(text);
    case btSingle: return RawOf(ParseNumber<float>(text));
    case btFloat:
    case btCurrency: return RawOf(ParseNumber<double>(text));
    case btExtended: {
      // RawOf would take sizeof(long double), which varies by platform, so the buffer gets the
      // engine's own size instead.
      Bytes bytes(roz::kExtendedSize);
      roz::StoreExtended(bytes.data(), ParseNumber<long double>(text));
      return bytes;
    }
    case btDate: return RawOf(ParseDate(text));
    case btTime: return RawOf(ParseTime(text));
    case btDateTime: {
      // Without a blank, substr takes the whole text as the date and the time is 0, midnight. The
      // result is the date's four bytes followed by the time's four.
      size_t blank = text.find(' ');
      Bytes bytes = RawOf(ParseDate(text.substr(0, blank)));
      Bytes time = RawOf(blank == std::string_view::npos ? 0 : ParseTime(text.substr(blank + 1)));
      bytes.insert(bytes.end(), time.begin(), time.end());
      return bytes;
    }
    case btLogical:
      // True is stored as -1, all 16 bits set. Another number is stored unchanged, though printing
      // reduces it to true or false.
      if (text == "true") return RawOf<int16_t>(-1);
      if (text == "false") return RawOf<int16_t>(0);
      return IntegerBytes<int16_t>(text);
    case btBlob:
    case btBytes:
    case btVarBytes: return Hex(text);
    default: throw UsageError();
  }
}

// T must stay the value's own type: the float 0.1 prints as 0.1, but widened to double it would
// show the float's rounding error as extra digits. to_chars writes no terminator, so the string is
// built from the end pointer.
template <typename T>
std::string Shortest(T value) {
  char buffer[64];
  auto [ptr, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, ptr);
}

// Day 1 is 0001-01-01. Days 0 and 3652060 fall just outside and print as #0 and #3652060, which
// ParseDate accepts.
std::string DateText(int32_t day) {
  if (day < 1 || day > kLastDay) return "#" + std::to_string(day);
  platform::DateParts parts = platform::DecodeDate(static_cast<double>(day - roz::kDateDelta));
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", parts.year, parts.month, parts.day);
  return buffer;
}

// 3723004 splits into 1 hour, 62 % 60 = 2 minutes, 3 seconds and 4 ms; the Sql form drops the
// milliseconds. 86400000 is already out of range and prints with #.
std::string TimeText(int32_t ms, ValueForm form) {
  if (ms < 0 || ms >= roz::kMSecsPerDay) return "#" + std::to_string(ms);
  char buffer[16];
  if (form == ValueForm::Sql) {
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60);
  } else {
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                  ms % 1000);
  }
  return buffer;
}

}  // namespace

// Only the Sql form tests for null here; a caller asking for Typed must deal with null first, as
// FormatTypedValue does.
std::string ValueText(const roz::TABSVariant& value, ValueForm form) {
  if (form == ValueForm::Sql && value.IsNull()) return "NULL";
  // SQL rows keep one row on one line and mark binary values.
  const auto text = [form](std::string utf8) { return form == ValueForm::Sql ? EscapedText(utf8) : utf8; };
  const auto* data = static_cast<const uint8_t*>(value.Data());
  int32_t size = value.DataSize();
  switch (value.BaseType()) {
    case btChar:
    case btString: return text(EngineText(value.GetAsString()));
    // A memo carries no terminator, so its length comes from the data size.
    case btMemo: return text(EngineText(std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(size))));
    case btWideChar:
    case btWideString: return text(platform::Utf16ToUtf8(value.GetAsWideString()));
    case btWideMemo: {
      std::u16string wide(static_cast<size_t>(size) / 2, u'\0');
      // Copying, rather than casting the pointer, makes no demand on the alignment of the
      // variant's data.
      std::memcpy(wide.data(), data, wide.size() * 2);
      return text(platform::Utf16ToUtf8(wide));
    }
    case btShortInt: return std::to_string(value.GetAsInt8());
    case btSmallInt: return std::to_string(value.GetAsInt16());
    case btInteger: return std::to_string(value.GetAsInt32());
    case btLargeInt: return std::to_string(value.GetAsInt64());
    case btByte: return std::to_string(value.GetAsUInt8());
    case btWord: return std::to_string(value.GetAsUInt16());
    case btCardinal: return std::to_string(value.GetAsUInt32());
    case btSingle: return Shortest(value.GetAsSingle());
    case btFloat: return Shortest(value.GetAsDouble());
    case btCurrency: return Shortest(value.GetAsCurrency());
    case btExtended: return Shortest(value.GetAsExtended());
    case btDate: return DateText(value.GetAsDateValue());
    case btTime: return TimeText(value.GetAsTimeValue(), form);
    case btDateTime: {
      roz::TABSTimeStamp stamp = value.GetAsTimeStampValue();
      return DateText(stamp.Date) + ' ' + TimeText(stamp.Time, form);
    }
    case btLogical: return value.GetAsBoolean() != 0 ? "true" : "false";
    default: return (form == ValueForm::Sql ? "BLOB:" : "") + ToHex(data, static_cast<size_t>(size));
  }
}

TABSBaseType ParseTypeName(const std::string& name) {
  TABSBaseType type = roz::AdvancedTypeToBaseType(roz::SQLTypeNameToAdvancedType(name));
  if (type == btUnknown) throw UsageError();
  return type;
}

void ParseTypedValue(const std::string& argument, roz::TABSVariant& value) {
  // Splitting at the first colon leaves later ones in the text, so TIME:01:02:03 gives TIME and
  // 01:02:03.
  size_t colon = argument.find(':');
  if (colon == std::string::npos) throw UsageError();
  std::string head = argument.substr(0, colon);
  std::string text = argument.substr(colon + 1);
  if (head == "NULL") {
    value.Clear(ParseTypeName(text));
    return;
  }
  TABSBaseType type = ParseTypeName(head);
  Bytes bytes = ValueBytes(type, text);
  if (bytes.empty()) {
    // An empty MEMO, WIDEMEMO or byte string has no block to hold.
    value.Clear(type);
    return;
  }
  // The variant needs its own copy, since bytes is gone when this function returns.
  value.SetBuffer(bytes.data(), static_cast<int32_t>(bytes.size()), type, roz::CopyMode::Copy);
}

std::string FormatTypedValue(const roz::TABSVariant& value) {
  std::string type(roz::BaseTypeName(value.BaseType()));
  if (value.IsNull()) return "NULL:" + type;
  return type + ':' + ValueText(value, ValueForm::Typed);
}

std::string EscapedText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      // Doubling the backslash keeps a typed backslash and t distinct from a real tab.
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: {
        // Any other control byte as \xhh: it must neither move the terminal
        // nor look like a separator to the line-based golden comparison.
        const auto byte = static_cast<unsigned char>(c);
        // The test needs the unsigned byte: where char is signed, UTF-8 bytes from 0x80 up would
        // be negative and count as control characters.
        if (byte < 0x20 || byte == 0x7f) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\x";
          // High digit first: 0x1b becomes \x1b.
          out += kHex[byte >> 4];
          out += kHex[byte & 0x0f];
        } else {
          out += c;
        }
      }
    }
  }
  return out;
}

}  // namespace probe
