// The Qt views of the specification dialogs: AddSpecDialog over
// TfrmAddGuige, ReplaceDialog over TfrmTihuan, BatchChangeDialog over
// TfrmPiliang. Each is laid out by its .ui file here, fixed in size,
// centred on the screen, "确定" the default button. OK mirrors the widgets
// into the logic object and runs its btnYESClick (which may keep the dialog
// open with the focus back on the edit); "取消" and the window's close box
// run btnNOClick. The logic object is borrowed and read after exec().
//
//   app::TfrmPiliang logic(prompts);
//   app::BatchChangeDialog(logic, this).exec();
//   if (logic.ChoiceCode != app::kNoChoice) ...
#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class AddSpecDialog;
class ReplaceDialog;
class BatchChangeDialog;
}  // namespace Ui

namespace app {

class TfrmAddGuige;
class TfrmTihuan;
class TfrmPiliang;

// Fixed size and centred on the screen, for the dialogs below.
class FixedDialog : public QDialog {
 public:
  explicit FixedDialog(QWidget* parent) : QDialog(parent) {}

 protected:
  // After setupUi: the size the layout needs, at least the form's own.
  void FixSize();
  void showEvent(QShowEvent* event) override;
};

class AddSpecDialog : public FixedDialog {
  Q_OBJECT

 public:
  // Runs the logic's FormShow: caption and start text.
  AddSpecDialog(TfrmAddGuige& logic, QWidget* parent = nullptr);
  ~AddSpecDialog() override;
  Ui::AddSpecDialog& Widgets() { return *ui_; }

  void accept() override;
  void reject() override;

 private:
  TfrmAddGuige& logic_;
  std::unique_ptr<Ui::AddSpecDialog> ui_;
};

class ReplaceDialog : public FixedDialog {
  Q_OBJECT

 public:
  ReplaceDialog(TfrmTihuan& logic, QWidget* parent = nullptr);
  ~ReplaceDialog() override;
  Ui::ReplaceDialog& Widgets() { return *ui_; }

  void accept() override;
  void reject() override;

 private:
  TfrmTihuan& logic_;
  std::unique_ptr<Ui::ReplaceDialog> ui_;
};

class BatchChangeDialog : public FixedDialog {
  Q_OBJECT

 public:
  BatchChangeDialog(TfrmPiliang& logic, QWidget* parent = nullptr);
  ~BatchChangeDialog() override;
  Ui::BatchChangeDialog& Widgets() { return *ui_; }

  void accept() override;
  void reject() override;

 private:
  TfrmPiliang& logic_;
  std::unique_ptr<Ui::BatchChangeDialog> ui_;
};

}  // namespace app
