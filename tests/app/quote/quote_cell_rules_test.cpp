// The line rules as commits drive them: sequences of committed cells and
// the computed texts they leave, under the three kinds of price pattern.
#include "app/quote/quote_cell_rules.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/errors.h"
#include "platform/ui/grid/grid_model.h"

namespace app {
namespace quote_cell_rules_test {

using Cells = std::vector<std::pair<int, std::string>>;

// A one-line quote whose commits run the rules first, as the grid's
// validation does, then store the value.
struct Line {
  platform::GridModel grid{16, 2};
  std::string format;

  explicit Line(std::string pattern, const Cells& cells = {}) : format(std::move(pattern)) {
    for (const auto& [col, text] : cells) grid.SetCell(col, 1, text);
  }
  void Commit(int col, const std::string& text) {
    QuoteCellRule(grid, col, 1, text, format);
    grid.SetCell(col, 1, text);
  }
  // Amount, floated price, floated amount, profit.
  std::array<std::string, 4> Computed() const {
    return {grid.Cell(8, 1), grid.Cell(10, 1), grid.Cell(11, 1), grid.Cell(13, 1)};
  }
};

struct Case {
  const char* name;
  const char* format;
  Cells before;  // cells as they stand before the commits
  Cells commits;
  std::array<std::string, 4> expected;
};

TEST(QuoteCellRulesTest, CommitSequencesLeaveTheComputedTexts) {
  const Case cases[] = {
      {"quantity, price, float, cost", "0.00", {}, {{5, "10"}, {7, "2.5"}, {9, "10"}, {12, "2"}},
       {"25.00", "2.75", "27.50", "7.50"}},
      {"then a negative float", "0.00", {}, {{5, "10"}, {7, "2.5"}, {9, "10"}, {12, "2"}, {9, "-10"}},
       {"25.00", "2.25", "22.50", "2.50"}},
      // A handed-over line: price set, floated price still empty.
      {"quantity before any float", "0.00", {{7, "4"}}, {{5, "3"}}, {"12.00", "", "", "12.00"}},
      {"quantity with a stale floated price", "0.00", {{7, "4"}, {10, "5.00"}}, {{5, "3"}},
       {"12.00", "5.00", "15.00", "12.00"}},
      {"zero quantity empties the amounts", "0.00", {{7, "5"}}, {{5, "0"}}, {"", "", "", "0.00"}},
      {"zero quantity with a higher cost", "0.00", {{7, "5"}, {12, "6"}}, {{5, "0"}}, {"", "", "", "0.00"}},
      {"empty quantity likewise", "0.00", {{7, "5"}, {8, "9.00"}, {11, "9.00"}}, {{5, ""}}, {"", "", "", "0.00"}},
      {"float alone: empty operands read 0", "0.00", {}, {{9, "5"}}, {"", "0.00", "", "0.00"}},
      {"float alone, whole numbers", "0", {}, {{9, "5"}}, {"", "0", "", "0.00"}},
      {"blanks around operands", "0.00", {{7, " 2.5 "}}, {{5, " 4 "}}, {"10.00", "", "", "10.00"}},
      // The floated amount takes the rounded price shown, the profit the
      // unrounded one.
      {"rounded and unrounded floated price", "0", {}, {{7, "2.5"}, {9, "10"}, {5, "10"}},
       {"25.00", "3", "30.00", "27.50"}},
      {"three decimals", "0.000", {}, {{7, "1.111"}, {9, "3"}, {5, "1000"}},
       {"1111.00", "1.144", "1144.00", "1144.33"}},
      {"negative float and cost", "0.00", {}, {{7, "10"}, {5, "2"}, {12, "8"}, {9, "-15"}},
       {"20.00", "8.50", "17.00", "1.00"}},
      {"a loss", "0.00", {}, {{7, "10"}, {5, "2"}, {9, "-15"}, {12, "9"}}, {"20.00", "8.50", "17.00", "-1.00"}},
      {"half-way rounds away from zero", "0.00", {}, {{5, "1"}, {7, "1.005"}}, {"1.01", "1.01", "1.01", "1.01"}},
      {"half-way hundredths", "0.00", {}, {{5, "0.5"}, {7, "0.25"}, {12, "0.5"}}, {"0.13", "0.25", "0.13", "-0.13"}},
      {"other columns run nothing", "0.00", {{5, "2"}, {7, "3"}, {8, "x"}},
       {{14, "备注"}, {3, "YJV"}, {15, "12"}, {6, "米"}}, {"x", "", "", ""}},
  };
  for (const Case& c : cases) {
    Line line(c.format, c.before);
    for (const auto& [col, text] : c.commits) line.Commit(col, text);
    EXPECT_EQ(line.Computed(), c.expected) << c.name;
  }
}

TEST(QuoteCellRulesTest, SpecificationCommitGivesAnEmptyUnitMetres) {
  const std::pair<std::string, std::string> units[] = {{"", "米"}, {"  ", "米"}, {"根", "根"}, {" 盘 ", " 盘 "}};
  for (const auto& [before, after] : units) {
    Line line("0.00", {{6, before}, {5, "2"}, {7, "3"}});
    line.Commit(4, "3×2.5");
    EXPECT_EQ(line.grid.Cell(6, 1), after) << before;
    EXPECT_EQ(line.Computed(), (std::array<std::string, 4>{"", "", "", ""})) << before;
  }
}

TEST(QuoteCellRulesTest, TextThatIsNoNumberStopsAtItsStep) {
  // The price is read first: nothing is written.
  Line bad_price("0.00", {{7, "abc"}, {8, "old"}});
  try {
    bad_price.Commit(5, "2");
    FAIL() << "no error";
  } catch (const platform::EConvertError& error) {
    // Chinese, naming the line and the column, the text as typed.
    EXPECT_STREQ(error.what(), "第1行【价格】的值【abc】不是数字。");
  }
  EXPECT_EQ(bad_price.grid.Cell(8, 1), "old");

  // The personal cost is read last: amount, floated price and floated
  // amount are already written, the profit keeps its text.
  Line bad_cost("0.00", {{5, "2"}, {12, "x"}, {13, "old"}});
  EXPECT_THROW(bad_cost.Commit(7, "3"), platform::EConvertError);
  EXPECT_EQ(bad_cost.Computed(), (std::array<std::string, 4>{"6.00", "3.00", "6.00", "old"}));

  // The committed value itself is the operand that fails.
  Line bad_value("0.00", {{7, "3"}});
  EXPECT_THROW(QuoteCellRule(bad_value.grid, 5, 1, "1,5", "0.00"), platform::EConvertError);
}

TEST(QuoteCellRulesTest, BatchFloatWritesZeroAmounts) {
  struct FloatCase {
    Cells cells;
    std::array<std::string, 4> expected;
  };
  const FloatCase cases[] = {
      {{{5, "0"}, {7, "4"}, {9, "5"}}, {"0.00", "4.20", "0.00", "0.00"}},
      {{{7, "4"}}, {"0.00", "4.00", "0.00", "0.00"}},
      {{{5, "3"}, {7, "4"}, {9, "5"}, {12, "1"}}, {"12.00", "4.20", "12.60", "9.60"}},
      {{}, {"0.00", "0.00", "0.00", "0.00"}},
  };
  for (const FloatCase& c : cases) {
    Line line("0.00", c.cells);
    FloatQuoteLine(line.grid, 1, line.format);
    EXPECT_EQ(line.Computed(), c.expected);
  }
}

}  // namespace quote_cell_rules_test
}  // namespace app
