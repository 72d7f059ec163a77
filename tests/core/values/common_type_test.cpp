#include "engine/core/values/common_type.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace roz {
namespace common_type_test {

// The matrix as it was agreed, one line per first type, columns in the
// order of kColumns; '-' has no common type. BLOB, BYTES and VARBYTES meet
// nothing and are left out.
constexpr int kColumns[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 19, 20, 21, 22};
constexpr const char* kMatrix = R"(
1 | 1 2 3 4 1 1 1 1 1 1 1 1 1 1 1 1 1 1 2 1 1
2 | 2 2 2 4 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2
3 | 3 2 3 4 3 3 3 3 3 3 3 3 3 3 3 3 3 3 4 3 3
4 | 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4
5 | 1 2 3 4 5 6 7 8 6 10 11 12 13 14 15 16 17 - - 5 22
6 | 1 2 3 4 6 6 7 8 6 10 11 12 13 14 15 16 17 - - 6 22
7 | 1 2 3 4 7 7 7 8 7 7 8 12 13 14 15 16 17 - - 7 22
8 | 1 2 3 4 8 8 8 8 8 8 8 12 13 14 15 16 17 - - 8 22
9 | 1 2 3 4 6 6 7 8 9 10 11 12 13 14 15 16 17 - - 9 22
10 | 1 2 3 4 7 7 7 8 10 10 11 12 13 14 15 16 17 - - 10 22
11 | 1 2 3 4 8 8 8 8 11 11 11 12 13 14 15 16 17 - - 11 22
12 | 1 2 3 4 12 12 12 12 12 12 12 12 13 14 15 16 17 - - 12 22
13 | 1 2 3 4 13 13 13 13 13 13 13 13 13 14 15 16 17 - - 13 22
14 | 1 2 3 4 14 14 14 14 14 14 14 14 14 14 15 16 17 - - 14 22
15 | 1 2 3 4 15 15 15 15 15 15 15 15 15 15 15 17 17 - - - -
16 | 1 2 3 4 16 16 16 16 16 16 16 16 16 16 17 16 17 - - - -
17 | 1 2 3 4 17 17 17 17 17 17 17 17 17 17 17 17 17 - - - -
19 | 1 2 3 4 - - - - - - - - - - - - - 1 2 - -
20 | 2 2 4 4 - - - - - - - - - - - - - 2 2 - -
21 | 1 2 3 4 5 6 7 8 9 10 11 12 13 14 - - - - - 21 -
22 | 1 2 3 4 22 22 22 22 22 22 22 12 13 14 - - - - - - 22
)";

// Expected common type for every pair 0..25 x 0..25, from the matrix.
std::vector<std::vector<int>> ExpectedArithmetic() {
  std::vector<std::vector<int>> expected(26, std::vector<int>(26, 0));
  std::istringstream lines(kMatrix);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    std::istringstream cells(line);
    int row = 0;
    std::string bar;
    cells >> row >> bar;
    for (int column : kColumns) {
      std::string cell;
      cells >> cell;
      expected[row][column] = cell == "-" ? 0 : std::stoi(cell);
    }
  }
  return expected;
}

bool IsText(int type) { return type >= 1 && type <= 4; }
bool IsDate(int type) { return type >= 15 && type <= 17; }
bool IsInteger(int type) { return type >= 5 && type <= 11; }
bool IsBinaryFloat(int type) { return type == 12 || type == 13 || type == 22; }

TEST(CommonTypeTest, WholeMatrixForArithmeticAndComparison) {
  auto expected = ExpectedArithmetic();
  int differing = 0;
  for (int first = 0; first <= 25; ++first) {
    for (int second = 0; second <= 25; ++second) {
      auto a = static_cast<TABSBaseType>(first);
      auto b = static_cast<TABSBaseType>(second);
      EXPECT_EQ(static_cast<int>(GetCommonBaseType(a, b, CommonTypeUse::Arithmetic)), expected[first][second])
          << first << " with " << second;
      // Comparison differs where a text meets a date or time: then the date
      // or time wins; and where an integer meets a SINGLE, FLOAT or
      // CURRENCY: then both go to EXTENDED, which holds each exactly.
      int comparison = expected[first][second];
      if (IsText(first) && IsDate(second)) comparison = second;
      if (IsDate(first) && IsText(second)) comparison = first;
      if ((IsInteger(first) && IsBinaryFloat(second)) || (IsBinaryFloat(first) && IsInteger(second))) comparison = 14;
      if (comparison != expected[first][second]) ++differing;
      EXPECT_EQ(static_cast<int>(GetCommonBaseType(a, b, CommonTypeUse::Comparison)), comparison)
          << first << " with " << second << " (comparison)";
    }
  }
  EXPECT_EQ(differing, 24 + 42);
}

TEST(CommonTypeTest, TheAsymmetricPairs) {
  EXPECT_EQ(GetCommonBaseType(btShortInt, btWord, CommonTypeUse::Arithmetic), btWord);
  EXPECT_EQ(GetCommonBaseType(btWord, btShortInt, CommonTypeUse::Arithmetic), btInteger);
  EXPECT_EQ(GetCommonBaseType(btCardinal, btSmallInt, CommonTypeUse::Arithmetic), btLargeInt);
  EXPECT_EQ(GetCommonBaseType(btSingle, btCurrency, CommonTypeUse::Arithmetic), btCurrency);
  EXPECT_EQ(GetCommonBaseType(btCurrency, btSingle, CommonTypeUse::Arithmetic), btSingle);
  EXPECT_EQ(GetCommonBaseType(btString, btDate, CommonTypeUse::Arithmetic), btString);
  EXPECT_EQ(GetCommonBaseType(btString, btDate, CommonTypeUse::Comparison), btDate);
}

TEST(CommonTypeTest, AdvancedTypeKeepsTheOperandsDeclaredType) {
  // AUTOINC (base INTEGER) with SMALLINT meets in INTEGER: AUTOINC itself.
  EXPECT_EQ(GetCommonAdvancedType(atAutoInc, atSmallInt, CommonTypeUse::Arithmetic), atAutoInc);
  // SMALLINT with TIMESTAMP (base DATETIME): the second one's declared type.
  EXPECT_EQ(GetCommonAdvancedType(atSmallInt, atTimeStamp, CommonTypeUse::Arithmetic), atTimeStamp);
  // WORD with SHORTINT meets in INTEGER, neither operand's base type.
  EXPECT_EQ(GetCommonAdvancedType(atWord, atShortInt, CommonTypeUse::Arithmetic), atInteger);
  // GUID (base CHAR) with a DATE compares as the date.
  EXPECT_EQ(GetCommonAdvancedType(atGuid, atDate, CommonTypeUse::Comparison), atDate);
  EXPECT_EQ(GetCommonAdvancedType(atGuid, atDate, CommonTypeUse::Arithmetic), atGuid);
  EXPECT_EQ(GetCommonAdvancedType(atBlob, atInteger, CommonTypeUse::Arithmetic), atUnknown);
}

}  // namespace common_type_test
}  // namespace roz
