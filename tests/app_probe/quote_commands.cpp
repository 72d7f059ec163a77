// The quote window, headless.
//
//   app-probe quote run <db> <script> [--standard <n>] [--price-format <pattern>]
//                       [--today <yyyy-mm-dd>] [--answer yes|no]...
//     the start routine on <db>, standard <n> (its lxstandard FItemID) made
//     current as the main window's list does, SysParas.PriceFormat replaced
//     when given, the clock fixed when given; then the quote form shown on
//     its new-quote page (FormShow) and the script run: one command a line,
//     the word and its arguments separated by TAB; empty lines and lines
//     starting with "#" skipped; <script> "-" reads stdin.
//       add <model> <spec>          the main window's hand-over of the first
//                                   row of the model whose specification is <spec>
//       handover <model> <spec> <price> <weight>
//       set <row> <col> <text>      a committed edit ("refused" when the
//                                   column takes no editor)
//       list <row> <col>            "editor plain|number|combo", "item <text>"...
//       enter <row> <col>           Enter on that cell: "at <row> <col>"
//       addrow | deleterow <row> | up <top> <bottom> | down <top> <bottom> | newquote
//       customer <text>             typed, then the field left (contact fill)
//       phone <text> | fax <text> | date <yyyy-mm-dd> | remark <text>
//       recalc | float
//       export <out.xls>            "written <file>" or "not written"
//       totals                      the sums of columns 5, 8, 11, 13 and 15
//       print                       the lines grid (grid_print.h) and the header
//       save, search, quickdate, open, delete, customers, close,
//       history-export              quote_save_commands.cpp
//     Boxes print as "alert ...", "info ...", "question ..."; a command that
//     shows an error box or fails prints its error and the script goes on;
//     the exit code is then 1.
//   app-probe grab quote <out.png> [--script <file>] [--page 0|1]
//     the window shown, then the script's commands run on it; the page
//     shown (the new-quote page unless --page 1).
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/data/app_error.h"
#include "app/data/data_module.h"
#include "app/data/error_text.h"
#include "app/helpers/consume_table.h"
#include "app/helpers/lookups.h"
#include "app/helpers/number_conversions.h"
#include "app/helpers/trim.h"
#include "app/main/main_window_logic.h"
#include "app/schema/quote_line_columns.h"
#include "app/quote/quote_form_logic.h"
#include "app/startup/init_system.h"
#include "app/startup/sys_paras.h"
#include "app/ui/quote/quote_window.h"
#include "platform/ui/grid/grid_model.h"
#include "tests/app_probe/app_probe.h"
#include "tests/app_probe/grab_forms.h"
#include "tests/app_probe/grid_print.h"
#include "tests/app_probe/main_window_probe.h"
#include "tests/app_probe/quote_script.h"

namespace app_probe {

namespace quote_commands {

using Words = std::vector<std::string>;

Words SplitTabs(const std::string& line) {
  Words words;
  std::string word;
  std::istringstream in(line);
  while (std::getline(in, word, '\t')) words.push_back(word);
  if (!line.empty() && line.back() == '\t') words.emplace_back();
  return words;
}

platform::DateParts ParseDay(const std::string& text) {
  int year = 0, month = 0, day = 0;
  char dash1 = 0, dash2 = 0;
  std::istringstream in(text);
  in >> year >> dash1 >> month >> dash2 >> day;
  if (!in || dash1 != '-' || dash2 != '-' || month < 1 || month > 12 || day < 1 || day > 31) {
    throw app::AppError("不是日期: " + text);
  }
  return {year, month, day};
}

std::string DayText(const platform::DateParts& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  return text;
}

int Number(const std::string& text) {
  const int64_t value = ParseInteger(text);
  if (value < 0 || value > 65535) throw app::AppError("不是行号或列号: " + text);
  return static_cast<int>(value);
}

// Runs script lines on a quote form; the main window's logic comes when
// `add` first needs it, over the current data module.
class QuoteScript {
 public:
  QuoteScript(app::QuoteFormLogic& quote, std::optional<std::string> standard)
      : quote_(quote), standard_(std::move(standard)) {}

  // True when the line ran without an error.
  bool Run(const std::string& line) {
    if (line.empty() || line[0] == '#') return true;
    const Words words = SplitTabs(line);
    const int errors = quote_.ErrorsShown();
    failed_ = false;
    try {
      if (!Command(words)) {
        std::cout << "error usage " << line << '\n';
        return false;
      }
    } catch (const std::exception& error) {
      const app::ErrorText text = app::DescribeError(error);
      std::cout << "error " << text.code << ' ' << text.message << '\n';
      return false;
    }
    return quote_.ErrorsShown() == errors && !failed_;
  }

