// The settings dialogs' views.
#include "app/ui/settings/settings_dialogs.h"

#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

#include "app/data/guarded.h"
#include "app/ui/common/dialog_support.h"
#include "app/ui/common/drawn_icons.h"
#include "app/ui/common/error_report.h"
#include "app/ui/settings/enter_focus.h"
#include "app/ui/settings/field_pair_dialog.h"
#include "platform/ui/qt/grid_view.h"
#include "platform/ui/qt/qt_text.h"
#include "ui_print_edit.h"
#include "ui_sys_setting.h"

namespace app {

// Shows the system settings and the print parameter editor over form objects that the dialogs do
// not own. The form's values are copied to the widgets once after FormShow; the options go back
// just before a save, the user name and passwords just before a password change. The grid works
// directly on the form's grid, and its buttons call the form, which can open the parameter editor
// through the showPrintEdit hook.
SysSettingDialog::SysSettingDialog(TFRMSYSSETTING& form, platform::Prompts& prompts, QWidget* parent)
    : QDialog(parent), form_(form), prompts_(prompts), ui_(std::make_unique<Ui::TFRMSYSSETTING>()) {
  ui_->setupUi(this);
  for (size_t i = 0; i < kSwitchCount; ++i) {
    // The boxes are found by object name, so each Control must name a check box in the layout;
    // ShowForm and TakeOptions use the pointers without a null test.
    switches_[i] = findChild<QCheckBox*>(QString::fromLatin1(SettingSwitches()[i].Control));
  }
  ui_->sbnew->setIcon(MakeIcon(DrawnIcon::Plus));
  ui_->sbedit->setIcon(MakeIcon(DrawnIcon::Pencil));
  ui_->sbdelete->setIcon(MakeIcon(DrawnIcon::Minus));
  advgrid_ = new platform::GridView(form_.advgrid, ui_->advgrid_host);
  advgrid_->setObjectName(QStringLiteral("advgrid"));
  ui_->advgridLayout->addWidget(advgrid_);
  // exec() returns when the editor is closed, so the form can read the result from `editor`
  // straight after the hook.
  form_.showPrintEdit = [this](TfrmPrintEdit& editor) { PrintEditDialog(editor, prompts_, this).exec(); };
  Guarded(ErrorPrompts(), [this] { form_.FormShow(); });
  ShowForm();
  connect(ui_->sbnew, &QToolButton::clicked, this,
          [this] { Guarded(ErrorPrompts(), [this] { form_.sbnewClick(); }); });
  connect(ui_->sbedit, &QToolButton::clicked, this,
          [this] { Guarded(ErrorPrompts(), [this] { form_.sbeditClick(prompts_); }); });
  connect(ui_->sbdelete, &QToolButton::clicked, this,
          [this] { Guarded(ErrorPrompts(), [this] { form_.sbdeleteClick(prompts_); }); });
  connect(ui_->btnsave, &QPushButton::clicked, this, &SysSettingDialog::btnsaveClick);
  connect(ui_->btnclose, &QPushButton::clicked, this, &QDialog::reject);
  connect(ui_->sbmodiftpassword, &QPushButton::clicked, this, &SysSettingDialog::sbmodiftpasswordClick);
  resize(sizeHint().expandedTo(size()));
}

// The hook captures `this` and the form lives longer, so it is cleared before the dialog goes.
SysSettingDialog::~SysSettingDialog() {
  form_.showPrintEdit = nullptr;
  delete advgrid_;
}

// Copies the form's state to the widgets. The password edits are emptied rather than filled from
// the form.
void SysSettingDialog::ShowForm() {
  ui_->pc->setCurrentIndex(form_.ActivePage);
  ui_->edxiaoshuweishu->setValue(form_.edxiaoshuweishu);
  for (size_t i = 0; i < kSwitchCount; ++i) switches_[i]->setChecked(form_.Switches[i]);
  ui_->edusername->setText(platform::ToQString(form_.edusername));
  ui_->foldpw->clear();
  ui_->fnewpw1->clear();
  ui_->fnewpw2->clear();
  ui_->lHINT->setText(platform::ToQString(form_.lHINT));
}

// Takes the decimal setting and the switches but not the user name, which goes to the form with a
// password change.
void SysSettingDialog::TakeOptions() {
  form_.edxiaoshuweishu = ui_->edxiaoshuweishu->value();
  for (size_t i = 0; i < kSwitchCount; ++i) form_.Switches[i] = switches_[i]->isChecked();
}

// The options must reach the form first, because its save works on the form's own fields.
void SysSettingDialog::btnsaveClick() {
  TakeOptions();
  SubmitDialog(*this, [this] { return form_.btnsaveClick(); });
}

// Moves the user name and the three passwords into the form and empties the password edits before
// the attempt. If it throws, the form's copies are cleared too and the error is reported.
void SysSettingDialog::sbmodiftpasswordClick() {
  form_.edusername = ui_->edusername->text().toStdString();
  form_.foldpw = ui_->foldpw->text().toStdString();
  form_.fnewpw1 = ui_->fnewpw1->text().toStdString();
  form_.fnewpw2 = ui_->fnewpw2->text().toStdString();
  ui_->foldpw->clear();
  ui_->fnewpw1->clear();
  ui_->fnewpw2->clear();
  try {
    form_.sbmodiftpasswordClick(prompts_);
  } catch (const std::exception& error) {
    form_.foldpw.clear();
    form_.fnewpw1.clear();
    form_.fnewpw2.clear();
    ReportError(error);
  }
  // The name and hint are read back even after an error. ShowForm is not used here, as it would
  // overwrite option changes not yet saved.
  ui_->edusername->setText(platform::ToQString(form_.edusername));
  ui_->lHINT->setText(platform::ToQString(form_.lHINT));
  switch (form_.FocusTo) {
    case TFRMSYSSETTING::Focus::UserName: ui_->edusername->setFocus(); break;
    case TFRMSYSSETTING::Focus::OldPassword: ui_->foldpw->setFocus(); break;
    case TFRMSYSSETTING::Focus::NewPassword: ui_->fnewpw1->setFocus(); break;
    case TFRMSYSSETTING::Focus::None: break;
  }
}

PrintEditDialog::PrintEditDialog(TfrmPrintEdit& form, platform::Prompts& prompts, QWidget* parent)
    : QDialog(parent), form_(form), prompts_(prompts), ui_(std::make_unique<Ui::TfrmPrintEdit>()) {
  ui_->setupUi(this);
  // Must come before the wiring, which copies the form's two texts into the edits.
  form_.FormShow();
  WireFieldPairDialog(*this, form_, prompts_,
                      {ui_->edname, &TfrmPrintEdit::edname, ui_->edvalue, &TfrmPrintEdit::edvalue,
                       TfrmPrintEdit::Focus::Value, ui_->btnYES, ui_->btnNO});
}

PrintEditDialog::~PrintEditDialog() = default;

}  // namespace app
