// The cost routine on texts: the formula worked by hand, the text round
// trips, the weight, and what it refuses.
#include "app/cost/spec_cost.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/data/app_error.h"
#include "app/helpers/number_conversions.h"
#include "platform/os/errors.h"

namespace app {
namespace spec_cost_test {

// Norms by number (1..50), then the three extra texts.
SpecTexts Texts(const std::map<int, std::string>& norms, const std::string& fixed = "",
                const std::string& profit = "", const std::string& fee = "") {
  SpecTexts texts;
  for (const auto& [number, text] : norms) texts[static_cast<size_t>(number - 1)] = text;
  texts[kSpecFixedCostText] = fixed;
  texts[kSpecProfitText] = profit;
  texts[kSpecFeeText] = fee;
  return texts;
}

PriceLookup Prices(std::map<int32_t, std::string> prices) {
  return [prices = std::move(prices)](int32_t id) {
    const auto it = prices.find(id);
    return it == prices.end() ? std::string() : it->second;
  };
}

// Copper (1, price 50) in FBOM1, insulation (2, price 10) in FBOM2, a
// sheath without price (3) in FBOM3, a material gone from the register (4)
// in FBOM4.
const std::vector<CompositionRow> kComposition = {{1, "FBOM1"}, {2, "FBOM2"}, {3, "FBOM3"}, {4, "FBOM4"}};
const std::map<int32_t, std::string> kPrices = {{1, "50"}, {2, "10"}, {3, ""}};

struct FormulaCase {
  const char* name;
  SpecTexts texts;
  std::vector<CompositionRow> composition;
  const char* a;
  const char* b;
  const char* c;
  const char* d;
  const char* total;  // FloatToStr
  const char* shown;  // "0.00"
};

TEST(SpecCostFormula, CasesWorkedByHand) {
  const FormulaCase cases[] = {
      // 5800/km; fee 10% of it; profit 20% of material plus fee (6380),
      // never of the fixed cost.
      {"worked example", Texts({{1, "100"}, {2, "80"}}, "300", "20", "10"), kComposition, "5.8", "0.58", "1.276",
       "0.3", "7.956", "7.96"},
      {"no composition: fixed cost only", Texts({{1, "100"}}, "300", "20", "10"), {}, "0", "0", "0", "0.3", "0.3",
       "0.30"},
      {"empty price counts 0", Texts({{1, "2"}, {3, "1000"}}), kComposition, "0.1", "0", "0", "0", "0.1", "0.10"},
      {"removed material counts 0", Texts({{1, "2"}, {4, "1000"}}), kComposition, "0.1", "0", "0", "0", "0.1",
       "0.10"},
      {"empty norm counts 0", Texts({{2, "100"}}), kComposition, "1", "0", "0", "0", "1", "1.00"},
      {"fee only", Texts({{1, "100"}}, "", "", "10"), kComposition, "5", "0.5", "0", "0", "5.5", "5.50"},
      {"profit only, not on the fixed cost", Texts({{1, "100"}}, "300", "20", ""), kComposition, "5", "0", "1", "0.3",
       "6.3", "6.30"},
      {"nothing at all", Texts({}), kComposition, "0", "0", "0", "0", "0", "0.00"},
      {"norm outside the composition costs nothing", Texts({{9, "500"}}), kComposition, "0", "0", "0", "0", "0",
       "0.00"},
      {"composition order is not norm order", Texts({{1, "3"}, {2, "5"}}), {{2, "FBOM1"}, {1, "FBOM2"}}, "0.28", "0",
       "0", "0", "0.28", "0.28"},
      {"many decimals", Texts({{1, "1.23456789"}, {2, "2.3456789"}}, "0.1234567", "33.3", "7.77"), kComposition,
       "0.0851851835", "0.00661888875795", "0.0305707560618973", "0.0001234567", "0.122498285019847", "0.12"},
  };
  for (const FormulaCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SpecCostParts parts = SpecCostOnly(c.texts, c.composition, Prices(kPrices), "YJV");
    EXPECT_EQ(parts.A, c.a);
    EXPECT_EQ(parts.B, c.b);
    EXPECT_EQ(parts.C, c.c);
    EXPECT_EQ(parts.D, c.d);
    EXPECT_EQ(FloatToStr(parts.Total), c.total);
    EXPECT_EQ(FormatFloat("0.00", parts.Total), c.shown);
  }
}

TEST(SpecCostFormula, NumberPatterns) {
  const SpecCostParts parts = SpecCostOnly(Texts({{1, "100"}, {2, "80"}}, "300", "20", "10"), kComposition,
                                           Prices(kPrices), "YJV");
  EXPECT_EQ(FormatFloat("0", parts.Total), "8");
  EXPECT_EQ(FormatFloat("0.000", parts.Total), "7.956");
  EXPECT_EQ(FormatFloat("0.00", parts.Total), "7.96");
}

TEST(SpecCostFormula, ProfitTakesTheFeeAsShownInB) {
  // B has more digits than its 15-digit text keeps; C is taken on the text
  // read back, which here moves C's last digit against C on the exact fee.
  const SpecTexts texts = Texts({{1, "3.7"}}, "", "14", "1.3");
  const std::vector<CompositionRow> composition = {{1, "FBOM1"}};
  const SpecCostParts parts = SpecCostOnly(texts, composition, Prices({{1, "3.14159265358979"}}), "YJV");
  EXPECT_EQ(parts.A, "0.0116238928182822");
  EXPECT_EQ(parts.B, "0.000151110606637669");
  EXPECT_EQ(parts.C, "0.00164850047948879");
  const long double cost = static_cast<double>(3.7L * 3.14159265358979L);
  const long double exact_fee = ((1.3L / 100) * cost) / 1000;
  EXPECT_EQ(FloatToStr(((14.0L / 100) * (exact_fee * 1000 + cost)) / 1000), "0.00164850047948878");
}

TEST(SpecCostFormula, MaterialCostIsKeptAsADoubleAfterEachSum) {
  // Two products whose long double sum is not a double: the cost is
  // rounded to one after each addition, as the parts then show it.
  const SpecTexts texts = Texts({{1, "0.1"}, {2, "0.2"}});
  const std::vector<CompositionRow> composition = {{1, "FBOM1"}, {2, "FBOM2"}};
  const SpecCostParts parts = SpecCostOnly(texts, composition, Prices({{1, "1"}, {2, "1"}}), "YJV");
  const double cost = static_cast<double>(static_cast<double>(0 + 0.1L * 1) + 0.2L * 1);
  EXPECT_EQ(parts.A, FloatToStr(static_cast<long double>(cost) / 1000));
}

TEST(SpecCostWeight, SumsTheTrimmedNonEmptyNorms) {
  // The norms 12.5, empty and 7.5 weigh 20; blanks alone count nothing;
  // the three extra texts never count.
  SpecTexts texts = Texts({{1, " 12.5 "}, {2, ""}, {3, "7.5"}, {4, "   "}}, "300", "20", "10");
  EXPECT_EQ(SpecWeight(texts), 20.0);
  texts[49] = "0.25";
  EXPECT_EQ(SpecWeight(texts), 20.25);
  EXPECT_EQ(SpecWeight(Texts({})), 0.0);
}

TEST(SpecCostWeight, CountsNormsOutsideTheComposition) {
  const SpecCostResult result =
      SpecCost(Texts({{1, "100"}, {2, "80"}, {7, "20"}}, "300", "20", "10"), kComposition, Prices(kPrices), "YJV");
  EXPECT_EQ(result.CurWeight, 200.0);
  EXPECT_EQ(FloatToStr(result.Total), "7.956");
}

TEST(SpecCostErrors, TextsAndResultsItCannotWorkWithAreNamedInChinese) {
  struct Case {
    const char* name;
    SpecTexts texts;
    std::map<int32_t, std::string> prices;
    const char* message;
  };
  const std::map<int32_t, std::string> kHuge = {{1, "1e300"}, {2, "10"}};
  const Case cases[] = {
      {"norm", Texts({{1, "abc"}}), kPrices, "型号【YJV】规格【3×4】的【FBOM1】不是数字（abc），无法计算成本。"},
      {"decimal comma", Texts({{2, "1,5"}}), kPrices, "型号【YJV】规格【3×4】的【FBOM2】不是数字（1,5），无法计算成本。"},
      {"fixed cost", Texts({}, "inf"), kPrices, "型号【YJV】规格【3×4】的【固定成本】不是数字（inf），无法计算成本。"},
      {"profit", Texts({}, "", "1e999"), kPrices, "型号【YJV】规格【3×4】的【利润(%)】不是数字（1e999），无法计算成本。"},
      {"fee", Texts({}, "", "", "0x10"), kPrices, "型号【YJV】规格【3×4】的【加工费(%)】不是数字（0x10），无法计算成本。"},
      {"price", Texts({{1, "1"}}), {{1, "5元"}}, "型号【YJV】规格【3×4】的【FBOM1 的单价】不是数字（5元），无法计算成本。"},
      // Stored before the norm rule: the product no longer fits a double.
      {"norm times price", Texts({{1, "1e308"}}), kPrices, "型号【YJV】规格【3×4】的【FBOM1】超出可计算的范围，无法计算成本。"},
      {"huge price", Texts({{1, "1e10"}}), kHuge, "型号【YJV】规格【3×4】的【FBOM1】超出可计算的范围，无法计算成本。"},
      {"profit on a huge cost", Texts({{1, "1e300"}}, "", "1e300"), {{1, "1"}},
       "型号【YJV】规格【3×4】的【利润(%)】超出可计算的范围，无法计算成本。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      SpecCostOnly(c.texts, kComposition, Prices(c.prices), "YJV", "3×4");
      ADD_FAILURE() << "no error";
    } catch (const AppError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

TEST(SpecCostErrors, AStrayNormFailsTheWeightButNotTheCost) {
  // A norm no material of the model uses: the cost alone still comes out.
  const SpecTexts texts = Texts({{1, "100"}, {9, "x"}});
  EXPECT_EQ(SpecCostOnly(texts, kComposition, Prices(kPrices), "YJV").A, "5");
  EXPECT_THROW(SpecWeight(texts), AppError);
  EXPECT_THROW(SpecCost(texts, kComposition, Prices(kPrices), "YJV"), AppError);
}

TEST(SpecCostErrors, NormColumnsOutsideFbom1To50) {
  const struct {
    const char* field;
    int number;  // 0: refused
  } cases[] = {{"FBOM1", 1},   {"fbom50", 50}, {"Fbom27", 27}, {"FBOM51", 0}, {"FBOM52", 0}, {"FBOM53", 0},
               {"FBOM0", 0},   {"FBOM01", 0},  {"FBOM", 0},    {"FBOM1 ", 0}, {"FB1", 0},    {"Fgudingchengben", 0},
               {"FBOM-1", 0},  {"FBOM1x", 0},  {"", 0},        {"FBOM100", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    if (c.number != 0) {
      EXPECT_EQ(NormNumber(c.field, "YJV"), c.number);
      continue;
    }
    try {
      NormNumber(c.field, "YJV-1");
      ADD_FAILURE() << "accepted";
    } catch (const AppError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find("YJV-1"), std::string::npos) << message;
      EXPECT_NE(message.find(std::string("【") + c.field + "】"), std::string::npos) << message;
    }
  }
}

TEST(SpecCostErrors, Fbom51NeverReadsTheFixedCostAsANorm) {
  // L[50] is the fixed cost: a row naming FBOM51 must not price it.
  const SpecTexts texts = Texts({{1, "100"}}, "300", "20", "10");
  EXPECT_THROW(SpecCostOnly(texts, {{1, "FBOM1"}, {2, "FBOM51"}}, Prices(kPrices), "YJV"), AppError);
  EXPECT_THROW(SpecCost(texts, {{1, "FBOM51"}}, Prices(kPrices), "YJV"), AppError);
}

}  // namespace spec_cost_test
}  // namespace app
