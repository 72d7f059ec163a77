// The standards dialogs' views.
#include "app/ui/settings/standards_dialogs.h"

#include <QPushButton>
#include <QStyle>
#include <QTableView>

#include "app/ui/common/drawn_icons.h"
#include "app/ui/settings/enter_focus.h"
#include "app/ui/startup/error_report.h"
#include "platform/ui/qt/grid_view.h"
#include "platform/ui/qt/qt_text.h"
#include "ui_standard.h"
#include "ui_standard_edit.h"

namespace app {

namespace standards_dialogs {

template <typename Handler>
void Guarded(Handler handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    ReportError(error);
  }
}

}  // namespace standards_dialogs

StandardDialog::StandardDialog(TfrmStandard& form, platform::Prompts& prompts, QWidget* parent)
    : QDialog(parent), form_(form), prompts_(prompts), ui_(std::make_unique<Ui::TfrmStandard>()) {
  using standards_dialogs::Guarded;
  ui_->setupUi(this);
  ui_->sbedit->setIcon(MakeIcon(DrawnIcon::Pencil));
  ui_->sbdefault->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
  ui_->sbexit->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
  advgrid_ = new platform::GridView(form_.advgrid, ui_->advgrid_host);
  advgrid_->setObjectName(QStringLiteral("advgrid"));
  ui_->advgridLayout->addWidget(advgrid_);
  form_.showEditor = [this](TfrmStandardEdit& editor) { StandardEditDialog(editor, prompts_, this).exec(); };
  form_.advgrid.hooks.dblClickCell = [this](int, int row) {
    if (row > 0) Guarded([this] { form_.advgridDblClick(prompts_); });
  };
  Guarded([this] { form_.FormShow(); });
  connect(ui_->sbedit, &QToolButton::clicked, this, [this] { Guarded([this] { form_.sbeditClick(prompts_); }); });
  connect(ui_->sbdefault, &QToolButton::clicked, this,
          [this] { Guarded([this] { form_.sbdefaultClick(prompts_); }); });
  connect(ui_->sbexit, &QToolButton::clicked, this, [this] {
    form_.sbexitClick();
    accept();
  });
}

StandardDialog::~StandardDialog() {
  form_.showEditor = nullptr;
  form_.advgrid.hooks.dblClickCell = nullptr;
  delete advgrid_;
}

StandardEditDialog::StandardEditDialog(TfrmStandardEdit& form, platform::Prompts& prompts, QWidget* parent)
    : QDialog(parent), form_(form), prompts_(prompts), ui_(std::make_unique<Ui::TfrmStandardEdit>()) {
  ui_->setupUi(this);
  standards_dialogs::Guarded([this] { form_.FormShow(); });
  ui_->edname->setText(platform::ToQString(form_.edname));
  ui_->edmemo->setText(platform::ToQString(form_.edmemo));
  EnterMovesFocus::Install(ui_->edname, ui_->edmemo);
  EnterMovesFocus::Install(ui_->edmemo, ui_->btnYES);
  connect(ui_->btnYES, &QPushButton::clicked, this, &StandardEditDialog::btnYESClick);
  connect(ui_->btnNO, &QPushButton::clicked, this, [this] {
    form_.btnNOClick();
    reject();
  });
  setFixedSize(sizeHint().expandedTo(size()));
}

StandardEditDialog::~StandardEditDialog() = default;

void StandardEditDialog::btnYESClick() {
  form_.edname = ui_->edname->text().toStdString();
  form_.edmemo = ui_->edmemo->text().toStdString();
  try {
    if (form_.btnYESClick(prompts_)) {
      accept();
      return;
    }
  } catch (const std::exception& error) {
    ReportError(error);
  }
  if (form_.FocusTo == TfrmStandardEdit::Focus::Memo)
    ui_->edmemo->setFocus();
  else
    ui_->edname->setFocus();
}

}  // namespace app
