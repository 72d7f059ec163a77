// The class and model dialogs' views.
#include "app/ui/catalogue/class_dialogs.h"

#include <QPushButton>

#include "app/ui/common/dialog_support.h"
#include "platform/ui/qt/tree_view.h"
#include "ui_add_class.h"
#include "ui_add_model.h"

namespace app {

// setupUi must make the widgets before they are filled, and FormShow runs before Caption and
// edClass are read, so the dialog shows what the form holds after its own preparation.
AddClassDialog::AddClassDialog(TfrmAddClass& form, platform::Prompts& prompts, QWidget* parent)
    : QDialog(parent), form_(form), prompts_(prompts), ui_(std::make_unique<Ui::TfrmAddClass>()) {
  ui_->setupUi(this);
  setObjectName(QString::fromUtf8(form_.Kind().form));
  form_.FormShow();
  setWindowTitle(QString::fromStdString(form_.Caption));
  ui_->edClass->setText(QString::fromStdString(form_.edClass));
  // expandedTo takes the larger value in each direction: a hint of 300x120 on a dialog of 280x150
  // fixes it at 300x150.
  setFixedSize(sizeHint().expandedTo(size()));
  connect(ui_->btnYES, &QPushButton::clicked, this, &AddClassDialog::btnYESClick);
  connect(ui_->btnNO, &QPushButton::clicked, this, [this] {
    form_.btnNOClick();
    reject();
  });
}

// Defined here because unique_ptr needs the complete Ui type to delete it, and the header only
// declares that type.
AddClassDialog::~AddClassDialog() = default;

void AddClassDialog::btnYESClick() {
  // The form's step is given only the prompts, so the typed text must be in edClass before it
  // runs.
  form_.edClass = ui_->edClass->text().toStdString();
  if (SubmitDialog(*this, [this] { return form_.btnYESClick(prompts_); }) == SubmitOutcome::Accepted) return;
  // Reached after a refusal and after an error alike; the dialog is still open for another try.
  ui_->edClass->setFocus();
}

AddModelDialog::AddModelDialog(TfrmAddModel& form, platform::Prompts& prompts, QWidget* parent)
    : QDialog(parent), form_(form), prompts_(prompts), ui_(std::make_unique<Ui::TfrmAddModel>()) {
  ui_->setupUi(this);
  QString help;
  for (std::string_view line : TfrmAddModel::kHelpLines) {
    // A string_view need not end in a zero byte, so the length is passed along. The lines "a" and
    // "b" give "a\nb\n", and trimmed() takes off the last break.
    help += QString::fromUtf8(line.data(), static_cast<int>(line.size())) + "\n";
  }
  ui_->lblHelp->setText(help.trimmed());
  tree_ = new platform::TreeWidgetAdapter(form_.tvproduct, ui_->tvproduct);
  // The chosen class stays visible when the tree loses the focus.
  QPalette palette = ui_->tvproduct->palette();
  // Background and text colour are copied as a pair, so the text keeps the contrast it has in the
  // active state.
  palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
  palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                   palette.color(QPalette::Active, QPalette::HighlightedText));
  ui_->tvproduct->setPalette(palette);
  form_.FormShow();
  setWindowTitle(QString::fromStdString(form_.Caption));
  ui_->edModel->setText(QString::fromStdString(form_.edModel));
  connect(ui_->btnYES, &QPushButton::clicked, this, &AddModelDialog::btnYESClick);
  connect(ui_->btnNO, &QPushButton::clicked, this, [this] {
    form_.btnNOClick();
    reject();
  });
}

AddModelDialog::~AddModelDialog() = default;

void AddModelDialog::btnYESClick() {
  form_.edModel = ui_->edModel->text().toStdString();
  if (SubmitDialog(*this, [this] { return form_.btnYESClick(prompts_); }) == SubmitOutcome::Accepted) return;
  // The form names the field to go back to; any value of Focus other than Tree leads to the
  // model's text.
  if (form_.Focus == DialogFocus::Tree)
    ui_->tvproduct->setFocus();
  else
    ui_->edModel->setFocus();
}

}  // namespace app
