// The drop-down lists of the quote's lines grid and the look-ups behind
// them. Names typed by the user are bound, never put into the text, and
// upper-cased by the engine on both sides of a comparison, so a name
// matches itself whatever letters it holds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace app {

class DataModule;

// Every model name of the catalogue, once each, in order.
std::vector<std::string> QuoteModelItems(DataModule& data);

// The units of the register and those used in saved quotes, once each;
// lines saved without a unit add nothing.
std::vector<std::string> QuoteUnitItems(DataModule& data);

// The catalogue id of the model of that name (compared upper-cased), as
// text; empty when there is none. `models_only` leaves the classes out.
std::string QuoteModelID(DataModule& data, std::string_view model, bool models_only);

// The specifications of the model in the first standard's consumption
// table, once each, in order; empty for an unknown model.
std::vector<std::string> QuoteSpecItems(DataModule& data, std::string_view model_id);

// The phone and fax of the customer of exactly that name in the customer
// register; found is false when there is none.
struct CustomerContact {
  bool found = false;
  std::string phone;
  std::string fax;
};
CustomerContact QuoteCustomerContact(DataModule& data, std::string_view customer);

}  // namespace app
