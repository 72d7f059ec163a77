// A register grid filled from its layout, and its export.
//
//   app-probe grid <db> <table> [--parent <id>] [--xls <out> <sheet>]
//     runs the start routine on <db>; the columns are the grid's layout
//     (picxGridsetting rows of the grid named <table>), each checked to be
//     a column of <table>; "select <columns> from <table>", with --parent
//     the register forms' condition "FParentID<>0 and fhide=0 and
//     FParentID=:p order by findex asc"; FillGridFromDataSet; prints the
//     grid (grid_print.h). --xls then writes it through ExportGridToExcel
//     to <out> without a dialog and prints "written <final name>" or
//     "not written".
#include <iostream>
#include <optional>
#include <string>

#include "app/data/data_module.h"
#include "app/helpers/grid_export.h"
#include "app/helpers/grid_fill.h"
#include "app/helpers/setting_lists.h"
#include "app/startup/sys_paras.h"
#include "engine/datasets/query/query.h"
#include "platform/ui/grid/grid_model.h"
#include "tests/app_probe/app_probe.h"
#include "tests/app_probe/grid_print.h"

namespace app_probe {

std::string EscapedCell(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += c; break;
    }
  }
  return out;
}

void PrintGrid(std::ostream& out, const platform::GridModel& grid) {
  out << "grid " << grid.ColCount() << ' ' << grid.RowCount() << '\n';
  out << "widths";
  for (int col = 0; col < grid.ColCount(); ++col) out << ' ' << grid.ColWidth(col);
  out << '\n';
  for (int row = 0; row < grid.RowCount(); ++row) {
    for (int col = 0; col < grid.ColCount(); ++col) {
      if (col > 0) out << '\t';
      out << EscapedCell(grid.DisplayText(col, row));
    }
    out << '\n';
  }
}

namespace grid_commands {

int GridCommand(const Args& args) {
  if (args.size() < 2) throw UsageError();
  const std::string& db = args[0];
  const std::string& table = args[1];
  std::optional<int64_t> parent;
  std::optional<app::TSAVEGRID> export_request;
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--parent" && i + 1 < args.size() && !parent) {
      parent = ParseInteger(args[++i]);
    } else if (args[i] == "--xls" && i + 2 < args.size() && !export_request) {
      export_request = app::TSAVEGRID{args[i + 1], args[i + 2]};
      i += 2;
    } else {
      throw UsageError();
    }
  }

  ProbeEngine engine;
  engine.Start(db);
  std::string select = "select " + app::GetGridSelectList(table, table) + " from " + engine.Data().CheckTable(table);
  app::SqlParams params;
  if (parent) {
    select += " where FParentID<>0 and fhide=0 and FParentID=:p order by findex asc";
    params.push_back({"p", *parent});
  }
  platform::GridModel grid;
  roz::TABSQuery& query = engine.Data().Open(app::QueryRole::Q1, select, params);
  app::FillGridFromDataSet(grid, query, table);
  query.Close();
  PrintGrid(std::cout, grid);

  if (export_request) {
    const app::ExportResult result = app::ExportGridToExcel(grid, *export_request, ProbePrompts());
    if (result.written) {
      std::cout << "written " << result.file << '\n';
    } else {
      std::cout << "not written\n";
    }
  }
  return 0;
}

const ProbeCommand kGrid("grid", "", "<db> <table> [--parent <id>] [--xls <out> <sheet>]", GridCommand);

}  // namespace grid_commands

}  // namespace app_probe
