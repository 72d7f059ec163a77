// The quote window's history and a quote reopened from it, as the day and
// the next morning both see them.
#pragma once

#include <QString>

#include "tests/e2e/driver/driver.h"

namespace e2e {

// The figures of a quote line (model to profit), joined with '|'.
QString QuoteLineText(platform::GridView* grid, int row);

// Opens the history from the main window, searches today's quotes and
// checks that the day's two lines are listed with their sums; returns the
// quote window.
Task<QWidget*> SearchTodaysQuotes(QWidget* main);

// Double-clicks the history's first line, answering the question about the
// quote being edited with 否 when `editing`, and checks the reopened lines
// and customer.
Task<> ReopenFirstQuote(QWidget* quote, bool editing);

}  // namespace e2e
