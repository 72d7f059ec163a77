// The spreadsheet import form, headless.
//
//   app-probe import sheets <file>
//     the workbook chosen as the form's dialog would: "sheet <n> <name>" per
//     sheet (n from 0), or the box as an info line and "sheets 0".
//   app-probe import grid <file> <sheet> [--delete-rows <a>-<b>]
//                         [--delete-cols <a>-<b>] [--match]...
//     the sheet (by name) loaded and tidied as "导入到表格" does, then the
//     tidy commands in the order given (rows a..b or columns a..b
//     selected, then the button); prints the grid (grid_print.h). A file
//     or sheet that cannot be read prints the box and "not loaded".
//   app-probe import run <db> <model> <file> <sheet> [--decimals <0-9>]
//                        [--standard <1-5>] [tidy commands]
//                        [--map <column>=<material name>]...
//     the start routine on <db>, standard <n> made current, the form for
//     the model of that name, the sheet loaded and tidied, the mappings
//     picked in row 1 as the drop-down does (a name it does not list
//     prints "map <column> refused"), then "数据导入". Prints
//     "column <c> <FBOMn>" per norm column, the boxes, "written <n>" when
//     the checks pass; "row <r> blue", "column <c> red", "cell <c> <r> red"
//     per mark, the boxes, "written 0" when one fails; the box, "written 0"
//     and the error line (exit 1) when the engine fails.
//   app-probe grab import <out.png> --model <model> [--file <xls> [--sheet <name>]]
//     the window made by MakeImportWindow below.
//   app-probe import book <out.xls> <sheet> <row>...
//     writes a workbook of one sheet for the cases: each <row> its cells
//     separated by "|" (an empty argument an empty row).
#include <algorithm>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/data/app_error.h"
#include "app/data/data_module.h"
#include "app/helpers/consume_table.h"
#include "app/helpers/lookups.h"
#include "app/import/import_commands.h"
#include "app/import/import_form.h"
#include "app/startup/init_system.h"
#include "app/startup/sys_paras.h"
#include "app/ui/import/import_window.h"
#include "platform/ui/grid/grid_model.h"
#include "platform/xls/xls_table.h"
#include "platform/xls/xls_writer.h"
#include "tests/app_probe/app_probe.h"
#include "tests/app_probe/grab_forms.h"
#include "tests/app_probe/grid_print.h"

namespace app_probe {

namespace import_form_commands {

// The boxes of the form: printed at once, or held back and printed where
// the output wants them.
class HeldPrompts : public platform::Prompts {
 public:
  void Hold(bool hold) { hold_ = hold; }
  void Flush() {
    for (const auto& [text, flags] : held_) ProbePrompts().MessageBox(text, flags);
    held_.clear();
  }
  int MessageBox(std::string_view text, int flags) override {
    if (!hold_) return ProbePrompts().MessageBox(text, flags);
    held_.emplace_back(std::string(text), flags);
    return platform::kIdOk;
  }
  std::optional<std::string> SaveFileName(const platform::FileDialogRequest& request) override {
    return ProbePrompts().SaveFileName(request);
  }
  std::optional<std::string> OpenFileName(const platform::FileDialogRequest& request) override {
    return ProbePrompts().OpenFileName(request);
  }
  bool OpenWithAssociatedProgram(const std::string& path) override {
    return ProbePrompts().OpenWithAssociatedProgram(path);
  }

