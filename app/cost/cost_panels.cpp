/*
 * Works out specification prices and writes them to the grid and to the text panels beside it. A
 * click loads the data for one row and passes it to Show, which fills the panels and that row's
 * weight and price cells. Refresh recomputes prices already on screen after data has changed,
 * while Recalc prices each row that has an identifier. The identifier of the shown row is
 * remembered between calls, so Refresh can tell whether the panels still belong to the current
 * row. Database and calculation errors are caught and reported through the prompts, and the
 * methods then return false.
 */
#include "app/cost/cost_panels.h"

#include <exception>
#include <optional>
#include <unordered_map>
#include <utility>

#include "app/cost/cost_data.h"
#include "app/cost/row_progress.h"
#include "app/data/data_module.h"
#include "app/data/error_text.h"
#include "app/data/guarded.h"
#include "app/helpers/number_conversions.h"
#include "app/helpers/trim.h"
#include "platform/ui/grid/grid_model.h"
#include "platform/ui/prompts/prompts.h"

namespace app {

namespace cost_panels {

// Below this the grid is not a specification grid (a class node's 2x2).
constexpr int kSpecGridMinCols = 11;
// Norm columns start here and end at ColCount() - 4; the weight is at ColCount() - 3 and the price
// at ColCount() - 2. With 13 columns the norms are 8 and 9, the weight 10 and the price 11.
constexpr int kFirstNormCol = 8;

}  // namespace cost_panels

std::string ModelCaptionText(const std::string& model_name, const std::string& spec_text) {
  return "型号规格:  " + model_name + " " + spec_text;
}

std::string MaterialPriceLine(const std::string& name, const std::string& price) { return name + ": " + price; }

std::vector<std::string> DetailPriceLines(const SpecCostParts& parts, const std::string& pattern) {
  // The parts are held as texts, so each is converted to a number before the price pattern is
  // applied.
  const auto shown = [&pattern](const std::string& part) { return FormatFloat(pattern, StrToFloat(part)); };
  return {"",
          "其中: ",
          "1.材料成本    " + shown(parts.A),
          "2.固定成本    " + shown(parts.D),
          "3.加  工  费    " + shown(parts.B),
          "4.利        润    " + shown(parts.C)};
}

SpecCostPanels::SpecCostPanels(platform::GridModel& grid, platform::Prompts& prompts)
    : grid_(grid), prompts_(prompts) {}

std::string SpecCostPanels::BillPrice() const {
  // Show stores an empty line first and the formatted total second; before the first Show and
  // after Clear there is no second line, and the result is empty.
  return model_price_.Lines.size() > 1 ? model_price_.Lines[1] : std::string();
}

std::string SpecCostPanels::BillWeight() const { return FormatFloat(SysParas.PriceFormat, cur_weight_); }

void SpecCostPanels::Notify() {
  if (changed) changed();
}

std::string SpecCostPanels::RowID(int row) const {
  // Gives an empty text for the header, for rows past the data and for grids too narrow to list
  // specifications, so callers need only one test.
  if (grid_.ColCount() < cost_panels::kSpecGridMinCols || row <= 0 || row > grid_.LastDataRow()) return {};
  return std::string(Trim(grid_.CellView(1, row)));
}

bool SpecCostPanels::ClickCell(const TBases& model, int row) {
  std::string id = RowID(row);
  // A click that hits no specification changes nothing and is not a failure.
  if (id.empty()) return true;
  last_parts_.reset();
  // The identifier is stored before loading. If loading fails, last_parts_ stays empty but the row
  // still counts as shown, so a later Refresh tries it again.
  shown_id_ = std::move(id);
  try {
    caption_ = ModelCaptionText(model.Name, grid_.Cell(4, row));
    DataModule& data = frmData();
    const MaterialPrices prices = MaterialPrices::Load(data);
    const std::vector<CompositionRow> composition = LoadComposition(data, model.ID);
    const SpecTexts texts = LoadSpecTexts(data, SysParas.ConsumeTable, StrToInt(shown_id_));
    Show(model, row, prices, composition, texts);
  } catch (const std::exception& error) {
    // Listeners are told before the error box opens, so they can already show the new caption
    // while it is up.
    Notify();
    ShowErrorBox(prompts_, error);
    return false;
  }
  Notify();
  return true;
}

// Fills the panels and the row from data already loaded, so ClickCell and Refresh share it. It may
// throw part way, for example on a text that is no number; callers have to deal with half-filled
// panels.
void SpecCostPanels::Show(const TBases& model, int row, const MaterialPrices& prices,
                          const std::vector<CompositionRow>& composition, const SpecTexts& texts) {
  using platform::Alignment;
  const int cols = grid_.ColCount();
  caption_ = ModelCaptionText(model.Name, grid_.Cell(4, row));
  material_price_.Lines.clear();
  for (const CompositionRow& material : composition) {
    material_price_.Lines.push_back(MaterialPriceLine(prices.Name(material.MaterialID), prices.Price(material.MaterialID)));
  }
  material_price_.Visible = SwitchOn(SysParas.ShowMaterialPrice);

  cur_weight_ = SpecWeight(texts, model.Name, grid_.Cell(4, row));
  const SpecCostParts parts = SpecCostOnly(texts, composition, prices.Lookup(), model.Name, grid_.Cell(4, row));
  last_parts_ = parts;

  const std::string pattern = SysParas.PriceFormat;
  model_price_.Lines = {"", FormatFloat(pattern, parts.Total)};
  // Written also when the total is 0, so emptied norms never leave an old price.
  grid_.SetCell(cols - 2, row, model_price_.Lines[1]);
  grid_.SetCellAlignment(cols - 2, row, Alignment::Right);
  detail_price_.Lines = DetailPriceLines(parts, pattern);
  detail_price_.Visible = SwitchOn(SysParas.ShowDetailCost);
  model_price_.Visible = SwitchOn(SysParas.ShowStructureCost);

  long double weight = 0;
  // This sum comes from the norm cells on screen, not from texts, and is separate from
  // cur_weight_. With only 11 columns the range 8 to 7 is empty and the weight stays 0.
  for (int col = cost_panels::kFirstNormCol; col <= cols - 4; ++col) {
    const std::string_view text = Trim(grid_.CellView(col, row));
    if (!text.empty()) weight += StrToFloat(text);
  }
  // A zero weight is shown as a blank cell.
  grid_.SetCell(cols - 3, row, weight == 0 ? std::string() : FloatToStr(weight));
  grid_.SetCellAlignment(cols - 3, row, Alignment::Right);
}

void SpecCostPanels::Clear() {
  caption_ = kInitialCaption;
  material_price_.Lines.clear();
  model_price_.Lines.clear();
  detail_price_.Lines.clear();
  cur_weight_ = 0;
  last_parts_.reset();
  shown_id_.clear();
  Notify();
}

bool SpecCostPanels::Refresh(const TBases& model, int current_row) {
  const int cols = grid_.ColCount();
  if (cols < cost_panels::kSpecGridMinCols) {
    Clear();
    return true;
  }
  // The panels are kept only if the row they show is still the current one, compared by identifier
  // because the grid may have been refilled since.
  const bool panels = !shown_id_.empty() && shown_id_ == RowID(current_row);
  std::optional<std::string> failure;
  const auto failed = [&failure](const std::exception& error) {
    // Only the first error is kept, so many failing rows lead to one message.
    if (!failure) failure = DescribeError(error).message;
  };
  {
    // The inner block ends the grid update before Notify and the error message run.
    platform::GridModel::UpdateScope update(grid_);
    // One read of each for the whole grid and the panels: the composition,
    // the prices and the model's consumption rows.
    std::optional<MaterialPrices> prices;
    std::vector<CompositionRow> composition;
    std::unordered_map<int32_t, SpecTexts> specs;
    try {
      DataModule& data = frmData();
      composition = LoadComposition(data, model.ID);
      prices.emplace(MaterialPrices::Load(data));
      specs = LoadModelSpecTexts(data, SysParas.ConsumeTable, model.ID);
    } catch (const std::exception& error) {
      // From here on, prices having a value means that all three reads succeeded. It is set before
      // the last read, so a failure there has to empty it again.
      prices.reset();
      failed(error);
    }
    const auto texts_of = [&specs](std::string_view id_text) {
      const auto found = specs.find(StrToInt(id_text));
      return found == specs.end() ? SpecTexts{} : found->second;
    };
    const std::string pattern = SysParas.PriceFormat;
    for (int row = 1; row <= grid_.LastDataRow(); ++row) {
      // Show writes this row further down, together with the panels.
      if (panels && row == current_row) continue;
      const std::string_view id_text = Trim(grid_.CellView(1, row));
      // Only rows that already show a price are recomputed; rows not priced so far stay blank.
      if (id_text.empty() || Trim(grid_.CellView(cols - 2, row)).empty()) continue;
      // No figure rather than one worked out from the old data.
      std::string figure;
      if (prices) {
        try {
          figure = FormatFloat(pattern, SpecCostOnly(texts_of(id_text), composition, prices->Lookup(), model.Name,
                                                     grid_.Cell(4, row)).Total);
        } catch (const std::exception& error) {
          // One failing row gets a blank price and the loop goes on with the next.
          failed(error);
        }
      }
      grid_.SetCell(cols - 2, row, figure);
    }
    if (panels) {
      last_parts_.reset();
      bool shown = false;
      if (prices) {
        try {
          Show(model, current_row, *prices, composition, texts_of(shown_id_));
          shown = true;
        } catch (const std::exception& error) {
          failed(error);
        }
      }
      // Show may have stopped half way, so the price cell is blanked and all panels are cleared
      // instead of mixing old and new figures.
      if (!shown) {
        grid_.SetCell(cols - 2, current_row, "");
        Clear();
      }
    } else if (!shown_id_.empty()) {
      // The panels belong to a row that is no longer current, so they are emptied.
      Clear();
    }
  }
  Notify();
  if (!failure) return true;
  prompts_.Error(*failure);
  return false;
}

// Unlike Refresh, this also prices rows whose price cell is blank, and it leaves the panels alone.
// Prices and composition are read once, the consumption row once per specification.
bool SpecCostPanels::Recalc(const TBases& model) {
  using platform::Alignment;
  const int cols = grid_.ColCount();
  if (cols < cost_panels::kSpecGridMinCols) return true;
  std::optional<std::string> failure;
  {
    ProgressScope progress(progress_, 1, grid_.RowCount() - 1);
    platform::GridModel::UpdateScope update(grid_);
    try {
      DataModule& data = frmData();
      const MaterialPrices prices = MaterialPrices::Load(data);
      const std::vector<CompositionRow> composition = LoadComposition(data, model.ID);
      const std::string table = SysParas.ConsumeTable;
      const std::string pattern = SysParas.PriceFormat;
      for (int row = 1; row <= grid_.LastDataRow(); ++row) {
        // Stepping comes before the identifier test, so blank rows count towards the progress too.
        progress.Step();
        const std::string_view id_text = Trim(grid_.CellView(1, row));
        if (id_text.empty()) continue;
        const SpecTexts texts = LoadSpecTexts(data, table, StrToInt(id_text));
        const SpecCostParts parts =
            SpecCostOnly(texts, composition, prices.Lookup(), model.Name, grid_.Cell(4, row));
        grid_.SetCell(cols - 2, row, FormatFloat(pattern, parts.Total));
        grid_.SetCellAlignment(cols - 2, row, Alignment::Right);
      }
    } catch (const std::exception& error) {
      // The first error ends the run; rows above it keep their new prices and those below their
      // old ones.
      failure = DescribeError(error).message;
    }
  }
  if (!failure) return true;
  prompts_.Error(*failure);
  return false;
}

}  // namespace app
