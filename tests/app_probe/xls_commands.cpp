// What a workbook holds, as the reader gives it.
//
//   app-probe xls dump <file>
//     per sheet "sheet <n> <name> <rows>x<columns>" (n from 0; the used
//     range), then one line per row of that range, cells joined by TAB,
//     each "n:<15-digit form>" (an integer or a number), "t:<text>",
//     "d:<yyyy-mm-dd>", "dt:<yyyy-mm-dd hh:nn:ss>", "tm:<hh:nn:ss>", or
//     nothing when empty; texts escaped as in the grid print form.
#include <iostream>
#include <string>

#include "platform/xls/xls_reader.h"
#include "tests/app_probe/app_probe.h"
#include "tests/app_probe/grid_print.h"

namespace app_probe {

namespace xls_commands {

std::string CellText(const platform::XlsCellValue& value) {
  switch (value.kind) {
    case platform::XlsCellKind::Empty: return "";
    case platform::XlsCellKind::Integer:
    case platform::XlsCellKind::Number: return "n:" + value.text;
    case platform::XlsCellKind::Text: return "t:" + EscapedCell(value.text);
    case platform::XlsCellKind::Date: return "d:" + value.text;
    case platform::XlsCellKind::DateTime: return "dt:" + value.text;
    case platform::XlsCellKind::Time: return "tm:" + value.text;
    case platform::XlsCellKind::Boolean: return "b:" + value.text;
    case platform::XlsCellKind::Error: return "e:" + EscapedCell(value.text);
  }
  return "";
}

int DumpCommand(const Args& args) {
  if (args.size() != 1) throw UsageError();
  platform::XlsReader reader(args[0]);
  for (size_t sheet = 0; sheet < reader.SheetNames().size(); ++sheet) {
    reader.SelectSheet(static_cast<int>(sheet));
    const platform::XlsUsedRange range = reader.UsedRange();
    const uint32_t rows = range.empty ? 0 : range.last_row - range.first_row + 1;
    const uint32_t columns = range.empty ? 0 : range.last_column - range.first_column + 1;
    std::cout << "sheet " << sheet << ' ' << EscapedCell(reader.SheetNames()[sheet]) << ' ' << rows << 'x'
              << columns << '\n';
    for (uint32_t r = 0; r < rows; ++r) {
      for (uint32_t c = 0; c < columns; ++c) {
        if (c > 0) std::cout << '\t';
        std::cout << CellText(reader.Cell(range.first_row + r, range.first_column + c));
      }
      std::cout << '\n';
    }
  }
  return 0;
}

const ProbeCommand kDump("xls", "dump", "<file>", DumpCommand);

}  // namespace xls_commands

}  // namespace app_probe
