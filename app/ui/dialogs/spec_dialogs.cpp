/*
 * Takes three dialogs from their generated layouts to the logic objects behind them. Wire joins
 * the two buttons to accept and reject, and since both are virtual slots, a click lands in the
 * dialog's own override. There the widgets are copied into the logic object before its click
 * handler runs, and the base accept or reject comes last because it ends exec(). FixedDialog gives
 * all three their size and position.
 */
#include "app/ui/dialogs/spec_dialogs.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include "app/dialogs/add_guige.h"
#include "app/dialogs/batch_change.h"
#include "app/dialogs/replace_choice.h"
#include "platform/ui/qt/qt_text.h"
#include "ui_add_spec.h"
#include "ui_batch_change.h"
#include "ui_replace.h"

namespace app {

namespace spec_dialogs {

// A template because the generated Ui classes have no common base; a class fits if it has btnYES
// and btnNO.
template <typename Widgets>
void Wire(QDialog& dialog, Widgets& ui) {
  QObject::connect(ui.btnYES, &QPushButton::clicked, &dialog, &QDialog::accept);
  QObject::connect(ui.btnNO, &QPushButton::clicked, &dialog, &QDialog::reject);
}

}  // namespace spec_dialogs

void FixedDialog::FixSize() {
  // Takes the larger value of each direction separately: a form of 300 x 200 with a hint of 340 x
  // 180 becomes 340 x 200.
  setFixedSize(size().expandedTo(sizeHint()));
  setSizeGripEnabled(false);
}

void FixedDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Centred on the desktop, not on the owner.
  const QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
  // Subtracting the dialog's own centre turns the screen's centre into a top left corner. With a
  // free area of 1920 x 1080 at the origin and a dialog of 300 x 200, (959, 539) less (149, 99)
  // gives (810, 440).
  if (screen != nullptr) move(screen->availableGeometry().center() - rect().center());
}

AddSpecDialog::AddSpecDialog(TfrmAddGuige& logic, QWidget* parent)
    : FixedDialog(parent), logic_(logic), ui_(std::make_unique<Ui::AddSpecDialog>()) {
  ui_->setupUi(this);
  spec_dialogs::Wire(*this, *ui_);
  // FormShow has to run before the caption and the edit are read from the logic below.
  logic_.FormShow();
  setWindowTitle(platform::ToQString(logic_.Caption()));
  ui_->edGuige->setText(platform::ToQString(logic_.edGuige));
  ui_->edGuige->selectAll();
  FixSize();
}

AddSpecDialog::~AddSpecDialog() = default;

void AddSpecDialog::accept() {
  logic_.edGuige = platform::ToUtf8(ui_->edGuige->text());
  if (logic_.btnYESClick()) {
    QDialog::accept();
  } else {
    ui_->edGuige->setFocus();
  }
}

void AddSpecDialog::reject() {
  logic_.btnNOClick();
  QDialog::reject();
}

ReplaceDialog::ReplaceDialog(TfrmTihuan& logic, QWidget* parent)
    : FixedDialog(parent), logic_(logic), ui_(std::make_unique<Ui::ReplaceDialog>()) {
  ui_->setupUi(this);
  spec_dialogs::Wire(*this, *ui_);
  FixSize();
}

ReplaceDialog::~ReplaceDialog() = default;

void ReplaceDialog::accept() {
  logic_.rbxingtocheng = ui_->rbxingtocheng->isChecked();
  logic_.rbchengtoxing = ui_->rbchengtoxing->isChecked();
  logic_.rbtocheng = ui_->rbtocheng->isChecked();
  // No result is looked at here, so unlike the other two dialogs this one closes on every OK.
  logic_.btnYESClick();
  QDialog::accept();
}

void ReplaceDialog::reject() {
  logic_.btnNOClick();
  QDialog::reject();
}

BatchChangeDialog::BatchChangeDialog(TfrmPiliang& logic, QWidget* parent)
    : FixedDialog(parent), logic_(logic), ui_(std::make_unique<Ui::BatchChangeDialog>()) {
  ui_->setupUi(this);
  spec_dialogs::Wire(*this, *ui_);
  ui_->edValue->setText(platform::ToQString(logic_.edValue));
  FixSize();
}

BatchChangeDialog::~BatchChangeDialog() = default;

void BatchChangeDialog::accept() {
  logic_.rbgdcb = ui_->rbgdcb->isChecked();
  logic_.rblr = ui_->rblr->isChecked();
  logic_.rbjgf = ui_->rbjgf->isChecked();
  logic_.edValue = platform::ToUtf8(ui_->edValue->text());
  if (logic_.btnYESClick()) {
    QDialog::accept();
  } else {
    ui_->edValue->setFocus();
  }
}

void BatchChangeDialog::reject() {
  logic_.btnNOClick();
  QDialog::reject();
}

}  // namespace app
