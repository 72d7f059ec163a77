// The quote window's widgets over QuoteFormLogic.
#include "app/ui/quote/quote_window.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <algorithm>

#include "app/ui/common/drawn_icons.h"
#include "app/ui/report/report_design_form.h"
#include "platform/ui/qt/grid_view.h"
#include "platform/ui/qt/qt_text.h"
#include "platform/ui/qt/window_placement.h"
#include "ui_quote_form.h"

namespace app {

namespace quote_window {

// The hourglass for the length of a command, also when it ends by an error.
class BusyCursor {
 public:
  BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

QPointer<TfrmQuoteBill>& Current() {
  static QPointer<TfrmQuoteBill> window;
  return window;
}

void SetText(QComboBox* box, const std::string& text) {
  const QString shown = platform::ToQString(text);
  if (box->currentText() == shown) return;
  box->setEditText(shown);
  // Shown from its start, as a typed text would be read.
  if (box->lineEdit() != nullptr && !box->lineEdit()->hasFocus()) box->lineEdit()->setCursorPosition(0);
}

// The lowest screen line of `owner` that the quote window leaves in sight:
// its specification grid's header and first rows, from which the user
// fills the quote. The owner's top when it has no grid.
int KeepInSight(const QWidget& owner) {
  constexpr int kRowsInSight = 3;
  for (const platform::GridView* view : owner.findChildren<platform::GridView*>()) {
    if (view->window() != &owner || !view->isVisible()) continue;
    const QTableView* table = view->Table();
    return table->viewport()->mapToGlobal(QPoint(0, 0)).y() +
           kRowsInSight * table->verticalHeader()->defaultSectionSize();
  }
  return owner.mapToGlobal(QPoint(0, 0)).y();
}

}  // namespace quote_window

TfrmQuoteBill* frmQuoteBill() { return quote_window::Current().data(); }

TfrmQuoteBill::TfrmQuoteBill(platform::Prompts& prompts, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint),
      ui_(std::make_unique<Ui::TfrmQuoteBill>()),
      form_(prompts) {
  ui_->setupUi(this);
  SetUpLook();
  Connect();
  form_.changed = [this] { ShowForm(); };
  ShowForm();
}

TfrmQuoteBill::~TfrmQuoteBill() {
  // Hiding the dying window moves the focus; its widgets are gone by then.
  disconnect(focus_watch_);
  form_.changed = nullptr;
  // The views watch the logic's grids, which go before the widgets do.
  delete advgrid_;
  delete advgrid_old_;
}

void TfrmQuoteBill::SetUpLook() {
  QStyle* style = this->style();
  auto standard = [style](QStyle::StandardPixmap pixmap) { return style->standardIcon(pixmap); };
  const std::pair<QToolButton*, QIcon> icons[] = {
      {ui_->sbaddbill, standard(QStyle::SP_FileIcon)},
      {ui_->sbaddrow, MakeIcon(DrawnIcon::Plus)},
      {ui_->sbdeleterow, MakeIcon(DrawnIcon::Minus)},
      {ui_->sbup, standard(QStyle::SP_ArrowUp)},
      {ui_->sbdown, standard(QStyle::SP_ArrowDown)},
      {ui_->sbrecalc, standard(QStyle::SP_BrowserReload)},
      {ui_->sbsetsxf, MakeIcon(DrawnIcon::Pencil)},
      {ui_->sbpreview, standard(QStyle::SP_FileDialogContentsView)},
      {ui_->sbprint, standard(QStyle::SP_FileDialogDetailedView)},
      {ui_->sbexcel, standard(QStyle::SP_DialogSaveButton)},
      {ui_->spkuaijie, standard(QStyle::SP_FileDialogInfoView)},
      {ui_->sbsearch, MakeIcon(DrawnIcon::Find)},
      {ui_->sbdelbill, standard(QStyle::SP_TrashIcon)},
      {ui_->sbexcel_old, standard(QStyle::SP_DialogSaveButton)},
  };
  // Tool buttons show their icons; the hint says what they do.
  for (const auto& [button, icon] : icons) {
    button->setIcon(icon);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  }
  // The quick dates keep their caption: the menu it opens has no icon of its own.
  ui_->spkuaijie->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

  const QString panel = QStringLiteral("QFrame#%1 { background-color: %2; }");
  const QString colour = platform::ToQColor(QuoteFormLogic::kHeaderPanelColor).name();
  ui_->pHeader->setStyleSheet(panel.arg(QStringLiteral("pHeader"), colour));
  ui_->pSearch->setStyleSheet(panel.arg(QStringLiteral("pSearch"), colour));
  ui_->pHint->setStyleSheet(QStringLiteral("color: #2c4a70;"));

  advgrid_ = new platform::GridView(form_.advgrid, ui_->advgridPanel);
  advgrid_->setObjectName(QStringLiteral("advgrid"));
  ui_->advgridLayout->addWidget(advgrid_);
  advgrid_old_ = new platform::GridView(form_.advgrid_old, ui_->advgrid_oldPanel);
  advgrid_old_->setObjectName(QStringLiteral("advgrid_old"));
  advgrid_old_->setToolTip(ui_->advgrid_oldPanel->toolTip());
  ui_->advgrid_oldLayout->addWidget(advgrid_old_);

  // The keyboard preview sees the grids' keys before they do.
  advgrid_->Table()->installEventFilter(this);
  advgrid_old_->Table()->installEventFilter(this);
}

void TfrmQuoteBill::Connect() {
  QuoteFormLogic& form = form_;
  auto on = [this](QAbstractButton* button, std::function<void()> handler) {
    connect(button, &QAbstractButton::clicked, this, [handler = std::move(handler)] { handler(); });
  };
  on(ui_->sbaddbill, [&form] { form.sbaddbillClick(); });
  on(ui_->sbaddrow, [&form] { form.sbaddrowClick(); });
  on(ui_->sbdeleterow, [&form] { form.sbdeleterowClick(); });
  on(ui_->sbup, [&form] { form.sbupClick(); });
  on(ui_->sbdown, [&form] { form.sbdownClick(); });
  on(ui_->sbrecalc, [this] { sbrecalcClick(); });
  on(ui_->sbsetsxf, [this] { sbsetsxfClick(); });
  on(ui_->sbexcel, [&form] { form.sbexcelClick(); });

  // The header's texts go into the logic as they are typed.
  connect(ui_->edCustomer, &QComboBox::editTextChanged, this,
          [&form](const QString& text) { form.edCustomer = platform::ToUtf8(text); });
  connect(ui_->edPhone1, &QComboBox::editTextChanged, this,
          [&form](const QString& text) { form.edPhone1 = platform::ToUtf8(text); });
  connect(ui_->edFax1, &QComboBox::editTextChanged, this,
          [&form](const QString& text) { form.edFax1 = platform::ToUtf8(text); });
  connect(ui_->edDescription, &QLineEdit::textChanged, this,
          [&form](const QString& text) { form.edDescription = platform::ToUtf8(text); });
  connect(ui_->eddate, &QDateEdit::dateChanged, this,
          [&form](QDate date) { form.eddate = {date.year(), date.month(), date.day()}; });
  connect(ui_->PC, &QTabWidget::currentChanged, this, [&form](int page) { form.PC = page; });
  // Leaving the customer field: the focus moves from it (or its line edit)
  // to any widget outside it.
  focus_watch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
    QComboBox* customer = ui_->edCustomer;
    const auto inside = [customer](QWidget* widget) {
      return widget != nullptr && (widget == customer || customer->isAncestorOf(widget));
    };
    if (inside(old) && !inside(now)) form_.edCustomerExit();
  });
  ConnectHistory();
}

