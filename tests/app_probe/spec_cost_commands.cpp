// The cost of specifications as the main window computes it.
//
//   app-probe spec cost <db> <model> <row> [--standard <name>]
//     the start routine, the standard switched by its name when given, the
//     model (a model node's name) loaded into the grid, then a click on the
//     grid row (data rows from 1). Prints
//       parts A=<A> B=<B> C=<C> D=<D> total=<FloatToStr(total)>
//       curweight <FloatToStr(CurWeight)>
//       pModel <caption>
//       lmaterialprice <line>, lModelPrice <line>, lDetailPrice <line>
//         (every line, empty ones included)
//       cells weight=<weight cell> cost=<cost cell>
//       handover model=<model> guige=<text> price=<BillPrice> weight=<FormatFloat(PriceFormat, CurWeight)>
//     A failing click shows its box ("alert ..."), prints what the panels
//     hold (no parts line) and exits 1.
//   app-probe spec costs <db> [--standard <name>] [--model <model>]
//     every specification of the model's grid, or of every model in tree
//     order, through the cost routine:
//       <model>\t<FGuige>\tA=<A> B=<B> C=<C> D=<D> total=<..> shown=<FormatFloat> weight=<FloatToStr(CurWeight)>
//     A failing row prints "<model>\t<FGuige>\terror <code> <message>" and
//     the next row follows; a model whose grid cannot be loaded prints one
//     such line with an empty <FGuige>.
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/cost/cost_data.h"
#include "app/cost/cost_panels.h"
#include "app/cost/spec_cost.h"
#include "app/cost/spec_grid_load.h"
#include "app/data/data_module.h"
#include "app/data/error_text.h"
#include "app/helpers/number_conversions.h"
#include "app/helpers/trim.h"
#include "app/main/main_window_logic.h"
#include "app/startup/sys_paras.h"
#include "platform/ui/grid/grid_model.h"
#include "platform/ui/tree/tree_model.h"
#include "tests/app_probe/app_probe.h"
#include "tests/app_probe/main_window_probe.h"

namespace app_probe {

namespace spec_cost_commands {

// The models of the product tree in tree order.
std::vector<app::TBases> TreeModels(const platform::TreeModel& tree) {
  std::vector<app::TBases> models;
  tree.ForEach([&models](platform::TreeNode& node) {
    const app::TBases* record = node.DataAs<app::TBases>();
    if (record != nullptr && record->ParentID != 0) models.push_back(*record);
  });
  return models;
}

void PrintMemo(const char* name, const app::PanelMemo& memo) {
  for (const std::string& line : memo.Lines) std::cout << name << ' ' << line << '\n';
}

int Cost(const Args& given) {
  Args args = given;
  const std::optional<std::string> standard = TakeOption(args, "--standard");
  if (args.size() != 3) throw UsageError();
  const int64_t row = ParseInteger(args[2]);
  ProbeMainWindow window(args[0], standard);
  window.SelectModel(args[1]);
  app::MainWindowLogic& logic = window.Logic();
  const platform::GridModel& grid = logic.advgrid;
  const app::SpecCostPanels& panels = logic.Panels();
  const int shown_row = row < 0 || row > grid.RowCount() ? -1 : static_cast<int>(row);
  if (shown_row > 0 && shown_row < grid.RowCount()) logic.advgrid.SetCurrent(1, shown_row);
  const bool ok = logic.advgridClickCell(1, shown_row);

  const int cols = grid.ColCount();
  if (const auto& parts = panels.LastParts()) {
    std::cout << "parts A=" << parts->A << " B=" << parts->B << " C=" << parts->C << " D=" << parts->D
              << " total=" << app::FloatToStr(parts->Total) << '\n';
  }
  std::cout << "curweight " << app::FloatToStr(panels.CurWeight()) << '\n';
  std::cout << "pModel " << panels.ModelCaption() << '\n';
  PrintMemo("lmaterialprice", panels.MaterialPrice());
  PrintMemo("lModelPrice", panels.ModelPrice());
  PrintMemo("lDetailPrice", panels.DetailPrice());
  if (shown_row > 0) {
    std::cout << "cells weight=" << grid.Cell(cols - 3, shown_row) << " cost=" << grid.Cell(cols - 2, shown_row)
              << '\n';
    const std::string_view guige = app::Trim(grid.CellView(4, shown_row));
    std::cout << "handover model=" << logic.SelectedModel()->Name << " guige=" << guige
              << " price=" << panels.BillPrice() << " weight=" << panels.BillWeight() << '\n';
  }
  return ok ? 0 : 1;
}

void PrintError(const std::string& model, const std::string& guige, const std::exception& error) {
  const app::ErrorText text = app::DescribeError(error);
  std::cout << model << '\t' << guige << "\terror " << text.code << ' ' << text.message << '\n';
}

void PrintModelCosts(app::DataModule& data, const app::MaterialPrices& prices, const app::TBases& model) {
  platform::GridModel grid;
  std::vector<app::CompositionRow> composition;
  try {
    app::LoadSpecGrid(grid, data, model);
    composition = app::LoadComposition(data, model.ID);
  } catch (const std::exception& error) {
    PrintError(model.Name, "", error);
    return;
  }
  for (int row = 1; row <= grid.LastDataRow(); ++row) {
    const std::string id = grid.Cell(1, row);
    if (id.empty()) continue;
    const std::string guige = grid.Cell(4, row);
    try {
      const app::SpecTexts texts = app::LoadSpecTexts(data, app::SysParas.ConsumeTable, app::StrToInt(id));
      const app::SpecCostResult result = app::SpecCost(texts, composition, prices.Lookup(), model.Name);
      std::cout << model.Name << '\t' << guige << "\tA=" << result.A << " B=" << result.B << " C=" << result.C
                << " D=" << result.D << " total=" << app::FloatToStr(result.Total)
                << " shown=" << app::FormatFloat(app::SysParas.PriceFormat, result.Total)
                << " weight=" << app::FloatToStr(result.CurWeight) << '\n';
    } catch (const std::exception& error) {
      PrintError(model.Name, guige, error);
    }
  }
}

int Costs(const Args& given) {
  Args args = given;
  const std::optional<std::string> standard = TakeOption(args, "--standard");
  const std::optional<std::string> model_name = TakeOption(args, "--model");
  if (args.size() != 1) throw UsageError();
  ProbeMainWindow window(args[0], standard);
  std::vector<app::TBases> models = TreeModels(window.Logic().tvproduct);
  if (model_name) {
    window.SelectModel(*model_name);
    models = {*window.Logic().SelectedModel()};
  }
  const app::MaterialPrices prices = app::MaterialPrices::Load(window.Data());
  for (const app::TBases& model : models) PrintModelCosts(window.Data(), prices, model);
  return 0;
}

const ProbeCommand kCost("spec", "cost", "<db> <model> <row> [--standard <name>]", Cost);
const ProbeCommand kCosts("spec", "costs", "<db> [--standard <name>] [--model <model>]", Costs);

}  // namespace spec_cost_commands

}  // namespace app_probe
