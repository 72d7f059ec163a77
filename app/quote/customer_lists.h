// The two customer drop-downs of the quote form: edCustomer (the customer
// register, then the quotes' other customers) and edCS (the quotes'
// customers).
#pragma once

#include <string>
#include <vector>

namespace app {

class DataModule;

struct CustomerLists {
  // The register's customers (FHide 0, FParentID not 0) in result order,
  // then each distinct customer of lxquote not listed yet, compared without
  // regard to letter case.
  std::vector<std::string> edCustomer;
  // The distinct customers of lxquote as the engine's DISTINCT gives them
  // (case-sensitive).
  std::vector<std::string> edCS;
};

// Quotes saved without a customer add no empty item.
CustomerLists LoadCustomerLists(DataModule& data);

}  // namespace app
