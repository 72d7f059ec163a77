// The Qt faces of TfrmStandard ("产品标准", standard.ui) and
// TfrmStandardEdit ("编辑产品标准", standard_edit.ui).
#pragma once

#include <QDialog>
#include <memory>

#include "app/settings/standard_edit.h"
#include "app/settings/standards.h"
#include "platform/ui/prompts/prompts.h"

namespace Ui {
class TfrmStandard;
class TfrmStandardEdit;
}  // namespace Ui

namespace platform {
class GridView;
}  // namespace platform

namespace app {

class StandardDialog : public QDialog {
  Q_OBJECT

 public:
  StandardDialog(TfrmStandard& form, platform::Prompts& prompts, QWidget* parent = nullptr);
  // Declared here and defined in a source file, because ui_ owns a type that this header only
  // forward-declares; deleting it needs the complete Ui::TfrmStandard.
  ~StandardDialog() override;
  Ui::TfrmStandard& Widgets() { return *ui_; }
  platform::GridView& Grid() { return *advgrid_; }

 private:
  // Held by reference, like prompts_, so the form and the prompts must both outlive the dialog.
  TfrmStandard& form_;
  platform::Prompts& prompts_;
  std::unique_ptr<Ui::TfrmStandard> ui_;
  // Null until set; Grid() dereferences it unchecked, so it must point to a grid before the first
  // Grid() call.
  platform::GridView* advgrid_ = nullptr;
};

class StandardEditDialog : public QDialog {
  Q_OBJECT

 public:
  StandardEditDialog(TfrmStandardEdit& form, platform::Prompts& prompts, QWidget* parent = nullptr);
  ~StandardEditDialog() override;
  Ui::TfrmStandardEdit& Widgets() { return *ui_; }

 private:
  TfrmStandardEdit& form_;
  platform::Prompts& prompts_;
  std::unique_ptr<Ui::TfrmStandardEdit> ui_;
};

}  // namespace app
