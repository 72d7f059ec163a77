/*
 * Rewrites the price and weight of the quote's lines from current data. Each line is narrowed down
 * in steps, from model name to model id, then with the specification to a row of the consumption
 * table, whose texts go into SpecCost; a miss at any step leaves the line as it is. Material
 * prices are loaded before the loop and compositions are kept per model, so all lines of one call
 * are costed on the same figures.
 */
#include "app/quote/quote_recalc.h"

#include <map>
#include <vector>

#include "app/cost/cost_data.h"
#include "app/cost/spec_cost.h"
#include "app/data/data_module.h"
#include "app/helpers/lookups.h"
#include "app/helpers/number_conversions.h"
#include "app/helpers/trim.h"
#include "app/lines/quote_line.h"
#include "app/quote/quote_lists.h"
#include "platform/ui/grid/grid_model.h"

namespace app {

int RecalcQuoteLines(platform::GridModel& grid, DataModule& data, const std::string& consume_table,
                     const std::string& price_format) {
  // A table name cannot be bound as a parameter, so it passes this check before it becomes part of
  // any query text.
  const std::string table = data.CheckConsumeTable(consume_table);
  const MaterialPrices prices = MaterialPrices::Load(data);
  std::map<int32_t, std::vector<CompositionRow>> compositions;
  int written = 0;
  for (int row = 1; row <= grid.LastDataRow(); ++row) {
    const std::string model(Trim(grid.CellView(QuoteCol::Model, row)));
    const std::string spec(Trim(grid.CellView(QuoteCol::Guige, row)));
    if (model.empty() || spec.empty()) continue;
    const std::string model_id = QuoteModelID(data, model, true);
    if (model_id.empty()) continue;
    const int32_t model_key = StrToInt(model_id);
    const std::string spec_id(Trim(GetFieldValue(table, "FModelID",
                                                 " where FClassID=:id and Upper(FGuige)=Upper(:spec)",
                                                 {{"id", int64_t{model_key}}, {"spec", spec}})));
    if (spec_id.empty()) continue;
    const SpecTexts texts = LoadSpecTexts(data, table, StrToInt(spec_id));
    auto found = compositions.find(model_key);
    // Three lines of the same model load its composition once; the other two find it under the
    // model's id.
    if (found == compositions.end()) found = compositions.emplace(model_key, LoadComposition(data, model_key)).first;
    const SpecCostResult cost = SpecCost(texts, found->second, prices.Lookup(), model, spec);
    grid.SetCell(QuoteCol::Price, row, FormatFloat(price_format, cost.Total));
    grid.SetCell(QuoteCol::Weight, row, FormatFloat(price_format, cost.CurWeight));
    DropStoredValue(grid, QuoteCol::Weight, row);
    ++written;
  }
  return written;
}

}  // namespace app