 private:
  bool hold_ = false;
  std::vector<std::pair<std::string, int>> held_;
};

std::pair<int, int> ParseSpan(const std::string& text) {
  const size_t dash = text.find('-');
  if (dash == std::string::npos) throw UsageError();
  const int64_t a = ParseInteger(text.substr(0, dash));
  const int64_t b = ParseInteger(text.substr(dash + 1));
  if (a < 0 || b < a || b > 70000) throw UsageError();
  return {static_cast<int>(a), static_cast<int>(b)};
}

// The options after the positional arguments: tidy commands in order, the
// mappings, decimals and standard.
struct Options {
  std::vector<std::pair<std::string, std::string>> tidy;  // option, value
  std::vector<std::pair<int, std::string>> maps;
  std::optional<int> decimals;
  std::optional<int> standard;
};

Options ParseOptions(const Args& args, size_t from, bool run) {
  Options options;
  for (size_t i = from; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (option == "--match") {
      options.tidy.emplace_back(option, "");
    } else if ((option == "--delete-rows" || option == "--delete-cols") && i + 1 < args.size()) {
      ParseSpan(args[i + 1]);
      options.tidy.emplace_back(option, args[++i]);
    } else if (run && option == "--map" && i + 1 < args.size()) {
      const std::string& map = args[++i];
      const size_t equals = map.find('=');
      if (equals == std::string::npos) throw UsageError();
      const int64_t col = ParseInteger(map.substr(0, equals));
      if (col < 0 || col > 70000) throw UsageError();
      options.maps.emplace_back(static_cast<int>(col), map.substr(equals + 1));
    } else if (run && option == "--decimals" && i + 1 < args.size() && !options.decimals) {
      const int64_t n = ParseInteger(args[++i]);
      if (n < 0 || n > app::TfrmImport::kMaxDecimals) throw UsageError();
      options.decimals = static_cast<int>(n);
    } else if (run && option == "--standard" && i + 1 < args.size() && !options.standard) {
      const int64_t n = ParseInteger(args[++i]);
      if (n < 1 || n > 5) throw UsageError();
      options.standard = static_cast<int>(n);
    } else {
      throw UsageError();
    }
  }
  return options;
}

// Chooses the workbook and the sheet of that name and loads it; false
// (after the box and "not loaded") when it cannot be read.
bool Load(app::TfrmImport& form, const std::string& file, const std::string& sheet) {
  form.ChooseWorkbook(file);
  if (form.cbsheetname.empty()) {
    std::cout << "not loaded\n";
    return false;
  }
  const auto found = std::find(form.cbsheetname.begin(), form.cbsheetname.end(), sheet);
  if (found == form.cbsheetname.end()) {
    // Not in the workbook: the load itself says so.
    form.cbsheetname.push_back(sheet);
    form.SheetIndex = static_cast<int>(form.cbsheetname.size()) - 1;
  } else {
    form.SheetIndex = static_cast<int>(found - form.cbsheetname.begin());
  }
  if (!form.btnImportToAdvGridClick()) {
    std::cout << "not loaded\n";
    return false;
  }
  return true;
}

void Tidy(app::TfrmImport& form, const Options& options) {
  platform::GridModel& grid = form.advgrid;
  for (const auto& [option, value] : options.tidy) {
    if (option == "--match") {
      form.sbgudingClick();
      continue;
    }
    const auto [a, b] = ParseSpan(value);
    if (option == "--delete-rows") {
      grid.SetSelection({1, a, grid.ColCount() - 1, b});
      form.sbdeleterowClick();
    } else {
      grid.SetSelection({a, 1, b, grid.RowCount() - 1});
      form.sbdeletecolClick();
    }
  }
}

int SheetsCommand(const Args& args) {
  if (args.size() != 1) throw UsageError();
  app::TfrmImport form(ProbePrompts());
  form.FormCreate();
  form.ChooseWorkbook(args[0]);
  for (size_t i = 0; i < form.cbsheetname.size(); ++i) {
    std::cout << "sheet " << i << ' ' << EscapedCell(form.cbsheetname[i]) << '\n';
  }
  if (form.cbsheetname.empty()) std::cout << "sheets 0\n";
  return 0;
}

int GridCommand(const Args& args) {
  if (args.size() < 2) throw UsageError();
  const Options options = ParseOptions(args, 2, false);
  app::TfrmImport form(ProbePrompts());
  form.FormCreate();
  if (!Load(form, args[0], args[1])) return 0;
  Tidy(form, options);
  PrintGrid(std::cout, form.advgrid);
  return 0;
}

app::TBases FindModel(const std::string& name) {
  const std::string id = app::GetFieldValue("lxproductclass", "FClassID", "where FParentID<>0 and FName=:name",
                                            {{"name", name}});
  if (id.empty()) throw app::AppError("没有名为【" + name + "】的电缆型号。");
  app::TBases model;
  model.ID = std::stoi(id);
  model.Name = name;
  return model;
}

void PrintMarks(const app::TfrmImport& form) {
  const platform::GridModel& grid = form.advgrid;
  for (int r = 2; r < grid.RowCount(); ++r) {
    if (grid.CellBackground(0, r) == app::TfrmImport::kRowMark) std::cout << "row " << r << " blue\n";
  }
  for (int c = 2; c < grid.ColCount(); ++c) {
    if (grid.CellBackground(c, 0) == app::TfrmImport::kColumnMark) std::cout << "column " << c << " red\n";
  }
  // Norms, specifications (column 1) and materials (row 1).
  for (int r = 1; r < grid.RowCount(); ++r) {
    for (int c = 1; c < grid.ColCount(); ++c) {
      if (grid.CellFontColor(c, r) == app::TfrmImport::kCellMark) std::cout << "cell " << c << ' ' << r << " red\n";
    }
  }
}

int RunCommand(const Args& args) {
  if (args.size() < 4) throw UsageError();
  const Options options = ParseOptions(args, 4, true);
  ProbeEngine engine;
  engine.Start(args[0]);
  if (options.standard) {
    app::SysParas.StandardID = std::to_string(*options.standard);
    app::GetConsumeTableName(*options.standard, app::SysParas.ConsumeTable);
  }
  HeldPrompts prompts;
  app::TfrmImport form(prompts);
  form.FormCreate();
  app::PrepareImport(form, FindModel(args[1]));
  form.FormShow();
  if (options.decimals) form.edxiaoshuweishu = *options.decimals;
  if (!Load(form, args[2], args[3])) {
    std::cout << "written 0\n";
    return 0;
  }
  Tidy(form, options);
  for (const auto& [col, name] : options.maps) {
    if (!form.advgrid.CanEdit(col, 1)) throw UsageError();
    const platform::CellEditor editor = form.advgrid.EditorFor(col, 1);
    if (std::find(editor.items.begin(), editor.items.end(), name) == editor.items.end()) {
      std::cout << "map " << col << " refused\n";
      continue;
    }
    form.advgrid.CommitEdit(col, 1, name);
  }

  prompts.Hold(true);
  const app::TfrmImport::ImportResult result = form.btnImportToDataBaseClick();
  if (result.error) {
    prompts.Flush();
    std::cout << "written 0\n";
    std::rethrow_exception(result.error);
  }
  if (result.checked) {
    for (size_t i = 0; i < result.columns.size(); ++i) std::cout << "column " << i + 2 << ' ' << result.columns[i] << '\n';
  } else {
    PrintMarks(form);
  }
  prompts.Flush();
  std::cout << "written " << result.written << '\n';
  return 0;
}

int BookCommand(const Args& args) {
  if (args.size() < 3) throw UsageError();
  std::vector<std::vector<std::string>> rows;
  size_t cols = 1;
  for (size_t i = 2; i < args.size(); ++i) {
    std::vector<std::string>& row = rows.emplace_back();
    if (args[i].empty()) continue;
    size_t start = 0;
    for (;;) {
      const size_t bar = args[i].find('|', start);
      row.push_back(args[i].substr(start, bar == std::string::npos ? std::string::npos : bar - start));
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    cols = std::max(cols, row.size());
  }
  platform::XlsTable table(static_cast<int>(cols), static_cast<int>(rows.size()));
  table.sheet_name = args[1];
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < rows[r].size(); ++c) table.At(static_cast<int>(c), static_cast<int>(r)).text = rows[r][c];
  }
  platform::WriteXls(args[0], table);
  std::cout << "book " << rows.size() << 'x' << cols << '\n';
  return 0;
}

const ProbeCommand kSheets("import", "sheets", "<file>", SheetsCommand);
const ProbeCommand kGrid("import", "grid", "<file> <sheet> [--delete-rows <a>-<b>] [--delete-cols <a>-<b>] [--match]...",
                         GridCommand);
const ProbeCommand kRun("import", "run",
                        "<db> <model> <file> <sheet> [--decimals <0-9>] [--standard <1-5>] [--delete-rows <a>-<b>] "
                        "[--delete-cols <a>-<b>] [--match] [--map <column>=<material name>]...",
                        RunCommand);
const ProbeCommand kBook("import", "book", "<out.xls> <sheet> <row>...", BookCommand);

}  // namespace import_form_commands

