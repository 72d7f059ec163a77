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
// Nothing here writes to the database.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/helpers/grid_export.h"
#include "app/main/main_windows.h"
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
  // the Bill fields; no cell rule runs.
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

  // Errors shown so far (the probe's exit code).
  int ErrorsShown() const { return errors_shown_; }

  // Runs `work`; an error is shown and false returned.
  bool Guarded(const std::function<void()>& work);

 private:
  void Notify();
  void SetUpGrids();

  platform::Prompts& prompts_;
  bool exporting_ = false;
  bool exporting_old_ = false;
  int errors_shown_ = 0;
};

// Today on the local clock.
platform::DateParts QuoteToday();

}  // namespace app
