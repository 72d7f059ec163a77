// The common-type matrix. Rows are the first operand, columns the second;
// BLOB, BYTES and VARBYTES meet nothing, nor does the unknown type.
#include "engine/core/values/common_type.h"

#include <array>
#include <cstdint>

namespace roz {
namespace {

constexpr int kTypes = kLastBaseType + 1;
using Row = std::array<uint8_t, kTypes>;

// Columns 0-24; 18 (BLOB), 23 (BYTES) and 24 (VARBYTES) are always 0.
// clang-format off
constexpr std::array<Row, kTypes> kArithmetic = {{
    //0  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24
    { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // 0
    { 0, 1, 2, 3, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 2, 1, 1, 0, 0},  // 1 CHAR
    { 0, 2, 2, 2, 4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 2, 2, 2, 2, 0, 0},  // 2 WIDECHAR
    { 0, 3, 2, 3, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 0, 3, 4, 3, 3, 0, 0},  // 3 STRING
    { 0, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 4, 4, 4, 4, 0, 0},  // 4 WIDESTRING
    { 0, 1, 2, 3, 4, 5, 6, 7, 8, 6,10,11,12,13,14,15,16,17, 0, 0, 0, 5,22, 0, 0},  // 5 SHORTINT
    { 0, 1, 2, 3, 4, 6, 6, 7, 8, 6,10,11,12,13,14,15,16,17, 0, 0, 0, 6,22, 0, 0},  // 6 SMALLINT
    { 0, 1, 2, 3, 4, 7, 7, 7, 8, 7, 7, 8,12,13,14,15,16,17, 0, 0, 0, 7,22, 0, 0},  // 7 INTEGER
    { 0, 1, 2, 3, 4, 8, 8, 8, 8, 8, 8, 8,12,13,14,15,16,17, 0, 0, 0, 8,22, 0, 0},  // 8 LARGEINT
    { 0, 1, 2, 3, 4, 6, 6, 7, 8, 9,10,11,12,13,14,15,16,17, 0, 0, 0, 9,22, 0, 0},  // 9 BYTE
    { 0, 1, 2, 3, 4, 7, 7, 7, 8,10,10,11,12,13,14,15,16,17, 0, 0, 0,10,22, 0, 0},  // 10 WORD
    { 0, 1, 2, 3, 4, 8, 8, 8, 8,11,11,11,12,13,14,15,16,17, 0, 0, 0,11,22, 0, 0},  // 11 CARDINAL
    { 0, 1, 2, 3, 4,12,12,12,12,12,12,12,12,13,14,15,16,17, 0, 0, 0,12,22, 0, 0},  // 12 SINGLE
    { 0, 1, 2, 3, 4,13,13,13,13,13,13,13,13,13,14,15,16,17, 0, 0, 0,13,22, 0, 0},  // 13 FLOAT
    { 0, 1, 2, 3, 4,14,14,14,14,14,14,14,14,14,14,15,16,17, 0, 0, 0,14,22, 0, 0},  // 14 EXTENDED
    { 0, 1, 2, 3, 4,15,15,15,15,15,15,15,15,15,15,15,17,17, 0, 0, 0, 0, 0, 0, 0},  // 15 DATE
    { 0, 1, 2, 3, 4,16,16,16,16,16,16,16,16,16,16,17,16,17, 0, 0, 0, 0, 0, 0, 0},  // 16 TIME
    { 0, 1, 2, 3, 4,17,17,17,17,17,17,17,17,17,17,17,17,17, 0, 0, 0, 0, 0, 0, 0},  // 17 DATETIME
    { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // 18 BLOB
    { 0, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0},  // 19 MEMO
    { 0, 2, 2, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0},  // 20 WIDEMEMO
    { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9,10,11,12,13,14, 0, 0, 0, 0, 0, 0,21, 0, 0, 0},  // 21 LOGICAL
    { 0, 1, 2, 3, 4,22,22,22,22,22,22,22,12,13,14, 0, 0, 0, 0, 0, 0, 0,22, 0, 0},  // 22 CURRENCY
    { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // 23 BYTES
    { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // 24 VARBYTES
}};
// clang-format on

bool IsDateOrTime(TABSBaseType type) { return type == btDate || type == btTime || type == btDateTime; }

// EXTENDED is left out because kArithmetic already gives EXTENDED for an integer met with it.
// CURRENCY is included because the table would keep that pair in CURRENCY.
bool IsBinaryFloat(TABSBaseType type) { return type == btSingle || type == btFloat || type == btCurrency; }

}  // namespace

// Tries the comparison exceptions first and otherwise reads one cell of kArithmetic, which holds
// the code of the common type. INTEGER (7) with CARDINAL (11) gives 8, LARGEINT; SHORTINT (5) with
// BYTE (9) gives 6, SMALLINT. Operand order counts: SINGLE with CURRENCY gives CURRENCY, but
// CURRENCY with SINGLE gives SINGLE.
TABSBaseType GetCommonBaseType(TABSBaseType first, TABSBaseType second, CommonTypeUse use) {
  auto row = static_cast<uint8_t>(first);
  auto column = static_cast<uint8_t>(second);
  // Must precede the lookup, which does not check its indexes; a code of 25 or more gives
  // btUnknown.
  if (row >= kTypes || column >= kTypes) return btUnknown;
  if (use == CommonTypeUse::Comparison) {
    // STRING with DATE gives DATE here, while the table gives STRING. MEMO is not a string base
    // type, so with DATE it falls through to the table and gets 0.
    if (IsStringBaseType(first) && IsDateOrTime(second)) return second;
    if (IsDateOrTime(first) && IsStringBaseType(second)) return first;
    // An integer met with a float compares exactly: as a float, 2^53 + 1
    // would equal 2^53 and 2^63 - 1 would equal 2^63.
    if ((IsIntegerBaseType(first) && IsBinaryFloat(second)) || (IsBinaryFloat(first) && IsIntegerBaseType(second))) {
      return btExtended;
    }
  }
  return static_cast<TABSBaseType>(kArithmetic[row][column]);
}

// Keeps an operand's declared type where it can, because several declared types share a base type.
// TIMESTAMP with DATE meets in btDateTime, the base of TIMESTAMP, so the result stays atTimeStamp
// rather than atDateTime. When both operands have the common base type the first wins: CHAR with
// GUID gives atChar, GUID with CHAR gives atGuid.
TABSAdvancedType GetCommonAdvancedType(TABSAdvancedType first, TABSAdvancedType second, CommonTypeUse use) {
  TABSBaseType first_base = AdvancedTypeToBaseType(first);
  TABSBaseType second_base = AdvancedTypeToBaseType(second);
  TABSBaseType common = GetCommonBaseType(first_base, second_base, use);
  if (common == first_base) return first;
  if (common == second_base) return second;
  // Reached when the common type is new to both, as when SHORTINT with BYTE gives atSmallInt.
  // Types that do not meet, such as BLOB with INTEGER, also end here and give atUnknown, as no row
  // of the type-name table has btUnknown.
  return BaseTypeToAdvancedType(common);
}

}  // namespace roz
