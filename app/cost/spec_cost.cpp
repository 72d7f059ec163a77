/*
 * Works out a specification's price and weight from its texts, adding norm times price over the
 * composition rows and then deriving fee, profit and fixed cost from that sum. Every text is read
 * through Subject, which turns a bad number or an overflow into an AppError naming model,
 * specification and column. The parts build on each other: the fee needs the material cost, the
 * profit needs the fee's finished text, and the total needs all four texts.
 */
#include "app/cost/spec_cost.h"

#include <cmath>
#include <exception>

#include "app/data/app_error.h"
#include "app/helpers/number_conversions.h"
#include "app/helpers/trim.h"

namespace app {

namespace spec_cost {

// A text or "0" when it is empty.
std::string_view OrZero(const std::string& text) { return text.empty() ? std::string_view("0") : text; }

// What a cost failure names: the model, the specification and the column.
struct Subject {
  std::string_view model;
  std::string_view spec;

  [[noreturn]] void Fail(std::string_view column, std::string_view what) const {
    throw AppError("型号【" + std::string(model) + "】规格【" + std::string(spec) + "】的【" + std::string(column) +
                   "】" + std::string(what) + "，无法计算成本。");
  }
  // A stored text as a number; never the platform's English conversion text.
  long double Operand(const std::string& text, std::string_view column) const {
    long double value = 0;
    try {
      value = StrToFloat(OrZero(text));
    } catch (const std::exception&) {
      Fail(column, "不是数字（" + text + "）");
    }
    return Finite(value, column);
  }
  // A result as a double and back as text must stay a number.
  long double Finite(long double value, std::string_view column) const {
    // The test is made on the double, because a long double can be finite and still become
    // infinite once narrowed.
    if (!std::isfinite(static_cast<double>(value))) Fail(column, "超出可计算的范围");
    return value;
  }
};

}  // namespace spec_cost

int NormNumber(std::string_view field_name, std::string_view model_name) {
  // Five or six characters leave one or two digits after the four letters, so digits[0] exists and
  // number stays small. "FBOM7" gives 7; "FBOM07" and "FBOM51" fall through to the error.
  if (field_name.size() > 4 && field_name.size() <= 6) {
    const std::string_view prefix = field_name.substr(0, 4);
    const std::string_view digits = field_name.substr(4);
    bool ok = (prefix[0] == 'F' || prefix[0] == 'f') && (prefix[1] == 'B' || prefix[1] == 'b') &&
              (prefix[2] == 'O' || prefix[2] == 'o') && (prefix[3] == 'M' || prefix[3] == 'm') && digits[0] != '0';
    int number = 0;
    for (const char c : digits) {
      ok = ok && c >= '0' && c <= '9';
      number = number * 10 + (c - '0');
    }
    if (ok && number >= 1 && number <= kSpecNormCount) return number;
  }
  throw AppError("型号【" + std::string(model_name) + "】的原材料构成中的定额列【" + std::string(field_name) +
                 "】不是FBOM1至FBOM50之一，无法计算成本。");
}

SpecCostParts SpecCostOnly(const SpecTexts& texts, const std::vector<CompositionRow>& composition,
                           const PriceLookup& price, std::string_view model_name, std::string_view spec_name) {
  const spec_cost::Subject subject{model_name, spec_name};
  double cost = 0;
  // Two rows naming the same column both count, each with its own material's price. An empty
  // composition leaves the cost at 0.
  for (const CompositionRow& row : composition) {
    const std::string price_text = price(row.MaterialID);
    const int k = NormNumber(row.FieldName, model_name);
    const std::string& norm = texts[static_cast<size_t>(k - 1)];
    const long double amount =
        subject.Operand(norm, row.FieldName) * subject.Operand(price_text, row.FieldName + " 的单价");
    cost = static_cast<double>(subject.Finite(cost + amount, row.FieldName));
  }
  const long double fixed = subject.Operand(texts[kSpecFixedCostText], "固定成本");
  const long double profit = subject.Operand(texts[kSpecProfitText], "利润(%)");
  const long double fee = subject.Operand(texts[kSpecFeeText], "加工费(%)");

  // With a material cost of 6000, fee 10, profit 20 and fixed cost 500, A is 6, B is 0.6, the base
  // is 600 + 6000 = 6600, C is 1.32, D is 0.5 and Total is 8.42.
  SpecCostParts parts;
  const long double material = cost;
  parts.A = FloatToStr(material / 1000);
  parts.B = FloatToStr(subject.Finite(((fee / 100) * material) / 1000, "加工费(%)"));
  // The profit is taken on material and fee as shown, never on the fixed cost.
  const long double base = subject.Finite(StrToFloat(parts.B) * 1000 + material, "加工费(%)");
  parts.C = FloatToStr(subject.Finite(((profit / 100) * base) / 1000, "利润(%)"));
  parts.D = FloatToStr(fixed / 1000);
  // Summing the texts read back makes the total agree with the parts as shown. Keep the order of
  // the additions, as another one can round differently.
  parts.Total = subject.Finite(((StrToFloat(parts.A) + StrToFloat(parts.C)) + StrToFloat(parts.B)) + StrToFloat(parts.D),
                               "固定成本");
  return parts;
}

double SpecWeight(const SpecTexts& texts, std::string_view model_name, std::string_view spec_name) {
  const spec_cost::Subject subject{model_name, spec_name};
  double weight = 0;
  // All fifty norms count here, whether or not the composition names their column, so a norm can
  // add weight without adding cost.
  for (int i = 0; i < kSpecNormCount; ++i) {
    const std::string norm(Trim(texts[static_cast<size_t>(i)]));
    if (norm.empty()) continue;
    const std::string column = "FBOM" + std::to_string(i + 1);
    weight = static_cast<double>(subject.Finite(weight + subject.Operand(norm, column), column));
  }
  return weight;
}

SpecCostResult SpecCost(const SpecTexts& texts, const std::vector<CompositionRow>& composition,
                        const PriceLookup& price, std::string_view model_name, std::string_view spec_name) {
  SpecCostResult result;
  result.CurWeight = SpecWeight(texts, model_name, spec_name);
  // The cast assigns only the base part and keeps CurWeight. As the weight is worked out first, an
  // unreadable norm in any of the fifty columns raises before a price is looked up.
  static_cast<SpecCostParts&>(result) = SpecCostOnly(texts, composition, price, model_name, spec_name);
  return result;
}

}  // namespace app
