// The composition forms' views.
#include "app/ui/catalogue/composition_dialogs.h"

#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "app/data/guarded.h"
#include "app/ui/common/dialog_support.h"
#include "platform/ui/qt/grid_view.h"
#include "platform/ui/qt/tree_view.h"
#include "ui_mod_old_material.h"
#include "ui_model_structure.h"

namespace app {

namespace composition_dialogs {

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace composition_dialogs

// The tree and grid views are set over the form's models before FormShow runs, and the caption and
// pMaterial are read after it. An error in FormShow is reported and construction goes on, so the
// dialog can still open with whatever the form holds by then.
ModelStructureDialog::ModelStructureDialog(TfrmModelStructure& form, platform::Prompts& prompts, QWidget* parent)
    : QDialog(parent), form_(form), prompts_(prompts), ui_(std::make_unique<Ui::TfrmModelStructure>()) {
  using composition_dialogs::Text;
  ui_->setupUi(this);
  tree_ = new platform::TreeWidgetAdapter(form_.picker.tvmaterial, ui_->tvmaterial);
  picker_grid_ = PlaceGrid(form_.picker.advgrid_material, ui_->advgrid_material_host);
  advgrid_ = PlaceGrid(form_.advgrid, ui_->advgrid_host);
  // This hook sits in the form's model, which outlives the dialog, but it captures `this`; the
  // destructor has to take it out again.
  form_.picker.advgrid_material.hooks.dblClickCell = [this](int, int row) {
    Guarded(ErrorPrompts(), [&] { form_.advgrid_materialDblClick(row, prompts_); });
  };
  Guarded(ErrorPrompts(), [&] { form_.FormShow(); });
  setWindowTitle(Text(form_.Caption));
  ui_->pMaterial->setText(Text(form_.pMaterial));

  n1_ = new QAction(QStringLiteral("更改选中的原材料"), this);
  n1_->setObjectName(QStringLiteral("N1"));
  // With this policy Qt builds the context menu from the table's own actions, so adding n1_ to the
  // table is enough to show it on a right click.
  advgrid_->Table()->setContextMenuPolicy(Qt::ActionsContextMenu);
  advgrid_->Table()->addAction(n1_);
  connect(n1_, &QAction::triggered, this, [this] {
    Guarded(ErrorPrompts(), [&] {
      // N1Click supplies the replacement form and calls back to have it shown. exec returns once
      // that dialog is closed, so its view is gone before N1Click continues.
      form_.N1Click([this](TfrmModOldMaterial& replace) {
        ModOldMaterialDialog dialog(replace, prompts_, this);
        dialog.exec();
      });
    });
  });
  connect(ui_->sbup, &QPushButton::clicked, this, [this] { form_.sbupClick(); });
  connect(ui_->sbdown, &QPushButton::clicked, this, [this] { form_.sbdownClick(); });
  connect(ui_->sbdeleterow, &QPushButton::clicked, this,
          [this] { Guarded(ErrorPrompts(), [&] { form_.sbdeleterowClick(prompts_); }); });
  connect(ui_->btnSave, &QPushButton::clicked, this, [this] {
    // Only a true result closes the dialog; after false it stays open.
    if (form_.btnSaveClick(prompts_)) accept();
  });
  connect(ui_->btnExit, &QPushButton::clicked, this, [this] {
    form_.btnExitClick();
    reject();
  });
}

// Without this reset a later double click on the form's grid model would call into a destroyed
// dialog.
ModelStructureDialog::~ModelStructureDialog() { form_.picker.advgrid_material.hooks.dblClickCell = nullptr; }

ModOldMaterialDialog::ModOldMaterialDialog(TfrmModOldMaterial& form, platform::Prompts& prompts, QWidget* parent)
    : QDialog(parent), form_(form), prompts_(prompts), ui_(std::make_unique<Ui::TfrmModOldMaterial>()) {
  using composition_dialogs::Text;
  ui_->setupUi(this);
  tree_ = new platform::TreeWidgetAdapter(form_.picker.tvmaterial, ui_->tvmaterial);
  picker_grid_ = PlaceGrid(form_.picker.advgrid_material, ui_->advgrid_material_host);
  // The form works out lnewmat from the clicked cell first; the label then copies it. The
  // constructor itself fills only loldmat.
  form_.picker.advgrid_material.hooks.clickCell = [this](int col, int row) {
    form_.advgrid_materialClickCell(col, row);
    ui_->lnewmat->setText(QString::fromStdString(form_.lnewmat));
  };
  Guarded(ErrorPrompts(), [this] { form_.FormShow(); });
  ui_->loldmat->setText(Text(form_.loldmat));
  connect(ui_->btnSave, &QPushButton::clicked, this, [this] {
    // The button stays off while the form saves, so a second click during a prompt cannot start
    // another save. Guarded keeps an error from leaving this handler, so the button comes back on
    // after a failure too, and `close` is then still false.
    ui_->btnSave->setEnabled(false);
    bool close = false;
    Guarded(ErrorPrompts(), [&] { close = form_.btnSaveClick(prompts_); });
    ui_->btnSave->setEnabled(true);
    if (close) accept();
  });
  connect(ui_->btnExit, &QPushButton::clicked, this, [this] {
    form_.btnExitClick();
    reject();
  });
}

// The same duty as in ModelStructureDialog: the form's grid model must not keep a hook into a
// dialog that is gone.
ModOldMaterialDialog::~ModOldMaterialDialog() { form_.picker.advgrid_material.hooks.clickCell = nullptr; }

}  // namespace app
