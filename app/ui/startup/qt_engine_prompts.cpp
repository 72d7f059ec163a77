// The engine's prompts as Qt dialogs.
#include "app/ui/startup/qt_engine_prompts.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "engine/datasets/prompts/wait_controller.h"
#include "platform/ui/qt/qt_text.h"

namespace app {

namespace {

// The progress of one long operation. The engine works on the interface
// thread, so each step lets pending events run (the Abort button among
// them).
class QtEngineProgress final : public roz::EngineProgress {
 public:
  explicit QtEngineProgress(std::string_view text) : controller_(clock_) {
    dialog_ = new QProgressDialog(platform::ToQString(text), QStringLiteral("Abort"), 0, 100,
                                  QApplication::activeWindow());
    dialog_->setWindowTitle(QStringLiteral("Please Wait..."));
    dialog_->setWindowModality(Qt::ApplicationModal);
    // With auto-close and auto-reset left on, a value of 100 would reset and hide the dialog;
    // switched off, it stays until Finish() or the destructor.
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    // Showing is the controller's decision, not the dialog's own estimate.
    dialog_->setMinimumDuration(INT_MAX);
    QObject::connect(dialog_, &QProgressDialog::canceled, [this] { controller_.RequestAbort(); });
    dialog_->hide();
    controller_.Start();
  }
  // The dialog goes while controller_ still exists, because the canceled handler calls into it. If
  // a parent window already deleted the dialog, dialog_ is null and the delete does nothing.
  ~QtEngineProgress() override { delete dialog_; }

  bool Step(int32_t percent) override {
    controller_.Step(percent);
    if (dialog_) {
      // The shown value is clamped, so 130 appears as 100 and -5 as 0; the controller gets the raw
      // figure.
      dialog_->setValue(std::clamp(percent, 0, 100));
      if (controller_.Visible() && !dialog_->isVisible()) dialog_->show();
    }
    QApplication::processEvents();
    // Abort, Escape and the close button all cancel the dialog.
    if (dialog_ && dialog_->wasCanceled()) controller_.RequestAbort();
    return !controller_.AbortRequested();
  }

  void Finish() override {
    controller_.Finish();
    if (dialog_) dialog_->hide();
  }

 private:
  // Declared before controller_, whose constructor receives it: members are built in declaration
  // order, so swapping the two would hand over a clock not yet constructed.
  roz::SteadyWaitClock clock_;
  roz::WaitController controller_;
  // A QPointer, because the parent window owns the dialog too and may delete it first; it then
  // reads null and the guarded uses skip it.
  QPointer<QProgressDialog> dialog_;
};

}  // namespace

bool QtEnginePrompts::AskPassword(std::string_view caption, std::string& password) {
  QDialog dialog(QApplication::activeWindow());
  dialog.setWindowTitle(QStringLiteral("Database authentication"));
  auto* layout = new QVBoxLayout(&dialog);
  auto* name = new QLabel(platform::ToQString(caption), &dialog);
  name->setAlignment(Qt::AlignCenter);
  name->setVisible(!caption.empty());
  layout->addWidget(name);
  auto* form = new QFormLayout;
  auto* edit = new QLineEdit(&dialog);
  edit->setEchoMode(QLineEdit::Password);
  form->addRow(QStringLiteral("Password:"), edit);
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(&dialog);
  // As the default button it is pressed by Enter in the password field.
  buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
  buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  // Cancel, Escape and closing the dialog all leave `password` as the caller passed it; an empty
  // entry confirmed with OK still returns true.
  if (dialog.exec() != QDialog::Accepted) return false;
  password = platform::ToUtf8(edit->text());
  return true;
}

bool QtEnginePrompts::Confirm(std::string_view text) {
  // Only an explicit Yes confirms; whatever else the box returns counts as a refusal.
  return prompts_.MessageBox(text, platform::kMbYesNo | platform::kMbIconQuestion) == platform::kIdYes;
}

void QtEnginePrompts::Inform(std::string_view text) { prompts_.Information(text); }

void QtEnginePrompts::Warn(std::string_view text) { prompts_.MessageBox(text, platform::kMbIconWarning); }

void QtEnginePrompts::ReportError(std::string_view text) { prompts_.Error(text); }

std::unique_ptr<roz::EngineProgress> QtEnginePrompts::StartProgress(std::string_view text) {
  return std::make_unique<QtEngineProgress>(text);
}

}  // namespace app
