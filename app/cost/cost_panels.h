// SpecCostPanels: the main window's price panels and the specification
// grid's weight and cost columns, as a click on a row and the popup's batch
// command fill them.
//
// The grid has FillSpecGrid's layout: column 1 the specification id (the
// consumption row's FModelID), 4 its text, 8 .. C-4 the norms, C-3 the
// weight, C-2 the cost (C = column count). Prices and composition are read
// once per command from the current data module (frmData()); the
// consumption table, the number pattern and the switches come from
// SysParas at the moment of the command.
//
// The main window owns one object, calls ClickCell whenever a row becomes
// current (a click, the keys, a stored edit), Recalc from the popup, Clear
// when the grid is read again and Refresh when the data behind the figures
// changed, and shows ModelCaption() and the three memos after each call (or
// on `changed`). Errors are shown in an error box through the prompts with
// the shared error text, never thrown.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/cost/cost_data.h"
#include "app/cost/spec_cost.h"
#include "app/startup/sys_paras.h"

namespace platform {
class GridModel;
class Prompts;
}  // namespace platform

namespace app {

class RowProgress;

// A memo of the price panels: its lines and whether it is shown.
struct PanelMemo {
  std::vector<std::string> Lines;
  bool Visible = true;
};

class SpecCostPanels {
 public:
  static constexpr const char* kInitialCaption = "型号规格";

  // Both borrowed; they must outlive this object.
  SpecCostPanels(platform::GridModel& grid, platform::Prompts& prompts);

  // The progress bar of Recalc (nil: none). Borrowed.
  void SetProgress(RowProgress* progress) { progress_ = progress; }

  // advgridClickCell: the cost of the row's specification of `model` (the
  // selected tree node) into the panels, the cost cell (also when 0) and
  // the weight cell, and CurWeight. The header row, a row past the data or
  // one without an id does nothing and returns true. On an error the
  // panels keep what was filled before it; the box is shown and false
  // returned.
  bool ClickCell(const TBases& model, int row);

  // nrecalcClick: the cost cell of every data row with an id. Stops at the
  // first failing row (earlier rows stay written), shows the box and
  // returns false.
  bool Recalc(const TBases& model);

  // The grid was read again (another model or standard, a deleted row, a
  // restore): the panels go back to their empty state, CurWeight to 0.
  void Clear();

  // The data behind the figures changed (a material price, norms changed
  // in bulk): every cost cell that shows a figure is worked out again and
  // the panels again for `current_row` when they show its specification
  // (cleared when they show one that is no longer current). A row whose
  // cost fails loses its figure; one box names the first failure, and
  // false is returned.
  bool Refresh(const TBases& model, int current_row);

  // pModel's caption.
  const std::string& ModelCaption() const { return caption_; }
  const PanelMemo& MaterialPrice() const { return material_price_; }  // lmaterialprice
  const PanelMemo& ModelPrice() const { return model_price_; }        // lModelPrice
  const PanelMemo& DetailPrice() const { return detail_price_; }      // lDetailPrice

  // The weight of the specification last calculated by a click.
  double CurWeight() const { return cur_weight_; }
  // The price the quote hand-over takes: line 1 of lModelPrice (counted
  // from 0: the total as shown), "" before the first calculation.
  std::string BillPrice() const;
  // The weight the hand-over takes: CurWeight under SysParas.PriceFormat.
  std::string BillWeight() const;
  // The parts of the last click that got that far; reset by every click
  // that reaches a specification.
  const std::optional<SpecCostParts>& LastParts() const { return last_parts_; }

  // Called after every click that reached the panels, also when it ended
  // by an error (before the box).
  std::function<void()> changed;

 private:
  // The row's figures from what the command read: the panels, CurWeight,
  // the weight and cost cells.
  void Show(const TBases& model, int row, const MaterialPrices& prices, const std::vector<CompositionRow>& composition,
            const SpecTexts& texts);
  void Notify();
  // The row's id, or "" for the header, a row past the data or no id.
  std::string RowID(int row) const;

  platform::GridModel& grid_;
  platform::Prompts& prompts_;
  RowProgress* progress_ = nullptr;
  std::string caption_ = kInitialCaption;
  PanelMemo material_price_;
  PanelMemo model_price_;
  PanelMemo detail_price_;
  double cur_weight_ = 0;
  std::optional<SpecCostParts> last_parts_;
  // The specification id (grid cell 1) the panels show; "" when cleared.
  std::string shown_id_;
};

// The texts of the panels, exactly as shown.
std::string ModelCaptionText(const std::string& model_name, const std::string& spec_text);
std::string MaterialPriceLine(const std::string& name, const std::string& price);
// The six lines of lDetailPrice for the parts under the number pattern.
std::vector<std::string> DetailPriceLines(const SpecCostParts& parts, const std::string& pattern);

}  // namespace app
