// The quote window's saving, history and reopening, headless: the script
// commands of `app-probe quote run` that quote_script.h hands here, and
//
//   app-probe quote show <db> <FInterID> [--price-format <pattern>] [--today <yyyy-mm-dd>]
//     the quote opened as a history double-click opens it (a quote no longer
//     there opens as a new one, dated --today); printed as the
//     script's `print`, then "stored <FEntryID> <q> <a> <af> <p> <w>" per
//     line: the stored values columns 5, 8, 11, 13 and 15 keep, joined by TAB.
//   app-probe quote pdf <db> <FInterID> <out.pdf> [--template <file>]
//     the quote opened as `show` opens it, then the script's `pdf`.
//   app-probe grab quote-history <out.png> [--from <date> --to <date>]
//     the window on its history page after that search.
//
// Script commands:
//   save                        "saved <BillInterID> lines=<rows of that id>"
//   search <from> <to> [<customer>]
//                               the history grid (grid_print.h), then
//                               "bg $BBGGRR ..." one colour per data row
//   quickdate <今日|昨天|近两日|近三日|今周|今月|今年>
//                               "range <from> <to>", then as search
//   open <history row>          the double-click; the quote printed when
//                               it opened
//   delete <history row>        the question, then as search
//   customers                   the lists filled as on a page change, then
//                               "edCustomer <item>"..., "edCS <item>"...
//   close                       the window's close: "closed" or "kept"
//   history-export <out.xls>    "written <file>" or "not written"
//   pdf <out.pdf> [<template file>]
//                               SaveBill, then the preview's steps with the
//                               PDF in place of the preview
//                               (quote_report_print.h)
#include <QApplication>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "app/data/app_error.h"
#include "app/data/data_module.h"
#include "app/helpers/lookups.h"
#include "app/helpers/number_conversions.h"
#include "app/helpers/trim.h"
#include "app/quote/bill_history.h"
#include "app/quote/bill_store.h"
#include "app/quote/quick_dates.h"
#include "app/quote/quote_form_logic.h"
#include "app/startup/init_system.h"
#include "app/startup/sys_paras.h"
#include "app/ui/quote/quote_window.h"
#include "platform/ui/grid/grid_model.h"
#include "tests/app_probe/app_probe.h"
#include "tests/app_probe/grab_forms.h"
#include "tests/app_probe/grid_print.h"
#include "tests/app_probe/main_window_probe.h"
#include "tests/app_probe/quote_report_print.h"
#include "tests/app_probe/quote_script.h"

