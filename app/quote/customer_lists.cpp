/*
 * Builds the quote form's two customer lists from two queries, the register first and the quotes
 * second. The quotes' customers are then merged into the register's list, skipping names it
 * already holds.
 */
#include "app/quote/customer_lists.h"

#include <algorithm>

#include "app/data/data_module.h"
#include "app/helpers/close_on_exit.h"
#include "engine/datasets/query/query.h"
#include "platform/text/code_page.h"
#include "platform/text/collation.h"

namespace app {

CustomerLists LoadCustomerLists(DataModule& data) {
  CustomerLists lists;
  {
    // Both queries use Q1, so each has its own block that closes it before the next step.
    roz::TABSQuery& query =
        data.Open(QueryRole::Q1, "select fname from picuslink where FHide=0 and FParentID<>0");
    CloseOnExit close(query);
    for (query.MoveFirst(); !query.Eof(); query.MoveNext()) lists.edCustomer.push_back(FieldText(query, "fname"));
  }
  {
    roz::TABSQuery& query = data.Open(QueryRole::Q1, "select distinct(FCustomer) as FCustomer from lxquote");
    CloseOnExit close(query);
    for (query.MoveFirst(); !query.Eof(); query.MoveNext()) {
      std::string customer = FieldText(query, "FCustomer");
      if (!customer.empty()) lists.edCS.push_back(std::move(customer));
    }
  }
  // Wide copies of edCustomer's names, converted once for the repeated comparisons.
  std::vector<std::u16string> listed;
  listed.reserve(lists.edCustomer.size());
  for (const std::string& name : lists.edCustomer) listed.push_back(platform::Utf8ToUtf16(name));
  for (const std::string& customer : lists.edCS) {
    const std::u16string wide = platform::Utf8ToUtf16(customer);
    const bool known = std::any_of(listed.begin(), listed.end(), [&](const std::u16string& name) {
      return platform::CompareWideText(name, wide, platform::CaseSensitivity::Insensitive) == 0;
    });
    if (known) continue;
    lists.edCustomer.push_back(customer);
    // Added here too, so "Acme" and "ACME" from quotes give one item in edCustomer, the first met,
    // while edCS keeps both.
    listed.push_back(wide);
  }
  return lists;
}

}  // namespace app
