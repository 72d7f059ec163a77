// The specification grid of the main window: a model chosen, its cells
// edited, its rows moved.
//
//   app-probe spec grid <db> <model> [--standard <name>] [--recalc] [--xls <out>]
//     the model chosen in the tree (tvproductChange); with --recalc then
//     nrecalcClick. Prints the grid, its header tags and the look of the
//     header's and first row's cells that differ from plain ("look <col>
//     <row> ..."), then
//     "mode cells" (editing, range selection) or "mode rows". With --xls,
//     sbexcelClick writes it (sheet "定额消耗") and prints "written <file>".
//   app-probe spec edit <db> <model> <row> <col> <text> [--standard <name>]
//     the cell made current and the text committed as the grid's editor
//     does. Prints "valid <0|1> cell=<text afterwards>", "stored
//     <column>=<value read back, or NULL>", "cells weight=<..> cost=<..>".
//   app-probe spec move <db> <model> <top> <bottom> <up|down>
//     rows top..bottom selected, then the move. Prints "selection <top>
//     <bottom>", "grid <row> <FModelID> <FGuige>" per row, then the model
//     chosen again and "stored <row> <FModelID> <FGuige>" per row.
#include <iostream>
#include <optional>
#include <string>

#include "app/data/data_module.h"
#include "app/helpers/lookups.h"
#include "app/helpers/trim.h"
#include "app/startup/sys_paras.h"
#include "engine/datasets/query/query.h"
#include "platform/ui/grid/grid_model.h"
#include "tests/app_probe/app_probe.h"
#include "tests/app_probe/grid_print.h"
#include "tests/app_probe/main_window_probe.h"

namespace app_probe {

namespace spec_grid_commands {

void PrintLooks(const platform::GridModel& grid) {
  std::cout << "tags";
  for (int col = 0; col < grid.ColCount(); ++col) std::cout << ' ' << grid.CellTag(col, 0);
  std::cout << '\n';
  const platform::CellLook plain;
  // Data rows all look alike: the header and the first one stand for them.
  for (int row = 0; row < grid.RowCount() && row <= 1; ++row) {
    for (int col = 1; col < grid.ColCount(); ++col) {
      const platform::CellLook look = grid.Look(col, row);
      if (look.bold == plain.bold && look.font_color == plain.font_color && look.background == plain.background &&
          look.alignment == plain.alignment) {
        continue;
      }
      std::cout << "look " << col << ' ' << row;
      if (look.alignment == platform::Alignment::Center) std::cout << " center";
      if (look.alignment == platform::Alignment::Right) std::cout << " right";
      if (look.bold) std::cout << " bold";
      if (!(look.font_color == plain.font_color)) {
        std::cout << " color " << std::hex << platform::ColorToBgr(look.font_color) << std::dec;
      }
      if (!(look.background == plain.background)) {
        std::cout << " background " << std::hex << platform::ColorToBgr(look.background) << std::dec;
      }
      std::cout << '\n';
    }
  }
}

void PrintMode(const platform::GridModel& grid) {
  std::cout << (grid.Editing() && grid.GetSelectionMode() == platform::SelectionMode::Range ? "mode cells"
                                                                                              : "mode rows")
            << '\n';
}

int Grid(const Args& given) {
  Args args = given;
  const std::optional<std::string> standard = TakeOption(args, "--standard");
  const std::optional<std::string> xls = TakeOption(args, "--xls");
  const bool recalc = TakeFlag(args, "--recalc");
  if (args.size() != 2) throw UsageError();
  ProbeMainWindow window(args[0], standard);
  window.SelectModel(args[1]);
  app::MainWindowLogic& logic = window.Logic();
  if (recalc) logic.nrecalcClick();
  PrintGrid(std::cout, logic.advgrid);
  PrintLooks(logic.advgrid);
  PrintMode(logic.advgrid);
  if (xls) {
    const app::ExportResult result = logic.sbexcelClick(*xls);
    std::cout << (result.written ? "written " + ShownPath(result.file) : std::string("not written")) << '\n';
  }
  return 0;
}

int64_t RowArgument(const std::string& text, const platform::GridModel& grid) {
  const int64_t row = ParseInteger(text);
  if (row < 1 || row > grid.LastDataRow()) throw UsageError();
  return row;
}

int Edit(const Args& given) {
  Args args = given;
  const std::optional<std::string> standard = TakeOption(args, "--standard");
  if (args.size() != 5) throw UsageError();
  ProbeMainWindow window(args[0], standard);
  window.SelectModel(args[1]);
  app::MainWindowLogic& logic = window.Logic();
  platform::GridModel& grid = logic.advgrid;
  const int row = static_cast<int>(RowArgument(args[2], grid));
  const int64_t col = ParseInteger(args[3]);
  if (col < 1 || col >= grid.ColCount()) throw UsageError();
  const int c = static_cast<int>(col);
  grid.SetCurrent(c, row);
  grid.Click(c, row);
  const std::string column = logic.StoredColumn(c, row);
  const bool valid = grid.CanEdit(c, row) && grid.CommitEdit(c, row, args[4]);
  std::cout << "valid " << (valid ? 1 : 0) << " cell=" << EscapedCell(grid.Cell(c, row)) << '\n';
  if (!column.empty()) {
    app::DataModule& data = window.Data();
    roz::TABSQuery& query = data.Open(
        app::QueryRole::Q1,
        "select " + column + " from " + data.CheckConsumeTable(app::SysParas.ConsumeTable) + " where FModelID=:id",
        {{"id", ParseInteger(logic.SpecID(row))}});
    // Empty texts are stored as NULL, so an empty reading is one.
    const std::string stored = query.Eof() ? std::string() : app::FieldText(query, column);
    std::cout << "stored " << column << '=' << (stored.empty() ? std::string("NULL") : EscapedCell(stored)) << '\n';
    query.Close();
  }
  const int cols = grid.ColCount();
  std::cout << "cells weight=" << grid.Cell(cols - 3, row) << " cost=" << grid.Cell(cols - 2, row) << '\n';
  return 0;
}

void PrintRows(const char* label, const platform::GridModel& grid) {
  for (int row = 1; row <= grid.LastDataRow(); ++row) {
    std::cout << label << ' ' << row << ' ' << grid.Cell(1, row) << ' ' << EscapedCell(grid.Cell(4, row)) << '\n';
  }
}

int Move(const Args& args) {
  if (args.size() != 5 || (args[4] != "up" && args[4] != "down")) throw UsageError();
  ProbeMainWindow window(args[0], std::nullopt);
  window.SelectModel(args[1]);
  app::MainWindowLogic& logic = window.Logic();
  platform::GridModel& grid = logic.advgrid;
  const int top = static_cast<int>(RowArgument(args[2], grid));
  const int bottom = static_cast<int>(RowArgument(args[3], grid));
  grid.SelectRows(top, bottom);
  if (args[4] == "up") {
    logic.btnmpveupClick();
  } else {
    logic.btnmpvedownClick();
  }
  std::cout << "selection " << grid.SelectionTop() << ' ' << grid.SelectionBottom() << '\n';
  PrintRows("grid", grid);
  logic.tvproductChange();
  PrintRows("stored", grid);
  return 0;
}

const ProbeCommand kGrid("spec", "grid", "<db> <model> [--standard <name>] [--recalc] [--xls <out>]", Grid);
const ProbeCommand kEdit("spec", "edit", "<db> <model> <row> <col> <text> [--standard <name>]", Edit);
const ProbeCommand kMove("spec", "move", "<db> <model> <top> <bottom> <up|down>", Move);

}  // namespace spec_grid_commands

}  // namespace app_probe
