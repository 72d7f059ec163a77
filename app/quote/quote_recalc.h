// The quote's price recalculation: each line's price per metre and weight
// from its specification's current norms and the materials' prices, by the
// same routine as the main window's cost (SpecCost), so both show the same
// price for the same specification.
#pragma once

#include <string>

namespace platform {
class GridModel;
}

namespace app {

class DataModule;

// Lines 1 .. last of the lines grid: a line with both model and
// specification whose model (a model of the catalogue, name compared
// upper-cased) has that specification (compared upper-cased) in
// `consume_table` gets col 7 := the price and col 15 := the weight, both
// under `price_format`, zero included; other lines keep theirs. Prices and
// each model's composition are read once per call. An error stops at its
// line: the lines before it keep their new values. Returns the lines
// written.
int RecalcQuoteLines(platform::GridModel& grid, DataModule& data, const std::string& consume_table,
                     const std::string& price_format);

}  // namespace app
