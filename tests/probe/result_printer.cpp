#include "tests/probe/result_printer.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "engine/core/values/data_types.h"
#include "engine/datasets/dataset/dataset.h"
#include "platform/db/field.h"
#include "tests/probe/probe.h"
#include "tests/probe/typed_value.h"

namespace probe {

namespace {

template <typename Number>
std::string Shortest(Number value) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

// Days since 30 December 1899 as a civil date.
std::string DateText(double days) {
  // Days from 1970-01-01, then the civil calendar.
  int64_t z = static_cast<int64_t>(std::floor(days)) - 25569 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t year = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  if (month <= 2) ++year;
  char text[80];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day));
  return text;
}

std::string TimeText(double days) {
  const double fraction = days - std::floor(days);
  auto seconds = static_cast<int64_t>(std::llround(fraction * 86400000.0) / 1000);
  if (seconds >= 86400) seconds = 86399;
  char text[80];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return text;
}

}  // namespace

std::string ResultValueText(roz::TABSDataSet& dataset, int32_t field_index) {
  const platform::Field& field = dataset.Fields(field_index);
  if (field.IsNull()) return "NULL";
  switch (field.DataType()) {
    case platform::ftBoolean: return field.AsBoolean() ? "true" : "false";
    case platform::ftFloat:
    case platform::ftCurrency:
    case platform::ftBCD: {
      const int32_t field_no = field.FieldNo() - 1;
      if (field_no >= 0 && field_no < dataset.AdvFieldDefs.Count() &&
          dataset.AdvFieldDefs.Items(field_no).DataType == roz::atSingle) {
        return Shortest(static_cast<float>(field.AsFloat()));
      }
      return Shortest(field.AsFloat());
    }
    case platform::ftDate: return DateText(field.AsDateTime());
    case platform::ftTime: return TimeText(field.AsDateTime());
    case platform::ftDateTime:
    case platform::ftTimeStamp: return DateText(field.AsDateTime()) + " " + TimeText(field.AsDateTime());
    case platform::ftBlob:
    case platform::ftGraphic: {
      const platform::Bytes bytes = field.ReadBlob();
      return "BLOB:" + ToHex(bytes.data(), bytes.size());
    }
    case platform::ftBytes:
    case platform::ftVarBytes: return "BLOB:" + ToHex(field.AsString());
    default: return EscapedText(field.AsString());
  }
}

void PrintResult(roz::TABSDataSet& dataset) {
  for (int32_t i = 0; i < dataset.FieldCount(); ++i) std::cout << (i > 0 ? "\t" : "") << dataset.Fields(i).FieldName();
  std::cout << '\n';
  int64_t rows = 0;
  for (dataset.MoveFirst(); !dataset.Eof(); dataset.MoveNext()) {
    for (int32_t i = 0; i < dataset.FieldCount(); ++i) std::cout << (i > 0 ? "\t" : "") << ResultValueText(dataset, i);
    std::cout << '\n';
    ++rows;
  }
  std::cout << "rows " << rows << '\n';
}

}  // namespace probe
