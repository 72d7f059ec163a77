// The cached results of a worksheet's FORMULA records, which FreeXL does
// not hand out: a number, a text (from the STRING record that follows), a
// Boolean or an error value. A formula without a cached result (result
// kind "empty", as writers that never calculate store it, or a text result
// without its STRING record) counts as missing.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace platform {

enum class FormulaResultKind { Number, Text, Boolean, Error, Missing };

struct FormulaResult {
  FormulaResultKind kind = FormulaResultKind::Missing;
  double number = 0;
  std::string text;  // UTF-8: the text, "TRUE"/"FALSE", or "#DIV/0!" and the like
};

// (row, column) -> result.
using FormulaResults = std::map<std::pair<uint32_t, uint32_t>, FormulaResult>;

// The formulas of worksheet `sheet` (the BOUNDSHEET records' order from
// 0) of a BIFF5 or BIFF8 workbook stream; empty for an index past them.
FormulaResults ReadFormulaResults(const std::vector<uint8_t>& stream, int sheet);

}  // namespace platform
