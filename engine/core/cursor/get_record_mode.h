// The moves of a cursor's record read and their outcomes, shared by the
// cursor and the storage engine's navigation.
#pragma once

#include <cstdint>

namespace roz {

enum class TABSGetRecordMode : uint8_t {
  grmCurrent = 0,
  grmNext = 1,
  grmPrior = 2,
};
using enum TABSGetRecordMode;

enum class TABSGetRecordResult : uint8_t {
  grOK = 0,        // a record was read
  grBOF = 1,       // before the first record
  grEOF = 2,       // after the last record
  grError = 3,     // not found
};
using enum TABSGetRecordResult;

}  // namespace roz
