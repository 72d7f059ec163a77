// The quote form's saving, reopening, history page and the steps before
// printing: QuoteFormLogic's handlers over bill_store, bill_history,
// quick_dates, customer_lists and the quote report.
#include <string>

#include "app/data/data_module.h"
#include "app/data/savable_text.h"
#include "app/helpers/number_conversions.h"
#include "app/helpers/trim.h"
#include "app/quote/bill_history.h"
#include "app/quote/bill_store.h"
#include "app/quote/customer_lists.h"
#include "app/quote/quote_form_logic.h"
#include "app/startup/sys_paras.h"
#include "platform/ui/prompts/prompts.h"

namespace app {

namespace quote_form_saving {

// The form holds its dates as year, month and day, while searches and quote headers take a
// TDateTime; ToParts is the way back.
platform::TDateTime ToDate(const platform::DateParts& parts) {
  return platform::EncodeDate(parts.year, parts.month, parts.day);
}

platform::DateParts ToParts(platform::TDateTime value) { return platform::DecodeDate(value); }

constexpr int kEnter = 13;

}  // namespace quote_form_saving

void QuoteFormLogic::SetUpSaving() {
  advgrid_old.hooks.alignment = [this](int col, int row, platform::Alignment& alignment) {
    advgrid_oldGetAlignment(col, row, alignment);
  };
  // advgrid_oldDblClick reads the grid's current row instead of taking one, so without this range
  // check a double-click on the title row could open whichever quote happens to be current.
  advgrid_old.hooks.dblClickCell = [this](int, int row) {
    if (row >= 1 && row <= advgrid_old.LastDataRow()) advgrid_oldDblClick();
  };
  app::SetOldGridHeader(advgrid_old);
  // The end of every showing: this month's quotes, the customer lists, and
  // the new quote counts as unchanged.
  showHistory = [this] {
    ntomonthClick();
    LoadCustomerLists();
    MarkUnchanged();
  };
}

// RefusedField is set before each check because CheckSavable leaves by an exception: whatever it
// names at that moment is the control to correct. It is cleared only once all texts have passed.
void QuoteFormLogic::CheckSavableTexts() {
  struct Field {
    const char* control;
    const char* label;
    const std::string& text;
  };
  const Field header[] = {{"edCustomer", "客户名称", edCustomer},
                          {"edPhone1", "电话", edPhone1},
                          {"edFax1", "传真", edFax1},
                          {"edDescription", "说明", edDescription}};
  for (const Field& field : header) {
    RefusedField = field.control;
    CheckSavable(field.label, field.text);
  }
  for (int row = 1; row <= advgrid.LastDataRow(); ++row) {
    const std::string_view remark = advgrid.CellView(QuoteCol::Remark, row);
    // Tested beforehand so that the grid's current cell moves only to a remark that will be
    // refused, not through each line in turn.
    if (FirstUnsavableChar(remark).empty()) continue;
    RefusedField = "advgrid";
    advgrid.SetCurrent(QuoteCol::Remark, row);
    CheckSavable("行备注", remark);
  }
  RefusedField.clear();
}

// The texts are checked before anything is written. SaveBillLines gets the current id ("0" for a
// new quote) and its result becomes BillInterID, so a second save goes to the same quote. If it
// throws, the assignment does not happen and the old id stays. Notify runs on failure too, so the
// view can show RefusedField.
bool QuoteFormLogic::SaveBill() {
  RefusedField.clear();
  const bool saved = Guarded([&] {
    CheckSavableTexts();
    BillInterID = SaveBillLines(frmData(), advgrid, BillInterID, FormHeader());
  });
  if (saved) MarkUnchanged();
  Notify();
  return saved;
}

// Does not touch BillInterID; the caller takes over the id once this returns true.
bool QuoteFormLogic::LoadBill(const std::string& id) {
  const bool loaded = Guarded([&] {
    const std::optional<QuoteHeader> header = LoadBillLines(frmData(), advgrid, id, SysParas.PriceFormat);
    if (header) {
      edCustomer = header->Customer;
      edDescription = header->Description;
      edPhone1 = header->Phone;
      edFax1 = header->Fax;
      eddate = quote_form_saving::ToParts(header->Date);
    }
    advgrid.SetColWidth(0, kFixedColWidth);
  });
  // Must come after both header and lines are in place, since the snapshot covers both. After a
  // failed load the earlier snapshot stays.
  if (loaded) MarkUnchanged();
  Notify();
  return loaded;
}

void QuoteFormLogic::SetOldGridHeader() { app::SetOldGridHeader(advgrid_old); }

// Returns false only when the search failed with an error; a search that finds no quotes still
// returns true.
bool QuoteFormLogic::sbsearchClick() {
  const bool found = Guarded([&] {
    const HistorySearch search{quote_form_saving::ToDate(dtpfrom), quote_form_saving::ToDate(dtpto),
                               std::string(Trim(edCS))};
    SearchHistory(frmData(), advgrid_old, search, SysParas.PriceFormat);
  });
  Notify();
  return found;
}

void QuoteFormLogic::sbdelbillClick() {
  const int row = advgrid_old.Current().row;
  const std::string id(Trim(advgrid_old.CellView(QuoteHistoryCol("FInterID"), row)));
  // Row 0 holds the column titles, which are not blank, so testing the id alone would not keep
  // them out.
  if (row < 1 || row > advgrid_old.LastDataRow() || id.empty()) {
    prompts_.MessageBox(kPickToDelete, platform::kMbIconQuestion);
    return;
  }
  const std::string date(Trim(advgrid_old.CellView(QuoteHistoryCol("FDate"), row)));
  const std::string customer(Trim(advgrid_old.CellView(QuoteHistoryCol("FCustomer"), row)));
  const std::string question = "确实要删除报价单:【" + date + "】-【" + customer + "】吗？";
  if (prompts_.ConfirmDefaultNo(question)) {
    Guarded([&] {
      // One id covers all lines of a quote, so this removes every row of lxquote that carries it.
      // The conversion of the id stands inside Guarded, so its errors are handled like those of
      // the engine.
      frmData().Exec(QueryRole::Q1, "delete from lxquote where finterid=:id", {{"id", int64_t{StrToInt(id)}}});
    });
  }
  // Runs whatever the answer or outcome was, so the list shows what is stored now.
  sbsearchClick();
}

// An id other than "0" means the page holds a stored quote: if changed, the user may save it
// first, and answering no opens the other quote without saving. With "0" the page holds a new
// quote, and ConfirmDiscard asks only if there are filled lines to lose.
bool QuoteFormLogic::advgrid_oldDblClick() {
  const int row = advgrid_old.Current().row;
  if (row < 1 || row > advgrid_old.LastDataRow()) return false;
  const std::string id(Trim(advgrid_old.CellView(QuoteHistoryCol("FInterID"), row)));
  if (id.empty()) return false;
  if (BillInterID != "0") {
    // A saved quote as it was saved or opened has nothing to save. A save
    // that fails keeps the quote on the page.
    if (Changed() && prompts_.Confirm(kOpenQuestion) && !SaveBill()) return false;
  } else if (!ConfirmDiscard()) {
    return false;
  }
  if (!LoadBill(id)) return false;
  // Taken over only after the load has succeeded; set earlier, a failed load would leave the next
  // save pointing at the quote that was not opened.
  BillInterID = id;
  PC = kTSNEW;
  Notify();
  return true;
}

void QuoteFormLogic::advgrid_oldGetAlignment(int col, int row, platform::Alignment& alignment) const {
  HistoryAlignment(col, row, alignment);
}

void QuoteFormLogic::PCChange() { LoadCustomerLists(); }

// Enter moves the focus in a ring, edCS to dtpfrom to dtpto and back to edCS, and searches at each
// step. The focus is set first because sbsearchClick ends with Notify, which is when the view
// learns of it.
void QuoteFormLogic::edCSKeyPress(char key) {
  if (key != quote_form_saving::kEnter) return;
  searchFocus = SearchField::dtpfrom;
  sbsearchClick();
}

void QuoteFormLogic::dtpfromKeyPress(char key) {
  if (key != quote_form_saving::kEnter) return;
  searchFocus = SearchField::dtpto;
  sbsearchClick();
}

void QuoteFormLogic::dtptoKeyPress(char key) {
  if (key != quote_form_saving::kEnter) return;
  searchFocus = SearchField::edCS;
  sbsearchClick();
}

void QuoteFormLogic::QuickDateClick(QuickDate item) {
  // The `today` callback, when set, replaces QuoteToday as the day the range is counted from.
  const DateRange range = QuickDateRange(item, quote_form_saving::ToDate(today ? today() : QuoteToday()));
  dtpfrom = quote_form_saving::ToParts(range.From);
  dtpto = quote_form_saving::ToParts(range.To);
  sbsearchClick();
}

void QuoteFormLogic::LoadCustomerLists() {
  Guarded([&] {
    // Loaded into a local first, so an error leaves both lists as they were.
    CustomerLists lists = app::LoadCustomerLists(frmData());
    edCustomerItems = std::move(lists.edCustomer);
    edCSItems = std::move(lists.edCS);
  });
  Notify();
}

void QuoteFormLogic::AfterRestore() {
  // The next save writes a new quote; edits not yet saved still count as
  // unsaved, a quote as it was saved does not (the old data stays beside).
  BillInterID = "0";
  // With the id back at "0", opening a quote from the history goes through ConfirmDiscard instead
  // of offering to save.
  LoadCustomerLists();
  sbsearchClick();
}

std::string QuoteFormLogic::Snapshot() const {
  // Header and line texts, each ended by a byte no text holds.
  std::string snapshot;
  // The end byte keeps neighbouring fields apart: customer "ab" with phone "c" gives ab\x01c\x01,
  // while "a" with "bc" gives a\x01bc\x01. Without it both would read "abc" and the edit would go
  // unnoticed.
  for (const std::string* text : {&edCustomer, &edPhone1, &edFax1, &edDescription}) {
    snapshot += *text;
    snapshot += '\x01';
  }
  snapshot += std::to_string(eddate.year) + '-' + std::to_string(eddate.month) + '-' + std::to_string(eddate.day);
  // Goes by RowCount, not by the last filled row, and opens each row with its own byte, so adding
  // or removing even an empty row counts as a change. Columns before Model are left out.
  for (int row = 1; row < advgrid.RowCount(); ++row) {
    snapshot += '\x02';
    for (int col = QuoteCol::Model; col < advgrid.ColCount(); ++col) {
      snapshot += advgrid.CellView(col, row);
      snapshot += '\x01';
    }
  }
  return snapshot;
}

// Compares contents, not keystrokes: a text changed and then typed back as it was counts as
// unchanged.
bool QuoteFormLogic::Changed() const { return Snapshot() != saved_snapshot_; }

// Needs at least one filled line; a header typed over empty lines is not worth a question. The
// loop stops at the first filled line, and the snapshot is built only if there is one.
bool QuoteFormLogic::Unsaved() const {
  bool lines = false;
  for (int row = 1; row < advgrid.RowCount() && !lines; ++row) lines = !IsEmptyBillLine(advgrid, row);
  return lines && Changed();
}

// The question appears only when something is unsaved, and its default answer keeps the quote.
bool QuoteFormLogic::MayDiscard() { return !Unsaved() || prompts_.ConfirmDefaultNo(kDiscardQuestion); }

bool QuoteFormLogic::ConfirmDiscard() {
  if (!MayDiscard()) return false;
  // Given up once, the same lines are not asked about again.
  MarkUnchanged();
  return true;
}

void QuoteFormLogic::MarkUnchanged() { saved_snapshot_ = Snapshot(); }

QuoteHeader QuoteFormLogic::FormHeader() const {
  // Filled by position, so the order must follow QuoteHeader's members; the first four are all
  // texts, and swapping two of them would still compile.
  return QuoteHeader{edCustomer, edPhone1, edFax1, edDescription, quote_form_saving::ToDate(eddate)};
}

// Saves first because the report is loaded by BillInterID: a new quote has only "0" until SaveBill
// gives it an id. A failed save stops the printing.
bool QuoteFormLogic::LoadReport() {
  if (!SaveBill()) return false;
  return Guarded([&] { report_.Load(frmData(), SysParas, StrToInt(BillInterID), FormHeader(), prompts_); });
}

}  // namespace app
