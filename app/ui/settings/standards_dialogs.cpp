// The standards dialogs' views.
#include "app/ui/settings/standards_dialogs.h"

#include <QPushButton>
#include <QStyle>
#include <QTableView>

#include "app/data/guarded.h"
#include "app/ui/common/dialog_support.h"
#include "app/ui/common/drawn_icons.h"
#include "app/ui/settings/field_pair_dialog.h"
#include "platform/ui/qt/grid_view.h"
#include "platform/ui/qt/qt_text.h"
#include "ui_standard.h"
#include "ui_standard_edit.h"

namespace app {

// Shows the list of standards and the editor for one of them, over form objects owned by the
// caller. The tool buttons and a double click in the grid call the form under Guarded, and the
// form opens the editor through the showEditor hook. Both hooks are set before FormShow fills the
// view, and the destructor takes them back.
StandardDialog::StandardDialog(TfrmStandard& form, platform::Prompts& prompts, QWidget* parent)
    : QDialog(parent), form_(form), prompts_(prompts), ui_(std::make_unique<Ui::TfrmStandard>()) {
  ui_->setupUi(this);
  ui_->sbedit->setIcon(MakeIcon(DrawnIcon::Pencil));
  ui_->sbdefault->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
  ui_->sbexit->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
  advgrid_ = new platform::GridView(form_.advgrid, ui_->advgrid_host);
  advgrid_->setObjectName(QStringLiteral("advgrid"));
  ui_->advgridLayout->addWidget(advgrid_);
  form_.showEditor = [this](TfrmStandardEdit& editor) { StandardEditDialog(editor, prompts_, this).exec(); };
  form_.advgrid.hooks.dblClickCell = [this](int, int row) {
    // Row 0 is left out, so a double click there does nothing; rows from 1 on reach the form.
    if (row > 0) Guarded(ErrorPrompts(), [this] { form_.advgridDblClick(prompts_); });
  };
  Guarded(ErrorPrompts(), [this] { form_.FormShow(); });
  connect(ui_->sbedit, &QToolButton::clicked, this,
          [this] { Guarded(ErrorPrompts(), [this] { form_.sbeditClick(prompts_); }); });
  connect(ui_->sbdefault, &QToolButton::clicked, this,
          [this] { Guarded(ErrorPrompts(), [this] { form_.sbdefaultClick(prompts_); }); });
  connect(ui_->sbexit, &QToolButton::clicked, this, [this] {
    // The form is told first, then accept() ends the modal loop.
    form_.sbexitClick();
    accept();
  });
}

// Both hooks capture `this` and the form lives longer than the dialog, so they are cleared here.
// The grid view is deleted while the form's grid still exists.
StandardDialog::~StandardDialog() {
  form_.showEditor = nullptr;
  form_.advgrid.hooks.dblClickCell = nullptr;
  delete advgrid_;
}

StandardEditDialog::StandardEditDialog(TfrmStandardEdit& form, platform::Prompts& prompts, QWidget* parent)
    : QDialog(parent), form_(form), prompts_(prompts), ui_(std::make_unique<Ui::TfrmStandardEdit>()) {
  ui_->setupUi(this);
  Guarded(ErrorPrompts(), [this] { form_.FormShow(); });
  // Follows FormShow because the wiring copies the form's texts once. After a refused YES the
  // cursor goes to the memo if the form's FocusTo is Memo, otherwise to the name.
  WireFieldPairDialog(*this, form_, prompts_,
                      {ui_->edname, &TfrmStandardEdit::edname, ui_->edmemo, &TfrmStandardEdit::edmemo,
                       TfrmStandardEdit::Focus::Memo, ui_->btnYES, ui_->btnNO});
}

StandardEditDialog::~StandardEditDialog() = default;

}  // namespace app
