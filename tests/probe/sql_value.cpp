#include "tests/probe/sql_value.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "engine/core/values/date_encoding.h"
#include "platform/text/code_page.h"
#include "platform/text/date_time.h"
#include "tests/probe/probe.h"
#include "tests/probe/typed_value.h"

namespace probe {
namespace {

using namespace roz;  // NOLINT: the bt* codes

template <typename T>
std::string Shortest(T value) {
  char buffer[64];
  auto [ptr, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, ptr);
}

std::string DateText(int32_t day) {
  platform::DateParts parts = platform::DecodeDate(static_cast<double>(day - roz::kDateDelta));
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", parts.year, parts.month, parts.day);
  return buffer;
}

std::string TimeText(int32_t ms) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60);
  return buffer;
}

}  // namespace

std::string FormatSqlValue(const roz::TABSVariant& value) {
  if (value.IsNull()) return "NULL";
  const auto* data = static_cast<const uint8_t*>(value.Data());
  const auto size = static_cast<size_t>(value.DataSize());
  switch (value.BaseType()) {
    case btChar:
    case btString: return EscapedText(EngineText(value.GetAsString()));
    case btMemo: return EscapedText(EngineText(std::string(reinterpret_cast<const char*>(data), size)));
    case btWideChar:
    case btWideString: return EscapedText(platform::Utf16ToUtf8(value.GetAsWideString()));
    case btWideMemo: {
      std::u16string text(size / 2, u'\0');
      std::memcpy(text.data(), data, text.size() * 2);
      return EscapedText(platform::Utf16ToUtf8(text));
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
    case btTime: return TimeText(value.GetAsTimeValue());
    case btDateTime: {
      roz::TABSTimeStamp stamp = value.GetAsTimeStampValue();
      return DateText(stamp.Date) + ' ' + TimeText(stamp.Time);
    }
    case btLogical: return value.GetAsBoolean() != 0 ? "true" : "false";
    default: return "BLOB:" + ToHex(data, size);
  }
}

std::string SqlTypeText(roz::TABSAdvancedType type, int32_t size) {
  std::string name(roz::AdvancedTypeName(type));
  for (const roz::TSQLFieldType& row : roz::kSQLFieldTypes) {
    if (row.AdvancedType == type) {
      name = std::string(row.Name);
      break;
    }
  }
  if (roz::IsSizedAdvancedType(type)) name += "(" + std::to_string(size) + ")";
  return name;
}

}  // namespace probe
