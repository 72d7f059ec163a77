// TfrmQuoteBill: the quote window "报价单", a stay-on-top window over
// QuoteFormLogic. Its layout comes from quote_form.ui (page
// TSNEW with the header, tool buttons and lines grid; page TSOLD with the
// history search bar and grid); the grid views are put in here. The window
// watches its grids' keys (Enter moves the current cell), puts the header
// widgets' texts into the logic, and shows the busy cursor while the
// recalculation runs. Closing hides it.
//
// SetQuoteWindows gives the main window its hand-over ("添加到报价单", a
// double-click on a specification) and "查询报价".
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/main/main_windows.h"
#include "app/quote/quote_form_logic.h"
#include "platform/ui/prompts/prompts.h"

namespace Ui {
class TfrmQuoteBill;
}

namespace platform {
class GridView;
}  // namespace platform

namespace app {

class TfrmQuoteBill : public QWidget {
  Q_OBJECT

 public:
  // `prompts` must outlive the window.
  explicit TfrmQuoteBill(platform::Prompts& prompts, QWidget* parent = nullptr);
  ~TfrmQuoteBill() override;

  QuoteFormLogic& Form() { return form_; }
  Ui::TfrmQuoteBill& Widgets() { return *ui_; }
  platform::GridView& GridView() { return *advgrid_; }
  platform::GridView& OldGridView() { return *advgrid_old_; }

  // Puts the logic's header, page and enabled states into the widgets.
  void ShowForm();

  // The two whole-quote commands as their buttons run them: the focus off
  // the grid first (an open editor commits), the busy cursor meanwhile.
  void sbrecalcClick();
  void sbsetsxfClick();

 protected:
  // FormShow on every showing that is not a restore from the task bar.
  void showEvent(QShowEvent* event) override;
  // The keyboard preview: Enter on a grid without an open editor.
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Closing hides the window once the unsaved question allows it.
  void closeEvent(QCloseEvent* event) override;

 private:
  void SetUpLook();
  void Connect();
  // The history page's controls (edCS, dtpfrom, dtpto, spkuaijie, sbsearch,
  // sbdelbill, sbexcel_old, advgrid_old), the page change, the unsaved
  // question and the printing buttons (quote_window_history.cpp).
  void ConnectHistory();
  void ShowHistory();

  std::unique_ptr<Ui::TfrmQuoteBill> ui_;
  QuoteFormLogic form_;
  platform::GridView* advgrid_ = nullptr;
  platform::GridView* advgrid_old_ = nullptr;
  bool showing_form_ = false;
  QMetaObject::Connection focus_watch_;
};

// The current quote window (none before the first is made).
TfrmQuoteBill* frmQuoteBill();

// Places the window as the main window opens it: as wide as `panel_width`,
// at the right edge of `owner`'s screen, its bottom 50 pixels above the
// screen's bottom, on `page`; shows it and brings it to the front. Its
// height is `QuoteWindowHeight`.
void PlaceQuoteWindow(TfrmQuoteBill& window, QWidget& owner, int panel_width, int page);

// Height of a fresh quote window of `designed` height with `room` pixels
// between the main window's lines that stay in sight (its specification
// grid's header and first rows, from which the user fills the quote) and
// the window's place at the screen's bottom; never below the smallest
// height that still shows a few quote lines. Larger screens keep the
// design; the user may resize the window.
int QuoteWindowHeight(int designed, int room);
inline constexpr int kQuoteWindowSmallestHeight = 220;

// The quote window for the main window: the start-up instance is made now
// (hidden, owned by `owner`); `addQuoteLine` shows it (a fresh instance
// when it is not showing) and delivers the line by a queued call, after the
// sender's handler has returned; `queryBills` opens it on the history page.
// `panel_width` gives the width of the main window's right-hand panel.
void SetQuoteWindows(MainWindows& windows, QWidget& owner, std::function<int()> panel_width,
                     platform::Prompts& prompts);

}  // namespace app
