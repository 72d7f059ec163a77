// QuoteHeader: the header of a quote as the quote form holds it (texts
// untrimmed, as typed). Saving writes it into every line, loading reads it
// back from the first one, and the printed quote takes its parameters from
// it (trimmed there).
#pragma once

#include <string>

#include "platform/text/date_time.h"

namespace app {

struct QuoteHeader {
  std::string Customer;          // edCustomer
  std::string Phone;             // edPhone1
  std::string Fax;               // edFax1
  std::string Description;       // edDescription
  platform::TDateTime Date = 0;  // eddate, the date part counts
};

}  // namespace app
