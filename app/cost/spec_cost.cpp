#include "app/cost/spec_cost.h"

#include "app/data/app_error.h"
#include "app/helpers/number_conversions.h"
#include "app/helpers/trim.h"

namespace app {

namespace spec_cost {

// A text or "0" when it is empty.
std::string_view OrZero(const std::string& text) { return text.empty() ? std::string_view("0") : text; }

}  // namespace spec_cost

int NormNumber(std::string_view field_name, std::string_view model_name) {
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
                           const PriceLookup& price, std::string_view model_name) {
  using spec_cost::OrZero;
  double cost = 0;
  for (const CompositionRow& row : composition) {
    const std::string price_text = price(row.MaterialID);
    const int k = NormNumber(row.FieldName, model_name);
    const std::string& norm = texts[static_cast<size_t>(k - 1)];
    cost = static_cast<double>(cost + StrToFloat(OrZero(norm)) * StrToFloat(OrZero(price_text)));
  }
  const long double fixed = StrToFloat(OrZero(texts[kSpecFixedCostText]));
  const long double profit = StrToFloat(OrZero(texts[kSpecProfitText]));
  const long double fee = StrToFloat(OrZero(texts[kSpecFeeText]));

  SpecCostParts parts;
  const long double material = cost;
  parts.A = FloatToStr(material / 1000);
  parts.B = FloatToStr(((fee / 100) * material) / 1000);
  // The profit is taken on material and fee as shown, never on the fixed cost.
  const long double base = StrToFloat(parts.B) * 1000 + material;
  parts.C = FloatToStr(((profit / 100) * base) / 1000);
  parts.D = FloatToStr(fixed / 1000);
  parts.Total = ((StrToFloat(parts.A) + StrToFloat(parts.C)) + StrToFloat(parts.B)) + StrToFloat(parts.D);
  return parts;
}

double SpecWeight(const SpecTexts& texts) {
  double weight = 0;
  for (int i = 0; i < kSpecNormCount; ++i) {
    const std::string_view norm = Trim(texts[static_cast<size_t>(i)]);
    if (!norm.empty()) weight = static_cast<double>(weight + StrToFloat(norm));
  }
  return weight;
}

SpecCostResult SpecCost(const SpecTexts& texts, const std::vector<CompositionRow>& composition,
                        const PriceLookup& price, std::string_view model_name) {
  SpecCostResult result;
  result.CurWeight = SpecWeight(texts);
  static_cast<SpecCostParts&>(result) = SpecCostOnly(texts, composition, price, model_name);
  return result;
}

}  // namespace app
