// The Qt faces of the composition forms: TfrmModelStructure and
// TfrmModOldMaterial over their logic, laid out by
// model_structure.ui and mod_old_material.ui; the material
// picker's tree and grid and the composition grid are the platform's views
// over the forms' models.
#pragma once

#include <QAction>
#include <QDialog>
#include <memory>

#include "app/catalogue/model_structure.h"
#include "platform/ui/prompts/prompts.h"

namespace Ui {
class TfrmModelStructure;
class TfrmModOldMaterial;
}  // namespace Ui

namespace platform {
class GridView;
class TreeWidgetAdapter;
}  // namespace platform

namespace app {

class ModelStructureDialog : public QDialog {
  Q_OBJECT

 public:
  // Runs FormShow; `form` and `prompts` outlive the dialog.
  ModelStructureDialog(TfrmModelStructure& form, platform::Prompts& prompts, QWidget* parent = nullptr);
  ~ModelStructureDialog() override;
  Ui::TfrmModelStructure& Widgets() { return *ui_; }
  platform::GridView& Grid() { return *advgrid_; }
  platform::GridView& PickerGrid() { return *picker_grid_; }
  QAction* N1() const { return n1_; }

 private:
  TfrmModelStructure& form_;
  platform::Prompts& prompts_;
  std::unique_ptr<Ui::TfrmModelStructure> ui_;
  platform::GridView* advgrid_ = nullptr;
  platform::GridView* picker_grid_ = nullptr;
  platform::TreeWidgetAdapter* tree_ = nullptr;
  QAction* n1_ = nullptr;
};

class ModOldMaterialDialog : public QDialog {
  Q_OBJECT

 public:
  ModOldMaterialDialog(TfrmModOldMaterial& form, platform::Prompts& prompts, QWidget* parent = nullptr);
  ~ModOldMaterialDialog() override;
  Ui::TfrmModOldMaterial& Widgets() { return *ui_; }
  platform::GridView& PickerGrid() { return *picker_grid_; }

 private:
  TfrmModOldMaterial& form_;
  platform::Prompts& prompts_;
  std::unique_ptr<Ui::TfrmModOldMaterial> ui_;
  platform::GridView* picker_grid_ = nullptr;
  platform::TreeWidgetAdapter* tree_ = nullptr;
};

}  // namespace app
