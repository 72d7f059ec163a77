// QuoteFormLogic: the quote window without its widgets. Page PC 0 (TSNEW,
// "新建报价") holds the quote being built: the header fields and the lines
// grid advgrid; page 1 (TSOLD, "历史报价") the saved quotes in advgrid_old.
// The Qt window (app/ui/quote/quote_window.h) shows these fields and calls
// the handlers; tests and the probe drive them with scripted prompts.
//
// The lines grid's hooks are the grid handlers: advgridGetEditorType,
// advgridGetAlignment, advgridCanEditCell, advgridGetCellColor and
// advgridCellValidate. Handlers never throw: an error is shown in an error
// box with the shared error text, and what was done before it stays.
// Saving, reopening, deleting and the history page are in
// quote_form_saving.cpp; a save runs in one transaction.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/helpers/grid_export.h"
#include "app/main/main_windows.h"
#include "app/quote/quick_dates.h"
#include "app/report/quote_report.h"
#include "platform/text/date_time.h"
#include "platform/ui/grid/color.h"
#include "platform/ui/grid/grid_model.h"

namespace platform {
class Prompts;
}  // namespace platform

namespace app {

class QuoteFormLogic {
 public:
  static constexpr const char* kCaption = "报价单";
  static constexpr const char* kNewPageCaption = "新建报价";
  static constexpr const char* kOldPageCaption = "历史报价";
  static constexpr const char* kPickHint = "双击上面的产品列表进行选取";
  static constexpr const char* kExcelSheet = "报价单";
  static constexpr const char* kOldExcelSheet = "历史报价";
  static constexpr platform::Color kReadOnlyColor = platform::ColorFromBgr(0xE4E4E4);
  static constexpr platform::Color kHeaderPanelColor = platform::ColorFromBgr(0xFFBBFF);
  static constexpr int kTSNEW = 0;
  static constexpr int kTSOLD = 1;
  static constexpr int kFixedColWidth = 30;
  static constexpr int kExportColWidth = 5;

  // `prompts` is borrowed and must outlive this object. The grids' hooks
  // are set here.
  explicit QuoteFormLogic(platform::Prompts& prompts);
  QuoteFormLogic(const QuoteFormLogic&) = delete;
  QuoteFormLogic& operator=(const QuoteFormLogic&) = delete;

  // --- state
  std::string BillInterID = "0";  // "0": never saved
  // The hand-over: set by the sender, read by S_ADD_BILL.
  std::string BillModel;
  std::string BillGuige;
  std::string BillPrice;
  std::string BillWeight;

  int PC = kTSNEW;  // the page shown

  // Header of the new-quote page.
  std::string edCustomer;
  std::vector<std::string> edCustomerItems;
  std::string edPhone1;
  std::string edFax1;
  platform::DateParts eddate{2000, 1, 1};
  std::string edDescription;

  platform::GridModel advgrid;      // the lines
  platform::GridModel advgrid_old;  // the saved quotes (history page)

  // Today's date (the local clock unless set).
  std::function<platform::DateParts()> today;
  // Runs at the end of FormShow: the history page's own filling on show.
  std::function<void()> showHistory;
  // Called after a handler changed what the window shows beyond the grids
  // (header fields, enabled states).
  std::function<void()> changed;

  // --- showing: a new, unsaved quote dated today; the grid laid out from
  // the 'lxquote' rows of picxGridsetting with one empty line.
  void FormShow();

  // --- the hand-over: appends a line (or reuses an empty last one) with
  // the Bill fields; no cell rule runs. The new-quote page comes to the
  // front with the line current.
  void S_ADD_BILL();
  // Sets the four Bill fields from the line, then S_ADD_BILL.
  void AddLine(const HandOver& line);

  // --- the lines grid's handlers
  void advgridGetEditorType(int col, int row, platform::CellEditor& editor);
  void advgridGetAlignment(int col, int row, platform::Alignment& alignment) const;
  bool advgridCanEditCell(int col, int row) const;
  void advgridGetCellColor(int col, int row, platform::CellLook& look) const;
  void advgridCellValidate(int col, int row, std::string& value, bool& valid);

  // --- Enter on a grid: the current cell moves (a line appended past the
  // last one). The view passes Enter here only when no editor is open.
  void FormKeyPress(platform::GridModel& grid);

  // --- leaving the customer field: an empty phone and fax are filled from
  // the customer register.
  void edCustomerExit();

  // --- row commands
  void sbaddbillClick();
  void sbaddrowClick();
  void sbdeleterowClick();
  void sbupClick();
  void sbdownClick();

  // --- exports; `file` answers the save dialog (empty: it asks).
  ExportResult sbexcelClick(const std::string& file = {});
  ExportResult sbexcel_oldClick(const std::string& file = {});

  // --- whole-quote commands. The view moves the focus off the grid first
  // (an open editor commits) and shows the busy cursor. Each returns false
  // when an error stopped it (its box shown).
  bool sbrecalcClick();
  bool sbsetsxfClick();

  // --- enabled states while an export runs
  bool SbExcelEnabled() const { return !exporting_; }
  bool GridEnabled() const { return !exporting_; }
  bool SbExcelOldEnabled() const { return !exporting_old_; }
  bool OldGridEnabled() const { return !exporting_old_; }