namespace import_form_commands {

// The import form of `grab import`: --model once (required), --file once,
// --sheet once and only with --file.
std::unique_ptr<QWidget> MakeImportWindow(const Args& args) {
  std::optional<std::string> model, file, sheet;
  for (size_t i = 0; i < args.size(); ++i) {
    std::optional<std::string>* option = args[i] == "--model"   ? &model
                                         : args[i] == "--file"  ? &file
                                         : args[i] == "--sheet" ? &sheet
                                                                : nullptr;
    if (option == nullptr || option->has_value() || i + 1 >= args.size()) throw UsageError();
    *option = args[++i];
  }
  if (!model || (sheet && !file)) throw UsageError();
  app::InitSystem();
  auto window = std::make_unique<app::TfrmImportWindow>(ProbePrompts());
  app::PrepareImport(window->Form(), FindModel(*model));
  window->FormShow();
  if (file) {
    window->ChooseWorkbook(*file);
    if (sheet && !window->ChooseSheet(*sheet)) {
      throw app::AppError("没有名为【" + *sheet + "】的工作表。");
    }
    if (!window->LoadSheet()) throw app::AppError("工作表没有导入。");
  }
  return window;
}

const GrabForm kImportForm("import", false, MakeImportWindow);

}  // namespace import_form_commands

}  // namespace app_probe
