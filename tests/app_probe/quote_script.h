// What the quote window's probe commands share across their files: the
// date form of the scripts, the `print` output, and the saving side's
// script commands (quote_save_commands.cpp).
#pragma once

#include <string>
#include <vector>

#include "platform/text/date_time.h"

namespace app {
class QuoteFormLogic;
}  // namespace app

namespace app_probe {

// yyyy-mm-dd; anything else raises AppError.
platform::DateParts ParseQuoteDay(const std::string& text);
std::string QuoteDayText(const platform::DateParts& date);

// The lines grid (grid_print.h), then "header customer=... interid=...".
void PrintQuote(const app::QuoteFormLogic& quote);

// The saving side's script commands; false when `words` is none of them.
bool RunQuoteSaveCommand(app::QuoteFormLogic& quote, const std::vector<std::string>& words);

}  // namespace app_probe
