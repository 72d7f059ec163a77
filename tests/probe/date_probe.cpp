// probe date format / date parse: the date-format texts of TDateFormater.
#include <iostream>
#include <string>

#include "engine/core/values/date_formatter.h"
#include "engine/core/values/variant.h"
#include "platform/os/errors.h"
#include "tests/probe/probe.h"
#include "tests/probe/typed_value.h"

namespace probe {
namespace {

// A DATETIME:... argument as a date-time.
roz::TDateTime DateTimeArg(const std::string& typed) {
  roz::TABSVariant value;
  ParseTypedValue(typed, value);
  // Other types and a typed NULL are both refused, so the formatter is handed a real date-time.
  if (value.BaseType() != roz::btDateTime || value.IsNull()) throw UsageError();
  return value.GetAsTimeStamp();
}

const ProbeCommand kFormat("date", "format", "<format> <DATETIME:yyyy-mm-dd hh:nn:ss>", [](const Args& args) -> int {
  if (args.size() != 2) throw UsageError();
  const roz::TDateFormater formater(EngineArg(args[0]));
  const roz::TDateTime value = DateTimeArg(args[1]);
  std::cout << EngineText(formater.DateTimeToString(value)) << '\n';
  // The result type is printed as the number of its enumerator, so reordering that enum changes
  // the output.
  std::cout << "maxlen=" << formater.GetMaxLength() << " type=" << static_cast<int>(formater.GetResultType()) << '\n';
  return 0;
});

const ProbeCommand kParse("date", "parse", "<format> <text>", [](const Args& args) -> int {
  if (args.size() != 2) throw UsageError();
  const roz::TDateFormater formater(EngineArg(args[0]));
  roz::TDateTime value;
  try {
    value = formater.StringToDateTime(EngineArg(args[1]));
  } catch (const platform::EConvertError& error) {
    std::cout << "error convert " << error.what() << '\n';
    return 1;
  }
  roz::TABSVariant result;
  // Wrapped in a variant because FormatTypedValue prints variants, not bare date-times.
  result.SetAsTimeStamp(value);
  std::cout << FormatTypedValue(result) << '\n';
  return 0;
});

}  // namespace
}  // namespace probe