  app::MainWindowLogic& Main() {
    if (!main_) {
      main_ = std::make_unique<app::MainWindowLogic>(ProbePrompts());
      main_->LoadStandards();
      main_->LoadTree();
      if (standard_) main_->cbstandardChange(*standard_);
      // The hand-over is queued and delivered once the sender has returned.
      main_->windows.addQuoteLine = [this](const app::HandOver& line) { queued_.push_back(line); };
    }
    return *main_;
  }

 private:
  bool Command(const Words& w) {
    platform::GridModel& grid = quote_.advgrid;
    const std::string& word = w[0];
    const size_t n = w.size() - 1;
    if (word == "add" && n == 2) return Add(w[1], w[2]);
    if (word == "handover" && n == 4) {
      quote_.AddLine(app::HandOver{w[1], w[2], w[3], w[4]});
    } else if (word == "set" && n == 3) {
      const int row = Number(w[1]), col = Number(w[2]);
      if (!grid.CanEdit(col, row)) {
        std::cout << "refused\n";
      } else {
        grid.CommitEdit(col, row, w[3]);
      }
    } else if (word == "list" && n == 2) {
      const platform::CellEditor editor = grid.EditorFor(Number(w[2]), Number(w[1]));
      const char* kind = editor.type == platform::EditorType::Float       ? "number"
                         : editor.type == platform::EditorType::EditCombo ? "combo"
                                                                          : "plain";
      std::cout << "editor " << kind << '\n';
      for (const std::string& item : editor.items) std::cout << "item " << item << '\n';
    } else if (word == "enter" && n == 2) {
      grid.SetCurrent(Number(w[2]), Number(w[1]));
      quote_.FormKeyPress(grid);
      std::cout << "at " << grid.Current().row << ' ' << grid.Current().col << '\n';
    } else if (word == "addrow" && n == 0) {
      quote_.sbaddrowClick();
    } else if (word == "deleterow" && n == 1) {
      grid.SetCurrent(app::QuoteCol::Model, Number(w[1]));
      quote_.sbdeleterowClick();
    } else if ((word == "up" || word == "down") && n == 2) {
      grid.SelectRows(Number(w[1]), Number(w[2]));
      if (word == "up") quote_.sbupClick();
      else quote_.sbdownClick();
    } else if (word == "newquote" && n == 0) {
      quote_.sbaddbillClick();
    } else if (word == "customer" && n == 1) {
      quote_.edCustomer = w[1];
      quote_.edCustomerExit();
    } else if (word == "phone" && n == 1) {
      quote_.edPhone1 = w[1];
    } else if (word == "fax" && n == 1) {
      quote_.edFax1 = w[1];
    } else if (word == "date" && n == 1) {
      quote_.eddate = ParseDay(w[1]);
    } else if (word == "remark" && n == 1) {
      quote_.edDescription = w[1];
    } else if (word == "recalc" && n == 0) {
      quote_.sbrecalcClick();
    } else if (word == "float" && n == 0) {
      quote_.sbsetsxfClick();
    } else if (word == "export" && n == 1) {
      const app::ExportResult result = quote_.sbexcelClick(w[1]);
      if (result.written) std::cout << "written " << ShownPath(result.file) << '\n';
      else std::cout << "not written\n";
      // A named file that could not be written has shown its error box.
      return !result.confirmed || result.written ? true : Failed();
    } else if (word == "totals" && n == 0) {
      Totals();
    } else if (word == "print" && n == 0) {
      PrintQuote(quote_);
    } else {
      return RunQuoteSaveCommand(quote_, w);
    }
    return true;
  }

  // A command whose error box was shown by the routine it called.
  bool Failed() {
    failed_ = true;
    return true;
  }

  bool Add(const std::string& model, const std::string& spec) {
    app::MainWindowLogic& main = Main();
    platform::TreeNode* node = main.tvproduct.Find([&](const platform::TreeNode& candidate) {
      const app::TBases* record = candidate.DataAs<app::TBases>();
      return record != nullptr && record->Name == model && record->ParentID != 0;
    });
    if (node == nullptr) throw app::AppError("没有名为【" + model + "】的电缆型号。");
    main.tvproduct.Select(node);
    platform::GridModel& specs = main.advgrid;
    int found = -1;
    for (int row = 1; row < specs.RowCount() && found < 0; ++row) {
      if (app::Trim(specs.CellView(4, row)) == spec) found = row;
    }
    if (found < 0) throw app::AppError("型号【" + model + "】没有规格【" + spec + "】。");
    specs.SetCurrent(4, found);
    main.advgridClickCell(4, found);
    main.sbaddquotebillClick();
    // The sender's handler has returned: the queued call runs now.
    std::vector<app::HandOver> lines;
    lines.swap(queued_);
    for (const app::HandOver& line : lines) quote_.AddLine(line);
    return true;
  }

