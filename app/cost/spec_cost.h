// The cost of one specification: its price per metre in four parts, and
// its weight, from the 53 texts of its consumption row, the model's
// material composition and the materials' prices.
//
// The arithmetic is the program's own and must give the same digits
// wherever a price is shown (main window, quote recalculation): long double
// steps, the material cost kept as a double after every addition, and each
// part turned into text with FloatToStr and read back before it is used.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

inline constexpr int kSpecNormCount = 50;
inline constexpr int kSpecTextCount = 53;
// Positions in SpecTexts after the fifty norms.
inline constexpr int kSpecFixedCostText = 50;  // Fgudingchengben, per km
inline constexpr int kSpecProfitText = 51;     // Flirun, %
inline constexpr int kSpecFeeText = 52;        // Fjiagongfei, %

// L: FBOM1..FBOM50, Fgudingchengben, Flirun, Fjiagongfei as texts (NULL "").
using SpecTexts = std::array<std::string, kSpecTextCount>;

// One shown material of a model: lxrelate's FMaterialID and FFieldName.
struct CompositionRow {
  int32_t MaterialID = 0;
  std::string FieldName;
};

// The FPrice text of a material: "" when it is empty or the material is
// missing.
using PriceLookup = std::function<std::string(int32_t material_id)>;

// The four parts per metre as FloatToStr texts, and their sum.
struct SpecCostParts {
  std::string A;  // material
  std::string B;  // processing fee
  std::string C;  // profit on material and fee
  std::string D;  // fixed cost
  long double Total = 0;
};

struct SpecCostResult : SpecCostParts {
  double CurWeight = 0;  // kg per km: the sum of the fifty norms
};

// The norm number of a composition row, 1..50: FFieldName "FBOM<n>" (any
// case, no leading zero). Anything else raises AppError naming the model
// and the column, so no fixed cost or percentage is ever read as a norm.
int NormNumber(std::string_view field_name, std::string_view model_name);

// The parts and total. A norm, price or extra text that is no number, or
// a result beyond a double, raises AppError naming model, specification
// and column in Chinese; bad composition rows too.
SpecCostParts SpecCostOnly(const SpecTexts& texts, const std::vector<CompositionRow>& composition,
                           const PriceLookup& price, std::string_view model_name, std::string_view spec_name = {});

// The sum of the fifty norms that are not empty after trimming; a norm
// that is no number raises AppError as SpecCostOnly does.
double SpecWeight(const SpecTexts& texts, std::string_view model_name = {}, std::string_view spec_name = {});

// The weight, then the parts: what one specification shows.
SpecCostResult SpecCost(const SpecTexts& texts, const std::vector<CompositionRow>& composition,
                        const PriceLookup& price, std::string_view model_name, std::string_view spec_name = {});

}  // namespace app
