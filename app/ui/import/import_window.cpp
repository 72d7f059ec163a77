// The import form's widgets over TfrmImport.
#include "app/ui/import/import_window.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStatusBar>
#include <algorithm>

#include "app/cost/row_progress.h"
#include "platform/ui/qt/grid_view.h"
#include "platform/ui/qt/qt_text.h"
#include "ui_import.h"

namespace app {

// The status bar's progress bar as the form's loops see it.
class TfrmImportWindow::ProgressBar : public RowProgress {
 public:
  // A repaint costs far more than a step, so the bar is painted at values that divide by 64: 64,
  // 128, 192 and so on.
  static constexpr int kPaintEvery = 64;

  explicit ProgressBar(QProgressBar* bar) : bar_(bar) {}
  void Show(int first, int last) override {
    // An empty loop has last below first; rows 2 to 1 give the range 2 to 2 instead of a reversed
    // one.
    bar_->setRange(first, std::max(first, last));
    bar_->setValue(first);
    bar_->show();
  }
  void Step() override {
    // Qt ignores a value outside the range, so the step is held at the maximum.
    bar_->setValue(std::min(bar_->value() + 1, bar_->maximum()));
    // The loops run without the event loop: paint now and then.
    if (bar_->value() % kPaintEvery == 0) bar_->repaint();
  }
  void Hide() override { bar_->hide(); }

 private:
  QProgressBar* bar_;
};

// The order matters: SetUpLook makes the progress bar that form_.PB borrows, and FormCreate runs
// with PB and busy already in place. Connect comes after it, so signals reach the form only once
// it is set up, and ShowForm then fills the widgets.
TfrmImportWindow::TfrmImportWindow(platform::Prompts& prompts, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmImport>()), form_(prompts) {
  ui_->setupUi(this);
  SetUpLook();
  form_.PB = progress_.get();
  form_.busy = [](bool busy) {
    // Qt stacks override cursors, so each busy(true) needs its own busy(false) to bring the old
    // cursor back.
    if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
    else QApplication::restoreOverrideCursor();
  };
  form_.FormCreate();
  Connect();
  ShowForm();
}

TfrmImportWindow::~TfrmImportWindow() {
  // The view watches the form's grid, which goes before the widgets do.
  delete advgrid_;
}

void TfrmImportWindow::SetUpLook() {
  advgrid_ = new platform::GridView(form_.advgrid, ui_->advgridPanel);
  advgrid_->setObjectName(QStringLiteral("advgrid"));
  ui_->advgridLayout->addWidget(advgrid_);

  pb_ = new QProgressBar(ui_->SB);
  pb_->setObjectName(QStringLiteral("PB"));
  pb_->setTextVisible(false);
  ui_->SB->addPermanentWidget(pb_, 1);
  progress_ = std::make_unique<ProgressBar>(pb_);

  ui_->lblError1->setStyleSheet(QStringLiteral("color: #b00000;"));
  ui_->lblError2->setStyleSheet(QStringLiteral("color: #b00000;"));
  ui_->lblError3->setStyleSheet(QStringLiteral("color: #b00000;"));
  ui_->lblMatch->setStyleSheet(QStringLiteral("color: #2c4a70;"));
  ui_->pMODEL->setStyleSheet(QStringLiteral("font-weight: bold;"));
  // QLineEdit has no double click signal, so eventFilter picks the event up.
  ui_->edexcelname->installEventFilter(this);
}

void TfrmImportWindow::Connect() {
  // Each button runs its form command and then ShowForm, so the texts and enabled buttons follow
  // whatever the command changed. The commands' return values are dropped unless the handler uses
  // them.
  auto on = [this](QPushButton* button, auto handler) {
    connect(button, &QPushButton::clicked, this, [this, handler] {
      handler();
      ShowForm();
    });
  };
  on(ui_->sbselectexcel, [this] { form_.sbselectexcelClick(); });
  on(ui_->btnImportToAdvGrid, [this] { form_.btnImportToAdvGridClick(); });
  // Adds up over repeated imports in one window: 40 rows and then 15 give 55.
  on(ui_->btnImportToDataBase, [this] { written_rows_ += form_.btnImportToDataBaseClick().written; });
  on(ui_->sbdeleterow, [this] { form_.sbdeleterowClick(); });
  on(ui_->sbdeletecol, [this] { form_.sbdeletecolClick(); });
  on(ui_->sbguding, [this] { form_.sbgudingClick(); });
  // These two go from widget to form only. The widget already shows the new value, so no ShowForm
  // follows.
  connect(ui_->cbsheetname, &QComboBox::currentIndexChanged, this, [this](int index) { form_.SheetIndex = index; });
  connect(ui_->edxiaoshuweishu, &QSpinBox::valueChanged, this, [this](int value) { form_.edxiaoshuweishu = value; });
}

bool TfrmImportWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->edexcelname && event->type() == QEvent::MouseButtonDblClick) {
    form_.edexcelnameDblClick();
    ShowForm();
    // Ends the event here, so the edit does not also select the word under the mouse.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmImportWindow::FormShow() {
  form_.FormShow();
  ShowForm();
}

void TfrmImportWindow::ShowForm() {
  ui_->edexcelname->setText(platform::ToQString(form_.edexcelname));
  {
    // Unblocked, clear() and the first addItem would send their index changes to form_.SheetIndex,
    // and the form's choice would be lost before it is set below.
    const QSignalBlocker quiet(ui_->cbsheetname);
    ui_->cbsheetname->clear();
    for (const std::string& name : form_.cbsheetname) ui_->cbsheetname->addItem(platform::ToQString(name));
    ui_->cbsheetname->setCurrentIndex(form_.SheetIndex);
  }
  {
    // The spin box limits a value to its own range; with signals blocked, a limited value is not
    // written back to the form.
    const QSignalBlocker quiet(ui_->edxiaoshuweishu);
    ui_->edxiaoshuweishu->setValue(form_.edxiaoshuweishu);
  }
  ui_->pMODEL->setText(platform::ToQString(form_.pMODEL));
  ui_->btnImportToAdvGrid->setEnabled(form_.ImportToAdvGridEnabled);
  ui_->btnImportToDataBase->setEnabled(form_.ImportToDataBaseEnabled);
}

void TfrmImportWindow::ChooseWorkbook(const std::string& file) {
  form_.ChooseWorkbook(file);
  ShowForm();
}

bool TfrmImportWindow::ChooseSheet(const std::string& name) {
  // The position in the form's list is also the index in the combo box, so the third name gives
  // SheetIndex 2. An unknown name returns false and leaves the choice as it was.
  const auto found = std::find(form_.cbsheetname.begin(), form_.cbsheetname.end(), name);
  if (found == form_.cbsheetname.end()) return false;
  form_.SheetIndex = static_cast<int>(found - form_.cbsheetname.begin());
  ShowForm();
  return true;
}

bool TfrmImportWindow::LoadSheet() {
  const bool loaded = form_.btnImportToAdvGridClick();
  ShowForm();
  return loaded;
}

ImportSpecsFunction MakeImportSpecs(QWidget* parent, platform::Prompts& prompts) {
  // The function keeps the parent pointer and a reference to the prompts, so both must still exist
  // whenever it is called.
  return [parent, &prompts](const TBases& model) {
    TfrmImportWindow window(prompts, parent);
    PrepareImport(window.Form(), model);
    window.FormShow();
    window.exec();
    // What counts is the rows written, not how the window was closed: after one import that wrote
    // rows, cancelling still returns true.
    return window.WrittenRows() > 0;
  };
}

}  // namespace app
