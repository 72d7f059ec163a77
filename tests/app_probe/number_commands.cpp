// The program's number texts.
//
//   app-probe number <pattern|G|I> <text>
//     StrToFloat of the text (StrToInt for I), then prints
//     FormatFloat(<pattern>, value), FloatToStr(value) for G, or the
//     integer for I.
#include <iostream>
#include <string>

#include "app/helpers/number_conversions.h"
#include "tests/app_probe/app_probe.h"

namespace app_probe {

namespace number_commands {

int NumberCommand(const Args& args) {
  if (args.size() != 2) throw UsageError();
  const std::string& form = args[0];
  const std::string& text = args[1];
  if (form == "I") {
    std::cout << app::StrToInt(text) << '\n';
  } else if (form == "G") {
    std::cout << app::FloatToStr(app::StrToFloat(text)) << '\n';
  } else {
    std::cout << app::FormatFloat(form, app::StrToFloat(text)) << '\n';
  }
  return 0;
}

const ProbeCommand kNumber("number", "", "<pattern|G|I> <text>", NumberCommand);

}  // namespace number_commands

}  // namespace app_probe