  // --- saving, reopening and the history page (quote_form_saving.cpp)
  static constexpr const char* kOpenQuestion = "有报价单正在编辑中，是否先保存原单后，再打开新单据？";
  static constexpr const char* kDiscardQuestion = "报价单尚未保存，确定要放弃吗？";
  static constexpr const char* kPickToDelete = "请选择需要删除的报价单。";

  // The history page's search fields.
  std::string edCS;
  std::vector<std::string> edCSItems;
  platform::DateParts dtpfrom{2000, 1, 1};
  platform::DateParts dtpto{2000, 1, 1};
  // The search field that has the focus after an Enter in one of them.
  enum class SearchField { edCS, dtpfrom, dtpto };
  SearchField searchFocus = SearchField::edCS;

  // The quote in one transaction; BillInterID takes its id. False when an
  // error stopped it: its box shown, table, BillInterID and lines as before.
  bool SaveBill();
  // The control (its name) of the text a refused save could not hold; the
  // view puts the focus there after the error box and clears it.
  std::string RefusedField;
  // The saved quote onto the new-quote page (header and lines); the caller
  // sets BillInterID. False when an error stopped it (its box shown).
  bool LoadBill(const std::string& id);
  void SetOldGridHeader();
  // The history of dtpfrom..dtpto and the exact customer of edCS.
  bool sbsearchClick();
  void sbdelbillClick();
  // Opens the history grid's current quote (the questions first); true
  // when it opened.
  bool advgrid_oldDblClick();
  void advgrid_oldGetAlignment(int col, int row, platform::Alignment& alignment) const;
  // After the page changed (PC already set): the customer lists again.
  void PCChange();
  // Enter (13) in a search field: the focus moves on, then the search runs.
  void edCSKeyPress(char key);
  void dtpfromKeyPress(char key);
  void dtptoKeyPress(char key);
  // The quick-date items: the range set, then the search.
  void QuickDateClick(QuickDate item);
  void ntodayClick() { QuickDateClick(QuickDate::Today); }
  void ntoyestoryClick() { QuickDateClick(QuickDate::Yesterday); }
  void ntotwodayClick() { QuickDateClick(QuickDate::TwoDays); }
  void ntothreedayClick() { QuickDateClick(QuickDate::ThreeDays); }
  void ntoweekClick() { QuickDateClick(QuickDate::Week); }
  void ntomonthClick() { QuickDateClick(QuickDate::Month); }
  void ntoyearClick() { QuickDateClick(QuickDate::Year); }
  // Both customer drop-downs filled again.
  void LoadCustomerLists();
  // After the data was restored from a backup: the lines stay as a new
  // quote (BillInterID "0": the id named another quote's rows in the file
  // that is gone), the customer lists and the history are read from the
  // restored data.
  void AfterRestore();

  // The header or lines differ from what the last save, load or new quote
  // left (a saved quote emptied of its lines counts).
  bool Changed() const;
  // A line has a model or specification and the quote Changed().
  bool Unsaved() const;
  // Asks kDiscardQuestion when the quote is unsaved; true when it may go.
  // The quote stays unsaved: leaving the program asks this first and may
  // still be cancelled by a later question.
  bool MayDiscard();
  // MayDiscard, and the lines given up when they may go.
  bool ConfirmDiscard();
  // Before the window closes: true when it may.
  bool FormCloseQuery() { return ConfirmDiscard(); }
  // The quote as it stands now counts as unchanged.
  void MarkUnchanged();

  // --- printing: "打印预览(同时保存此单)" and "编辑打印模板(同时保存此单)" run
  // these steps, then the view shows the preview or the designer. SaveBill,
  // then the saved quote's report loaded (a template file that cannot be
  // read is reported and the built-in template used). False when an error
  // stopped it (its box shown): nothing opens then.
  bool LoadReport();
  const QuoteReport& Report() const { return report_; }
  // The header fields as saving writes them and the report takes them.
  QuoteHeader FormHeader() const;
  platform::Prompts& UserPrompts() { return prompts_; }

  // Errors shown so far (the probe's exit code).
  int ErrorsShown() const { return errors_shown_; }

  // Runs `work` under Guarded (app/data/guarded.h) with the user's prompts,
  // counting the errors shown.
  bool Guarded(const std::function<void()>& work);

 private:
  void Notify();
  // The saving side's hooks and the history grid's (quote_form_saving.cpp).
  void SetUpSaving();
  // The header and line texts, to tell whether the quote changed.
  std::string Snapshot() const;
  void SetUpGrids();
  // The typed texts, before anything is written: a text the code page
  // cannot hold raises UnsavableTextError, RefusedField naming its control
  // (the lines' grid on the refused remark).
  void CheckSavableTexts();

  platform::Prompts& prompts_;
  bool exporting_ = false;
  bool exporting_old_ = false;
  int errors_shown_ = 0;
  std::string saved_snapshot_;
  QuoteReport report_;
};

// Today on the local clock.
platform::DateParts QuoteToday();

}  // namespace app
