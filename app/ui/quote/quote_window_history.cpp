// The quote window's history page and saving commands: the search bar (the
// quick-date menu pm, Enter in its fields), the history grid's buttons, the
// page change, the unsaved question on closing, and the two printing
// buttons (save first, then the modal preview or the designer).
#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolButton>
#include <functional>

#include "app/quote/quick_dates.h"
#include "app/ui/quote/quote_window.h"
#include "app/ui/report/quote_report_output.h"
#include "app/ui/report/report_design_form.h"
#include "platform/ui/qt/qt_text.h"
#include "ui_quote_form.h"

namespace app {

namespace quote_window_history {

// Enter in one of the watched widgets goes to `handle`, which says whether
// it took the key.
class EnterKeys : public QObject {
 public:
  EnterKeys(QObject* parent, std::function<bool(QObject*)> handle) : QObject(parent), handle_(std::move(handle)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    return handle_(watched);
  }

 private:
  std::function<bool(QObject*)> handle_;
};

QDate ToQDate(const platform::DateParts& date) { return QDate(date.year, date.month, date.day); }

platform::DateParts FromQDate(QDate date) { return {date.year(), date.month(), date.day()}; }

}  // namespace quote_window_history

void TfrmQuoteBill::ConnectHistory() {
  using namespace quote_window_history;
  QuoteFormLogic& form = form_;
  auto on = [this](QAbstractButton* button, std::function<void()> handler) {
    connect(button, &QAbstractButton::clicked, this, [handler = std::move(handler)] { handler(); });
  };
  on(ui_->sbsearch, [&form] { form.sbsearchClick(); });
  on(ui_->sbdelbill, [&form] { form.sbdelbillClick(); });
  on(ui_->sbexcel_old, [&form] { form.sbexcel_oldClick(); });
  // Printing: the focus off the grid first (an open editor commits), then
  // the quote saved and its report loaded; the preview is modal, the
  // designer is not.
  on(ui_->sbpreview, [this, &form] {
    ui_->edCustomer->setFocus();
    if (!form.LoadReport()) return;
    form.Guarded([&] { PreviewQuoteReport(form.Report(), this); });
  });
  on(ui_->sbprint, [this, &form] {
    ui_->edCustomer->setFocus();
    if (!form.LoadReport()) return;
    // Owned by the main window: a quote window replaced by a fresh one
    // must not take the designer and its edits with it.
    QWidget* owner = parentWidget() != nullptr ? parentWidget() : this;
    form.Guarded([&] { ShowReportDesigner(form.Report(), owner, form.UserPrompts()); });
  });

  // The quick dates: the menu pm at the mouse.
  auto* pm = new QMenu(this);
  pm->setObjectName(QStringLiteral("pm"));
  for (QuickDate item : kQuickDates) {
    QAction* action = pm->addAction(QString::fromUtf8(QuickDateCaption(item)));
    connect(action, &QAction::triggered, this, [&form, item] { form.QuickDateClick(item); });
  }
  on(ui_->spkuaijie, [pm] { pm->popup(QCursor::pos()); });

  connect(ui_->edCS, &QComboBox::editTextChanged, this,
          [&form](const QString& text) { form.edCS = platform::ToUtf8(text); });
  connect(ui_->dtpfrom, &QDateEdit::dateChanged, this, [&form](QDate date) { form.dtpfrom = FromQDate(date); });
  connect(ui_->dtpto, &QDateEdit::dateChanged, this, [&form](QDate date) { form.dtpto = FromQDate(date); });
  // Runs after the page number went into the logic.
  connect(ui_->PC, &QTabWidget::currentChanged, this, [&form] { form.PCChange(); });

  // Enter in a search field: the focus moves on, then the search runs.
  auto* keys = new EnterKeys(this, [this, &form](QObject* watched) {
    QWidget* const cs = ui_->edCS;
    if (watched == cs || watched == ui_->edCS->lineEdit()) {
      form.edCSKeyPress('\r');
    } else if (watched == ui_->dtpfrom || watched == ui_->dtpfrom->findChild<QLineEdit*>()) {
      form.dtpfromKeyPress('\r');
    } else if (watched == ui_->dtpto || watched == ui_->dtpto->findChild<QLineEdit*>()) {
      form.dtptoKeyPress('\r');
    } else {
      return false;
    }
    switch (form.searchFocus) {
      case QuoteFormLogic::SearchField::edCS:
        ui_->edCS->setFocus();
        break;
      case QuoteFormLogic::SearchField::dtpfrom:
        ui_->dtpfrom->setFocus();
        break;
      case QuoteFormLogic::SearchField::dtpto:
        ui_->dtpto->setFocus();
        break;
    }
    return true;
  });
  for (QObject* watched : {static_cast<QObject*>(ui_->edCS), static_cast<QObject*>(ui_->edCS->lineEdit()),
                           static_cast<QObject*>(ui_->dtpfrom), static_cast<QObject*>(ui_->dtpto)}) {
    if (watched != nullptr) watched->installEventFilter(keys);
  }
  for (QDateEdit* date : {ui_->dtpfrom, ui_->dtpto}) {
    if (QLineEdit* edit = date->findChild<QLineEdit*>()) edit->installEventFilter(keys);
  }
}

void TfrmQuoteBill::ShowHistory() {
  using namespace quote_window_history;
  QStringList items;
  for (const std::string& item : form_.edCSItems) items << platform::ToQString(item);
  QStringList shown;
  for (int i = 0; i < ui_->edCS->count(); ++i) shown << ui_->edCS->itemText(i);
  if (shown != items) {
    const QSignalBlocker quiet(ui_->edCS);
    const QString text = ui_->edCS->currentText();
    ui_->edCS->clear();
    ui_->edCS->addItems(items);
    ui_->edCS->setEditText(text);
  }
  if (ui_->edCS->currentText() != platform::ToQString(form_.edCS)) {
    ui_->edCS->setEditText(platform::ToQString(form_.edCS));
  }
  if (ui_->dtpfrom->date() != ToQDate(form_.dtpfrom)) ui_->dtpfrom->setDate(ToQDate(form_.dtpfrom));
  if (ui_->dtpto->date() != ToQDate(form_.dtpto)) ui_->dtpto->setDate(ToQDate(form_.dtpto));
}

void TfrmQuoteBill::closeEvent(QCloseEvent* event) {
  if (!form_.FormCloseQuery()) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

}  // namespace app
