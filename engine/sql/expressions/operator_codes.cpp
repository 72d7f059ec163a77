/*
 * Maps operator codes to message names, to related comparisons and to yes/no properties. The
 * functions are stateless lookups that accept any byte: a code outside a function's set gets a
 * neutral answer ("unknown", doNone or false) instead of an error, so callers must check for it.
 */
#include "engine/sql/expressions/operator_codes.h"

namespace roz {

std::string_view GetOperatorName(uint8_t op) noexcept {
  switch (op) {
    case doEQ: return "=";
    case doNE: return "<>";
    case doGT: return ">";
    case doLT: return "<";
    case doGE: return ">=";
    case doLE: return "<=";
    case doNOT: return "NOT";
    case doAND: return "AND";
    case doOR: return "OR";
    case doLIKE: return "LIKE";
    case doNOTLIKE: return "NOT LIKE";
    case doISNULL: return "IS NULL";
    case doISNOTNULL: return "IS NOT NULL";
    case doADD: return "+";
    case doNEG: return "-";
    case doMUL: return "*";
    case doDIV: return "/";
    case doCONCAT: return "||";
    case doUPPER: return "UPPER";
    case doLOWER: return "LOWER";
    case doTRIM: return "TRIM";
    case doLTRIM: return "LTRIM";
    case doRTRIM: return "RTRIM";
    case doSUM: return "SUM";
    case doAVG: return "AVG";
    case doMIN: return "MIN";
    case doMAX: return "MAX";
    case doCOUNT: return "COUNT";
    case doCOUNTALL: return "COUNT(*)";
    // Codes such as doIN, doBETWEEN, doLENGTH and doCAST have no name here and end up in this case
    // too.
    default: return "unknown";
  }
}

// For moving operands across: 5 < x becomes x > 5. The truth of the comparison stays the same,
// unlike in NegateComparisonOperator, where a < b becomes a >= b.
uint8_t SwapComparisonOperator(uint8_t op) noexcept {
  switch (op) {
    case doEQ:
    case doNE: return op;
    case doGT: return doLT;
    case doLT: return doGT;
    case doGE: return doLE;
    case doLE: return doGE;
    default: return doNone;
  }
}

uint8_t NegateComparisonOperator(uint8_t op) noexcept {
  switch (op) {
    case doEQ: return doNE;
    case doNE: return doEQ;
    case doGT: return doLE;
    case doLE: return doGT;
    case doLT: return doGE;
    case doGE: return doLT;
    default: return doNone;
  }
}

bool VariesBetweenReads(uint8_t op) noexcept {
  switch (op) {
    case doSYSDATE:
    case doCURRENT_DATE:
    case doCURRENT_TIME:
    case doLASTAUTOINC:
    case doROWNUM:
    case doRAND: return true;
    default: return false;
  }
}

// Relies on the aggregate codes being contiguous, doSUM (34) to doCOUNTALL (39); an aggregate code
// added outside that range would not be recognised.
bool IsAggregateOperator(uint8_t op) noexcept { return op >= doSUM && op <= doCOUNTALL; }

}  // namespace roz
