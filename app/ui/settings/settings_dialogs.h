// The Qt faces of TFRMSYSSETTING ("系统设置", sys_setting.ui)
// and TfrmPrintEdit ("打印参数", print_edit.ui).
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <array>
#include <memory>

#include "app/settings/print_edit.h"
#include "app/settings/sys_setting.h"
#include "platform/ui/prompts/prompts.h"

namespace Ui {
class TFRMSYSSETTING;
class TfrmPrintEdit;
}  // namespace Ui

namespace platform {
class GridView;
}  // namespace platform

namespace app {

class SysSettingDialog : public QDialog {
  Q_OBJECT

 public:
  // Runs FormShow; `form` and `prompts` outlive the dialog.
  SysSettingDialog(TFRMSYSSETTING& form, platform::Prompts& prompts, QWidget* parent = nullptr);
  ~SysSettingDialog() override;
  Ui::TFRMSYSSETTING& Widgets() { return *ui_; }
  platform::GridView& Grid() { return *advgrid_; }
  // The check box of each switch, in SettingSwitches() order.
  QCheckBox* SwitchBox(size_t index) const { return switches_[index]; }

 private:
  void ShowForm();
  void TakeOptions();
  void btnsaveClick();
  void sbmodiftpasswordClick();

  TFRMSYSSETTING& form_;
  platform::Prompts& prompts_;
  std::unique_ptr<Ui::TFRMSYSSETTING> ui_;
  platform::GridView* advgrid_ = nullptr;
  std::array<QCheckBox*, kSwitchCount> switches_{};
};

class PrintEditDialog : public QDialog {
  Q_OBJECT

 public:
  PrintEditDialog(TfrmPrintEdit& form, platform::Prompts& prompts, QWidget* parent = nullptr);
  ~PrintEditDialog() override;
  Ui::TfrmPrintEdit& Widgets() { return *ui_; }

 private:
  TfrmPrintEdit& form_;
  platform::Prompts& prompts_;
  std::unique_ptr<Ui::TfrmPrintEdit> ui_;
};

}  // namespace app
