// What a cost command reads from the database: the materials' prices and
// names, a model's composition and a specification's 53 texts. A command
// reads prices and composition once and uses them for all its rows; every
// value is bound, every name checked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/cost/spec_cost.h"

namespace app {

class DataModule;

// FPrice and FName of every material, from one select on lxmaterial. A
// material listed twice keeps its first row, as a one-value lookup would.
class MaterialPrices {
 public:
  static MaterialPrices Load(DataModule& data);

  // FPrice as text ("" when NULL or the material is missing).
  std::string Price(int32_t material_id) const;
  // FName ("" when missing).
  std::string Name(int32_t material_id) const;
  // Price() as a lookup for SpecCost; borrows this object.
  PriceLookup Lookup() const;

 private:
  struct Entry {
    std::string Price;
    std::string Name;
  };
  std::unordered_map<int32_t, Entry> entries_;
};

// The model's shown composition rows (lxrelate, FHide=0) in FIndex order.
std::vector<CompositionRow> LoadComposition(DataModule& data, int32_t model_id);

// L of the specification from the consumption table (one of the five,
// checked). No such row gives 53 empty texts.
SpecTexts LoadSpecTexts(DataModule& data, std::string_view consume_table, int32_t spec_id);

// L of every specification of the model in the consumption table, by
// FModelID, from one select (a specification listed twice keeps its first
// row, as LoadSpecTexts does).
std::unordered_map<int32_t, SpecTexts> LoadModelSpecTexts(DataModule& data, std::string_view consume_table,
                                                          int32_t model_id);

}  // namespace app
