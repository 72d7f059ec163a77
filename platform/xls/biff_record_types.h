// BIFF8 record types that the workbook writer and the readers of our own
// (formula results, the mend of empty texts) use: one list, so they never
// disagree on a code.
#pragma once

#include <cstdint>

namespace platform::biff {

constexpr uint16_t kFormula = 0x0006;
constexpr uint16_t kEof = 0x000A;
constexpr uint16_t kContinue = 0x003C;
constexpr uint16_t kCodePage = 0x0042;
constexpr uint16_t kBoundSheet = 0x0085;
constexpr uint16_t kSharedStrings = 0x00FC;
constexpr uint16_t kLabelSst = 0x00FD;
constexpr uint16_t kExtSst = 0x00FF;
constexpr uint16_t kBlank = 0x0201;
constexpr uint16_t kLabel = 0x0204;
constexpr uint16_t kBoolErr = 0x0205;
constexpr uint16_t kString = 0x0207;
constexpr uint16_t kArray = 0x0221;
constexpr uint16_t kTable = 0x0236;
constexpr uint16_t kSharedFormula = 0x04BC;
constexpr uint16_t kBof = 0x0809;

}  // namespace platform::biff
