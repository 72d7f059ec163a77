#include "app/quote/quote_cell_rules.h"

#include <optional>

#include "app/helpers/number_conversions.h"
#include "app/helpers/trim.h"
#include "app/lines/quote_line.h"
#include "platform/ui/grid/grid_model.h"

namespace app {

namespace quote_cell_rules {

// A line's operands, each read when a step first needs it, so that a bad
// cell fails the step that uses it and not the ones before.
class Line {
 public:
  Line(platform::GridModel& grid, int row, int committed_col, std::optional<std::string_view> committed,
       const std::string& price_format)
      : grid_(grid), row_(row), committed_col_(committed_col), committed_(committed), format_(price_format) {}

  long double Operand(int col) const {
    // A loaded cell's stored value counts, not its rounded text.
    const std::string stored = committed_ && col == committed_col_ ? std::string() : grid_.CellHiddenText(col, row_);
    std::string_view text = committed_ && col == committed_col_ ? *committed_
                            : stored.empty()                    ? grid_.CellView(col, row_)
                                                                : std::string_view(stored);
    text = Trim(text);
    return text.empty() ? 0 : QuoteCellNumber(grid_, col, row_, text);
  }

  // A. amount := q × p.
  void Amount(bool empty_zero) {
    const std::string text = FormatFloat("0.00", Operand(QuoteCol::Qty) * Operand(QuoteCol::Price));
    Put(QuoteCol::Amount, text, empty_zero);
  }
  // B. floated price := (f / 100 + 1) × p under the price pattern.
  void PriceFD() {
    const long double floated = (Operand(QuoteCol::FuDong) / 100 + 1) * Operand(QuoteCol::Price);
    grid_.SetCell(QuoteCol::PriceFD, row_, FormatFloat(format_, floated));
  }
  // C. floated amount := the floated price as its cell shows it × q.
  void AmountFD(bool empty_zero) {
    const long double shown = Operand(QuoteCol::PriceFD);
    Put(QuoteCol::AmountFD, FormatFloat("0.00", shown * Operand(QuoteCol::Qty)), empty_zero);
  }
  // D. profit := q × (unrounded floated price − g); "0.00" stays.
  void Profit() {
    const long double q = Operand(QuoteCol::Qty);
    const long double floated = (Operand(QuoteCol::FuDong) / 100 + 1) * Operand(QuoteCol::Price);
    grid_.SetCell(QuoteCol::LR, row_, FormatFloat("0.00", q * (floated - Operand(QuoteCol::GRCB))));
    DropStoredValue(grid_, QuoteCol::LR, row_);
  }

 private:
  void Put(int col, const std::string& text, bool empty_zero) {
    grid_.SetCell(col, row_, empty_zero && StrToFloat(text) == 0 ? std::string() : text);
    DropStoredValue(grid_, col, row_);
  }

  platform::GridModel& grid_;
  int row_;
  int committed_col_;
  std::optional<std::string_view> committed_;
  const std::string& format_;
};

}  // namespace quote_cell_rules

void QuoteCellRule(platform::GridModel& grid, int col, int row, std::string_view value,
                   const std::string& price_format) {
  quote_cell_rules::Line line(grid, row, col, value, price_format);
  switch (col) {
    case QuoteCol::Guige:
      if (Trim(grid.CellView(QuoteCol::Unit, row)).empty()) grid.SetCell(QuoteCol::Unit, row, kDefaultQuoteUnit);
      break;
    case QuoteCol::Qty:
      line.Amount(true);
      line.AmountFD(true);
      line.Profit();
      break;
    case QuoteCol::Price:
      line.Amount(true);
      line.PriceFD();
      line.AmountFD(true);
      line.Profit();
      break;
    case QuoteCol::FuDong:
    case QuoteCol::GRCB:
      line.PriceFD();
      line.AmountFD(true);
      line.Profit();
      break;
    default:
      break;
  }
}

void FloatQuoteLine(platform::GridModel& grid, int row, const std::string& price_format) {
  quote_cell_rules::Line line(grid, row, -1, std::nullopt, price_format);
  line.Amount(false);
  line.PriceFD();
  line.AmountFD(false);
  line.Profit();
}

}  // namespace app