void TfrmQuoteBill::ShowForm() {
  setWindowTitle(QString::fromUtf8(QuoteFormLogic::kCaption));
  {
    const QSignalBlocker quiet(ui_->edCustomer);
    QStringList items;
    for (const std::string& item : form_.edCustomerItems) items << platform::ToQString(item);
    QStringList shown;
    for (int i = 0; i < ui_->edCustomer->count(); ++i) shown << ui_->edCustomer->itemText(i);
    if (shown != items) {
      // Refilling the list must not take the typed text away.
      const QString text = ui_->edCustomer->currentText();
      ui_->edCustomer->clear();
      ui_->edCustomer->addItems(items);
      ui_->edCustomer->setEditText(text);
    }
  }
  quote_window::SetText(ui_->edCustomer, form_.edCustomer);
  quote_window::SetText(ui_->edPhone1, form_.edPhone1);
  quote_window::SetText(ui_->edFax1, form_.edFax1);
  if (ui_->edDescription->text() != platform::ToQString(form_.edDescription)) {
    ui_->edDescription->setText(platform::ToQString(form_.edDescription));
  }
  const QDate date(form_.eddate.year, form_.eddate.month, form_.eddate.day);
  if (ui_->eddate->date() != date) ui_->eddate->setDate(date);
  if (ui_->PC->currentIndex() != form_.PC) ui_->PC->setCurrentIndex(form_.PC);
  ui_->sbexcel->setEnabled(form_.SbExcelEnabled());
  advgrid_->setEnabled(form_.GridEnabled());
  ui_->sbexcel_old->setEnabled(form_.SbExcelOldEnabled());
  advgrid_old_->setEnabled(form_.OldGridEnabled());
  ShowHistory();
  // After a refused text's box: the focus on its field.
  if (!form_.RefusedField.empty()) {
    if (auto* field = findChild<QWidget*>(QString::fromStdString(form_.RefusedField))) {
      if (auto* grid = qobject_cast<platform::GridView*>(field)) field = grid->Table();
      field->setFocus();
    }
    form_.RefusedField.clear();
  }
}