  void Totals() {
    const platform::GridModel& grid = quote_.advgrid;
    using app::QuoteCol;
    const int cols[] = {QuoteCol::Qty, QuoteCol::Amount, QuoteCol::AmountFD, QuoteCol::LR, QuoteCol::Weight};
    const char* names[] = {"qty", "amount", "amount_fd", "profit", "weight"};
    std::cout << "totals";
    for (size_t i = 0; i < std::size(cols); ++i) {
      long double sum = 0;
      for (int row = 1; row <= grid.LastDataRow(); ++row) {
        const std::string_view text = app::Trim(grid.CellView(cols[i], row));
        if (!text.empty()) sum += app::StrToFloat(text);
      }
      std::cout << ' ' << names[i] << '=' << app::FloatToStr(sum);
    }
    std::cout << '\n';
  }

  app::QuoteFormLogic& quote_;
  std::optional<std::string> standard_;
  std::unique_ptr<app::MainWindowLogic> main_;
  std::vector<app::HandOver> queued_;
  bool failed_ = false;
};

std::vector<std::string> ScriptLines(const std::string& script) {
  std::vector<std::string> lines;
  std::ifstream file;
  std::istream* in = &std::cin;
  if (script != "-") {
    file.open(script);
    if (!file) throw app::AppError("不能打开脚本: " + script);
    in = &file;
  }
  std::string line;
  while (std::getline(*in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The name of standard <n> in the list, or none (then only SysParas change).
std::optional<std::string> StandardName(const std::string& number) {
  const int64_t id = ParseInteger(number);
  const std::string name = app::GetFieldValue("lxstandard", "FName", " where FItemID=:id", {{"id", id}});
  if (!name.empty()) return name;
  app::SysParas.StandardID = std::to_string(id);
  app::GetConsumeTableName(static_cast<int>(id), app::SysParas.ConsumeTable);
  return std::nullopt;
}

int RunCommand(const Args& given) {
  Args args = given;
  const std::optional<std::string> standard = TakeOption(args, "--standard");
  const std::optional<std::string> format = TakeOption(args, "--price-format");
  const std::optional<std::string> today = TakeOption(args, "--today");
  if (args.size() != 2) throw UsageError();
  ProbeEngine engine;
  engine.Start(args[0]);
  const std::optional<std::string> standard_name = standard ? StandardName(*standard) : std::nullopt;
  if (format) app::SysParas.PriceFormat = *format;
  app::QuoteFormLogic quote(ProbePrompts());
  if (today) {
    const platform::DateParts day = ParseDay(*today);
    quote.today = [day] { return day; };
  }
  QuoteScript script(quote, standard_name);
  if (standard_name) script.Main();
  quote.FormShow();
  bool ok = quote.ErrorsShown() == 0;
  for (const std::string& line : ScriptLines(args[1])) ok = script.Run(line) && ok;
  return ok ? 0 : 1;
}

const ProbeCommand kRun("quote", "run",
                        "<db> <script> [--standard <n>] [--price-format <pattern>] [--today <yyyy-mm-dd>]",
                        RunCommand);

// The window of `grab quote`: shown first (each showing starts a new quote),
// then the script's commands run on it.
std::unique_ptr<QWidget> MakeQuoteWindow(const Args& given) {
  Args args = given;
  const std::optional<std::string> script_file = TakeOption(args, "--script");
  const std::optional<std::string> page = TakeOption(args, "--page");
  if (!args.empty() || (page && *page != "0" && *page != "1")) throw UsageError();
  app::InitSystem();
  auto window = std::make_unique<app::TfrmQuoteBill>(ProbePrompts());
  window->Form().today = [] { return platform::DateParts{2026, 12, 16}; };
  window->show();
  if (script_file) {
    QuoteScript script(window->Form(), std::nullopt);
    for (const std::string& line : ScriptLines(*script_file)) script.Run(line);
  }
  if (page) window->Form().PC = std::stoi(*page);
  window->ShowForm();
  return window;
}

const GrabForm kQuoteForm("quote", true, MakeQuoteWindow);

}  // namespace quote_commands

platform::DateParts ParseQuoteDay(const std::string& text) { return quote_commands::ParseDay(text); }

std::string QuoteDayText(const platform::DateParts& date) { return quote_commands::DayText(date); }

void PrintQuote(const app::QuoteFormLogic& quote) {
  PrintGrid(std::cout, quote.advgrid);
  std::cout << "header customer=" << quote.edCustomer << " phone=" << quote.edPhone1 << " fax=" << quote.edFax1
            << " date=" << quote_commands::DayText(quote.eddate) << " remark=" << quote.edDescription
            << " interid=" << quote.BillInterID << '\n';
}

}  // namespace app_probe
