// Operator codes of expression nodes and the helpers that name and turn
// comparisons.
#pragma once

#include <cstdint>
#include <string_view>

namespace roz {

// The codes are stored in nodes as one byte; 0 is a node without operator.
enum TABSExprOperator : uint8_t {
  doNone = 0,
  doEQ = 1,
  doNE = 2,
  doGT = 3,
  doLT = 4,
  doGE = 5,
  doLE = 6,
  doNOT = 7,
  doAND = 8,
  doOR = 9,
  doIN = 10,
  doNOTIN = 11,
  doEXISTS = 12,
  doBETWEEN = 13,
  doNOTBETWEEN = 14,
  doLIKE = 15,
  doNOTLIKE = 16,
  doISNULL = 17,
  doISNOTNULL = 18,
  doADD = 21,
  doNEG = 22,
  doMUL = 23,
  doDIV = 24,
  doCONCAT = 25,
  doUPPER = 26,
  doLOWER = 27,
  doTRIM = 28,
  doLTRIM = 29,
  doRTRIM = 30,
  doLENGTH = 31,
  doPOS = 32,
  doSUBSTRING = 33,
  doSUM = 34,
  doAVG = 35,
  doMIN = 36,
  doMAX = 37,
  doCOUNT = 38,
  doCOUNTALL = 39,
  doSYSDATE = 40,
  doCURRENT_DATE = 41,
  doCURRENT_TIME = 42,
  doTODATE = 43,
  doTOSTRING = 44,
  doEXTRACT = 45,
  doCAST = 46,
  doLASTAUTOINC = 47,
  doMIMETOBIN = 48,
  doROWNUM = 49,
  doROZ = 50,
  doRAND = 60,
  doSQRT = 65,
};

// The name shown in messages; "unknown" for a code without one.
std::string_view GetOperatorName(uint8_t op) noexcept;
// The comparison with its operands exchanged; 0 for a code that is no
// comparison (1-6).
uint8_t SwapComparisonOperator(uint8_t op) noexcept;
// The opposite comparison; 0 for a code that is no comparison.
uint8_t NegateComparisonOperator(uint8_t op) noexcept;
// Whether the operator's value may differ between two reads of the same
// row: the clock, a random number, the row number, the last autoincrement
// value.
bool VariesBetweenReads(uint8_t op) noexcept;
// Whether the operator folds many rows into one value.
bool IsAggregateOperator(uint8_t op) noexcept;

}  // namespace roz
