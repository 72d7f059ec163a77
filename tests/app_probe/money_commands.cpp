// An amount in capital Chinese money words.
//
//   app-probe money <amount>
//     StrToFloat of the amount, then MoneyToChineseWords; an amount it does
//     not convert prints an empty line.
#include <iostream>

#include "app/helpers/money_words.h"
#include "app/helpers/number_conversions.h"
#include "tests/app_probe/app_probe.h"

namespace app_probe {

namespace money_commands {

int MoneyCommand(const Args& args) {
  if (args.size() != 1) throw UsageError();
  std::cout << app::MoneyToChineseWords(static_cast<double>(app::StrToFloat(args[0]))) << '\n';
  return 0;
}

const ProbeCommand kMoney("money", "", "<amount>", MoneyCommand);

}  // namespace money_commands

}  // namespace app_probe