namespace app_probe {

namespace quote_save_commands {

std::string Colour(const platform::GridModel& grid, int row) {
  const uint32_t bgr = platform::ColorToBgr(grid.RowBackground(row).value_or(platform::kWhite));
  char text[16];
  std::snprintf(text, sizeof text, "$%06X", static_cast<unsigned>(bgr));
  return text;
}

void PrintHistory(const app::QuoteFormLogic& quote) {
  const platform::GridModel& grid = quote.advgrid_old;
  PrintGrid(std::cout, grid);
  std::cout << "bg";
  for (int row = 1; row <= grid.LastDataRow(); ++row) std::cout << ' ' << Colour(grid, row);
  std::cout << '\n';
}

// Selects a data row of the last search (1 ..).
void SelectHistoryRow(app::QuoteFormLogic& quote, const std::string& text) {
  const int64_t row = ParseInteger(text);
  if (row < 1 || row > quote.advgrid_old.LastDataRow()) throw app::AppError("历史报价没有第" + text + "行。");
  quote.advgrid_old.SetCurrent(1, static_cast<int>(row));
}

void PrintStored(const app::QuoteFormLogic& quote) {
  using app::QuoteCol;
  const platform::GridModel& grid = quote.advgrid;
  for (int row = 1; row <= grid.LastDataRow(); ++row) {
    std::cout << "stored " << grid.Cell(QuoteCol::EntryID, row);
    for (int col : {QuoteCol::Qty, QuoteCol::Amount, QuoteCol::AmountFD, QuoteCol::LR, QuoteCol::Weight}) {
      std::cout << '\t' << grid.CellHiddenText(col, row);
    }
    std::cout << '\n';
  }
}

}  // namespace quote_save_commands

bool RunQuoteSaveCommand(app::QuoteFormLogic& quote, const std::vector<std::string>& w) {
  using namespace quote_save_commands;
  const std::string& word = w[0];
  const size_t n = w.size() - 1;
  if (word == "save" && n == 0) {
    if (quote.SaveBill()) {
      const int32_t lines = app::GetCount("lxquote", "FInterID", " where FInterID=:id",
                                          {{"id", int64_t{app::StrToInt(quote.BillInterID)}}});
      std::cout << "saved " << quote.BillInterID << " lines=" << lines << '\n';
    }
  } else if (word == "search" && (n == 2 || n == 3)) {
    quote.dtpfrom = ParseQuoteDay(w[1]);
    quote.dtpto = ParseQuoteDay(w[2]);
    quote.edCS = n == 3 ? w[3] : std::string();
    quote.sbsearchClick();
    PrintHistory(quote);
  } else if (word == "quickdate" && n == 1) {
    const std::optional<app::QuickDate> item = app::QuickDateFromCaption(w[1]);
    if (!item) return false;
    quote.QuickDateClick(*item);
    std::cout << "range " << QuoteDayText(quote.dtpfrom) << ' ' << QuoteDayText(quote.dtpto) << '\n';
    PrintHistory(quote);
  } else if (word == "open" && n == 1) {
    SelectHistoryRow(quote, w[1]);
    if (quote.advgrid_oldDblClick()) PrintQuote(quote);
  } else if (word == "delete" && n == 1) {
    SelectHistoryRow(quote, w[1]);
    quote.sbdelbillClick();
    PrintHistory(quote);
  } else if (word == "customers" && n == 0) {
    // As a page change fills them.
    quote.PCChange();
    for (const std::string& item : quote.edCustomerItems) std::cout << "edCustomer " << item << '\n';
    for (const std::string& item : quote.edCSItems) std::cout << "edCS " << item << '\n';
  } else if (word == "close" && n == 0) {
    std::cout << (quote.FormCloseQuery() ? "closed" : "kept") << '\n';
  } else if (word == "history-export" && n == 1) {
    const app::ExportResult result = quote.sbexcel_oldClick(w[1]);
    if (result.written) {
      std::cout << "written " << ShownPath(result.file) << '\n';
    } else {
      std::cout << "not written\n";
    }
  } else if (word == "pdf" && (n == 1 || n == 2)) {
    if (quote.SaveBill()) {
      RunQuoteReportPdf(app::StrToInt(quote.BillInterID), quote.FormHeader(), w[1], n == 2 ? w[2] : std::string());
    }
  } else {
    return false;
  }
  return true;
}

namespace quote_save_commands {

int ShowCommand(const Args& given) {
  Args args = given;
  const std::optional<std::string> format = TakeOption(args, "--price-format");
  const std::optional<std::string> today = TakeOption(args, "--today");
  if (args.size() != 2) throw UsageError();
  ProbeEngine engine;
  engine.Start(args[0]);
  if (format) app::SysParas.PriceFormat = *format;
  app::QuoteFormLogic quote(ProbePrompts());
  if (today) {
    const platform::DateParts day = ParseQuoteDay(*today);
    quote.today = [day] { return day; };
  }
  quote.FormShow();
  const int errors = quote.ErrorsShown();
  // The quote listed as the history lists it, then double-clicked.
  quote.advgrid_old.SetRowCount(3);
  quote.advgrid_old.SetCell(app::QuoteHistoryCol("FInterID"), 1, args[1]);
  quote.advgrid_old.SetCurrent(1, 1);
  if (quote.advgrid_oldDblClick()) {
    PrintQuote(quote);
    PrintStored(quote);
  }
  return quote.ErrorsShown() == errors ? 0 : 1;
}

const ProbeCommand kShow("quote", "show", "<db> <FInterID> [--price-format <pattern>] [--today <yyyy-mm-dd>]",
                         ShowCommand);

int PdfCommand(const Args& given) {
  Args args = given;
  const std::optional<std::string> template_file = TakeOption(args, "--template");
  if (args.size() != 3) throw UsageError();
  ProbeEngine engine;
  engine.Start(args[0]);
  app::QuoteFormLogic quote(ProbePrompts());
  quote.FormShow();
  const int errors = quote.ErrorsShown();
  quote.advgrid_old.SetRowCount(3);
  quote.advgrid_old.SetCell(app::QuoteHistoryCol("FInterID"), 1, args[1]);
  quote.advgrid_old.SetCurrent(1, 1);
  if (quote.advgrid_oldDblClick()) {
    RunQuoteSaveCommand(quote, {"pdf", args[2], template_file.value_or(std::string())});
  }
  return quote.ErrorsShown() == errors ? 0 : 1;
}

const ProbeCommand kPdf("quote", "pdf", "<db> <FInterID> <out.pdf> [--template <file>]", PdfCommand);

std::unique_ptr<QWidget> MakeHistoryWindow(const Args& given) {
  Args args = given;
  const std::optional<std::string> from = TakeOption(args, "--from");
  const std::optional<std::string> to = TakeOption(args, "--to");
  if (!args.empty() || from.has_value() != to.has_value()) throw UsageError();
  app::InitSystem();
  auto window = std::make_unique<app::TfrmQuoteBill>(ProbePrompts());
  window->Form().today = [] { return platform::DateParts{2026, 12, 16}; };
  window->show();
  app::QuoteFormLogic& quote = window->Form();
  quote.PC = app::QuoteFormLogic::kTSOLD;
  window->ShowForm();
  // Laid out first, so the search fits the columns to the rows on screen.
  QApplication::processEvents();
  if (from) {
    quote.dtpfrom = ParseQuoteDay(*from);
    quote.dtpto = ParseQuoteDay(*to);
    quote.sbsearchClick();
  }
  quote.PC = app::QuoteFormLogic::kTSOLD;
  quote.PCChange();
  window->ShowForm();
  return window;
}

const GrabForm kHistory("quote-history", true, MakeHistoryWindow);

}  // namespace quote_save_commands

}  // namespace app_probe
