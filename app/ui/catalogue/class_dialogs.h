// The Qt faces of the class dialogs and the model dialog: thin views over
// TfrmAddClass and TfrmAddModel with the layouts of add_class.ui
// and add_model.ui.
#pragma once

#include <QDialog>
#include <memory>

#include "app/catalogue/class_dialog.h"
#include "platform/ui/prompts/prompts.h"

namespace Ui {
class TfrmAddClass;
class TfrmAddModel;
}  // namespace Ui

namespace platform {
class TreeWidgetAdapter;
}  // namespace platform

namespace app {

class AddClassDialog : public QDialog {
  Q_OBJECT

 public:
  // Runs FormShow; `form` and `prompts` outlive the dialog.
  AddClassDialog(TfrmAddClass& form, platform::Prompts& prompts, QWidget* parent = nullptr);
  ~AddClassDialog() override;
  Ui::TfrmAddClass& Widgets() { return *ui_; }

 private:
  void btnYESClick();

  TfrmAddClass& form_;
  platform::Prompts& prompts_;
  std::unique_ptr<Ui::TfrmAddClass> ui_;
};

class AddModelDialog : public QDialog {
  Q_OBJECT

 public:
  AddModelDialog(TfrmAddModel& form, platform::Prompts& prompts, QWidget* parent = nullptr);
  ~AddModelDialog() override;
  Ui::TfrmAddModel& Widgets() { return *ui_; }

 private:
  void btnYESClick();

  TfrmAddModel& form_;
  platform::Prompts& prompts_;
  std::unique_ptr<Ui::TfrmAddModel> ui_;
  platform::TreeWidgetAdapter* tree_ = nullptr;
};

}  // namespace app