void TfrmQuoteBill::sbrecalcClick() {
  ui_->edCustomer->setFocus();
  quote_window::BusyCursor busy;
  form_.sbrecalcClick();
}

void TfrmQuoteBill::sbsetsxfClick() {
  ui_->edCustomer->setFocus();
  form_.sbsetsxfClick();
}

void TfrmQuoteBill::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (event->spontaneous() || showing_form_) return;
  showing_form_ = true;
  form_.FormShow();
  showing_form_ = false;
}

bool TfrmQuoteBill::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (enter && watched == advgrid_->Table() && !advgrid_->EditorOpen()) {
      form_.FormKeyPress(form_.advgrid);
      return true;
    }
    if (enter && watched == advgrid_old_->Table() && !advgrid_old_->EditorOpen()) {
      form_.FormKeyPress(form_.advgrid_old);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void PlaceQuoteWindow(TfrmQuoteBill& window, QWidget& owner, int panel_width, int page) {
  QScreen* screen = owner.screen() != nullptr ? owner.screen() : QApplication::primaryScreen();
  const QRect area = screen->geometry();
  const int width = panel_width > 0 ? panel_width : window.width();
  window.resize(width, window.height());
  window.Form().PC = page;
  window.show();
  // Placed by its frame, which is known only once the window is shown: the
  // whole window sits at the screen's bottom right.
  const int bottom = area.y() + area.height() - 50;
  const int frame_extra = platform::WindowFrameExtra(window).height();
  window.resize(width, QuoteWindowHeight(window.height(), bottom - frame_extra - quote_window::KeepInSight(owner)));
  const QSize frame = window.frameGeometry().size().expandedTo(window.size());
  window.move(area.x() + area.width() - frame.width(), bottom - frame.height());
  window.ShowForm();
  window.raise();
  window.activateWindow();
}

int QuoteWindowHeight(int designed, int room) {
  return std::min(designed, std::max(room, kQuoteWindowSmallestHeight));
}

void SetQuoteWindows(MainWindows& windows, QWidget& owner, std::function<int()> panel_width,
                     platform::Prompts& prompts) {
  QPointer<TfrmQuoteBill>& current = quote_window::Current();
  if (current == nullptr) current = new TfrmQuoteBill(prompts, &owner);
  QPointer<QWidget> owner_ptr(&owner);
  // A window that is not showing is replaced by a fresh one, so a closed
  // quote never comes back half-built.
  auto bring = [owner_ptr, panel_width, &prompts](int page) -> TfrmQuoteBill* {
    QPointer<TfrmQuoteBill>& window = quote_window::Current();
    if (window != nullptr && window->isVisible()) {
      if (window->isMinimized()) window->showNormal();
      window->raise();
      window->activateWindow();
      return window.data();
    }
    if (window != nullptr) window->deleteLater();
    window = new TfrmQuoteBill(prompts, owner_ptr.data());
    PlaceQuoteWindow(*window, *owner_ptr, panel_width ? panel_width() : 0, page);
    return window.data();
  };
  windows.addQuoteLine = [bring](const HandOver& line) {
    TfrmQuoteBill* window = bring(QuoteFormLogic::kTSNEW);
    QPointer<TfrmQuoteBill> target(window);
    // Delivered once the sender's handler has returned.
    QMetaObject::invokeMethod(
        window,
        [target, line] {
          if (target != nullptr) target->Form().AddLine(line);
        },
        Qt::QueuedConnection);
  };
  windows.quoteCloseQuery = [&prompts] {
    QPointer<TfrmQuoteBill>& window = quote_window::Current();
    const bool asks = window != nullptr && window->isVisible();
    if (asks && !window->Form().MayDiscard()) return false;
    // A design kept cancels the exit, and the quote stays as it was.
    if (!ReportDesignerMayGo(prompts)) return false;
    // The program ends now: its lines are given up, not asked about again.
    if (asks && window != nullptr) window->Form().MarkUnchanged();
    return true;
  };
  windows.quoteAfterRestore = [] {
    QPointer<TfrmQuoteBill>& window = quote_window::Current();
    if (window != nullptr) window->Form().AfterRestore();
  };
  windows.queryBills = [bring] {
    TfrmQuoteBill* window = bring(QuoteFormLogic::kTSOLD);
    window->Form().PC = QuoteFormLogic::kTSOLD;
    window->ShowForm();
  };
}

}  // namespace app
