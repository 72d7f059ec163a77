/*
 * Loads the database inputs of a cost calculation into plain values, so that callers can work out
 * many rows without holding a query open. Prices and names go into a map keyed by material, a
 * composition into an ordered list, and the consumption columns of a specification into a fixed
 * array of texts. The loaders share the Q1 query of the data module, so each copies what it needs
 * and finishes with the query before returning. Specifications can be read one at a time or for a
 * whole model with one select.
 */
#include "app/cost/cost_data.h"

#include "app/data/data_module.h"
#include "app/helpers/close_on_exit.h"
#include "engine/datasets/query/query.h"

namespace app {

MaterialPrices MaterialPrices::Load(DataModule& data) {
  MaterialPrices prices;
  roz::TABSQuery& query = data.Open(QueryRole::Q1, "select FItemID,FPrice,FName from lxmaterial");
  CloseOnExit close(query);
  for (query.MoveFirst(); !query.Eof(); query.MoveNext()) {
    // try_emplace leaves an existing entry alone, so the first row of a repeated FItemID wins.
    prices.entries_.try_emplace(FieldInteger(query, "FItemID"),
                                Entry{FieldText(query, "FPrice"), FieldText(query, "FName")});
  }
  return prices;
}

std::string MaterialPrices::Price(int32_t material_id) const {
  const auto it = entries_.find(material_id);
  // A missing material and an empty price look the same to the caller: both give an empty text.
  return it == entries_.end() ? std::string() : it->second.Price;
}

std::string MaterialPrices::Name(int32_t material_id) const {
  const auto it = entries_.find(material_id);
  return it == entries_.end() ? std::string() : it->second.Name;
}

PriceLookup MaterialPrices::Lookup() const {
  // The lambda holds a pointer to this object, so the MaterialPrices must outlive the lookup and
  // must not be moved while it is in use.
  return [this](int32_t material_id) { return Price(material_id); };
}

std::vector<CompositionRow> LoadComposition(DataModule& data, int32_t model_id) {
  std::vector<CompositionRow> rows;
  // FIndex order is the order in which the composition form saved its rows, and hidden rows are
  // left out.
  roz::TABSQuery& query =
      data.Open(QueryRole::Q1, "select FMaterialID,FFieldName from lxrelate where FHide=0 and FClassID=:model order by FIndex",
                {{"model", int64_t{model_id}}});
  CloseOnExit close(query);
  for (query.MoveFirst(); !query.Eof(); query.MoveNext()) {
    rows.push_back({FieldInteger(query, "FMaterialID"), FieldText(query, "FFieldName")});
  }
  return rows;
}

namespace cost_data {

// L of the query's current row.
SpecTexts SpecTextsOfRow(roz::TABSQuery& query) {
  SpecTexts texts;
  // Columns are numbered from 1 and slots from 0: FBOM1 goes to slot 0, FBOM2 to slot 1. The fixed
  // cost, profit and fee follow in their own named slots.
  for (int i = 0; i < kSpecNormCount; ++i) {
    texts[static_cast<size_t>(i)] = FieldText(query, "FBOM" + std::to_string(i + 1));
  }
  texts[kSpecFixedCostText] = FieldText(query, "Fgudingchengben");
  texts[kSpecProfitText] = FieldText(query, "Flirun");
  texts[kSpecFeeText] = FieldText(query, "Fjiagongfei");
  return texts;
}

}  // namespace cost_data

SpecTexts LoadSpecTexts(DataModule& data, std::string_view consume_table, int32_t spec_id) {
  // A table name cannot be bound as a parameter, so it is checked before it joins the statement
  // text.
  const std::string table = data.CheckConsumeTable(consume_table);
  roz::TABSQuery& query =
      data.Open(QueryRole::Q1, "select * from " + table + " where FModelID=:id", {{"id", int64_t{spec_id}}});
  CloseOnExit close(query);
  // An identifier without a row is not an error; the caller gets an array of empty texts.
  if (query.Eof()) return {};
  return cost_data::SpecTextsOfRow(query);
}

std::unordered_map<int32_t, SpecTexts> LoadModelSpecTexts(DataModule& data, std::string_view consume_table,
                                                          int32_t model_id) {
  const std::string table = data.CheckConsumeTable(consume_table);
  roz::TABSQuery& query =
      data.Open(QueryRole::Q1, "select * from " + table + " where FClassID=:model", {{"model", int64_t{model_id}}});
  CloseOnExit close(query);
  std::unordered_map<int32_t, SpecTexts> texts;
  for (query.MoveFirst(); !query.Eof(); query.MoveNext()) {
    const int32_t id = FieldInteger(query, "FModelID");
    // Testing first avoids reading all the columns of a repeated FModelID just to throw them away.
    if (texts.find(id) == texts.end()) texts.emplace(id, cost_data::SpecTextsOfRow(query));
  }
  return texts;
}

}  // namespace app
