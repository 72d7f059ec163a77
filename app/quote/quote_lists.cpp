/*
 * Runs the small read queries behind the quote's drop-down lists and look-ups and hands the
 * results back as plain strings. The list functions and QuoteModelID go through Column, which
 * gathers one field of each row, while QuoteCustomerContact reads a single row itself. They share
 * the query Q1, so each closes it before returning and no result depends on it staying open. The
 * text id from QuoteModelID is what QuoteSpecItems expects, with an empty id meaning an unknown
 * model.
 */
#include "app/quote/quote_lists.h"

#include <algorithm>

#include "app/data/data_module.h"
#include "app/helpers/close_on_exit.h"
#include "app/helpers/number_conversions.h"
#include "app/helpers/trim.h"
#include "engine/datasets/query/query.h"

namespace app {

namespace quote_lists {

std::vector<std::string> Column(DataModule& data, std::string_view sql, std::string_view field,
                                const SqlParams& params = {}) {
  std::vector<std::string> items;
  roz::TABSQuery& query = data.Open(QueryRole::Q1, sql, params);
  CloseOnExit close(query);
  for (query.MoveFirst(); !query.Eof(); query.MoveNext()) items.push_back(FieldText(query, field));
  return items;
}

}  // namespace quote_lists

std::vector<std::string> QuoteModelItems(DataModule& data) {
  return quote_lists::Column(
      data, "select distinct(FName) as fxinghao from lxproductclass where FParentID<>0 order by fxinghao", "fxinghao");
}

std::vector<std::string> QuoteUnitItems(DataModule& data) {
  // The union drops duplicates across both tables, so a unit that is registered and also used in
  // quotes appears once.
  std::vector<std::string> units = quote_lists::Column(
      data, "select fname as funit from lxUnit union select distinct(funit) as funit from lxquote", "funit");
  // A saved line without a unit comes back as an empty (NULL) row.
  units.erase(std::remove_if(units.begin(), units.end(), [](const std::string& unit) { return unit.empty(); }),
              units.end());
  return units;
}

std::string QuoteModelID(DataModule& data, std::string_view model, bool models_only) {
  // Rows with FParentID 0 are the classes; the added condition keeps a class from being taken for
  // a model of the same name.
  const std::string sql = std::string("select FClassID from lxproductclass where ") +
                          (models_only ? "FParentID<>0 and " : "") + "Upper(FName)=Upper(:model)";
  const std::vector<std::string> ids = quote_lists::Column(data, sql, "FClassID", {{"model", std::string(model)}});
  return ids.empty() ? std::string() : std::string(Trim(ids.front()));
}

std::vector<std::string> QuoteSpecItems(DataModule& data, std::string_view model_id) {
  // Answers the empty id of an unknown model here, before StrToInt would have to read a blank
  // text.
  if (Trim(model_id).empty()) return {};
  return quote_lists::Column(data,
                             "select distinct(fguige) as fguige from lxconsume where FClassID=:id order by fguige",
                             "fguige", {{"id", int64_t{StrToInt(model_id)}}});
}

CustomerContact QuoteCustomerContact(DataModule& data, std::string_view customer) {
  CustomerContact contact;
  roz::TABSQuery& query = data.Open(QueryRole::Q1, "select fphone,ffax,faddress from picuslink where fname=:name",
                                    {{"name", std::string(customer)}});
  CloseOnExit close(query);
  query.MoveFirst();
  // found separates an unknown customer from a registered one whose phone and fax are both blank.
  if (query.Eof()) return contact;
  contact.found = true;
  contact.phone = std::string(Trim(FieldText(query, "fphone")));
  contact.fax = std::string(Trim(FieldText(query, "ffax")));
  return contact;
}

}  // namespace app
