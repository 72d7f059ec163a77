// The cell values of a worksheet that FreeXL does not hand out: the cached
// results of FORMULA records (a number, a text from the STRING record that
// follows, a Boolean, an error value or an empty text), the constant
// Boolean and error cells (BOOLERR records), which FreeXL gives as the
// integers 1 and 0, and the text cells holding a NUL, which FreeXL cuts
// there (as Text results). A text result without its STRING record counts
// as missing.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace platform {

enum class FormulaResultKind { Number, Text, Boolean, Error, Empty, Missing };

struct FormulaResult {
  FormulaResultKind kind = FormulaResultKind::Missing;
  double number = 0;
  std::string text;  // UTF-8: the text, "TRUE"/"FALSE", or "#DIV/0!" and the like
};

// (row, column) -> result.
using FormulaResults = std::map<std::pair<uint32_t, uint32_t>, FormulaResult>;

// The formula and BOOLERR cells of worksheet `sheet` (the BOUNDSHEET
// records' order from 0) of a BIFF5 or BIFF8 workbook stream; empty for an
// index past them.
FormulaResults ReadFormulaResults(const std::vector<uint8_t>& stream, int sheet);

}  // namespace platform
