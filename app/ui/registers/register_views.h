// The Qt faces of the registers: thin views over the logic of
// app/registers/ with the layouts beside them: material.ui,
// add_material.ui, change_price.ui, register.ui, mod_customer.ui and
// mod_linker.ui. Grids are placed into the forms' *_host widgets.
#pragma once

#include <QDialog>
#include <QWidget>
#include <memory>

#include "app/registers/material_editor.h"
#include "app/registers/material_register.h"
#include "app/registers/price_log.h"
#include "app/registers/record_editor.h"
#include "app/registers/register_form.h"
#include "platform/ui/prompts/prompts.h"

namespace Ui {
class TfrmMaterial;
class TfrmAddMaterial;
class TfrmChangePrice;
class TfrmRegister;
class TfrmModCustomer;
class TfrmModLinker;
}  // namespace Ui

namespace platform {
class GridView;
class TreeWidgetAdapter;
}  // namespace platform

namespace app {

// The materials register window: made once, kept, on top of the others.
class MaterialWindow : public QWidget {
  Q_OBJECT

 public:
  // `dialogs` and `prompts` outlive the window.
  MaterialWindow(RegisterDialogs& dialogs, platform::Prompts& prompts, QWidget* parent = nullptr);
  ~MaterialWindow() override;
  TfrmMaterial& Form() { return form_; }
  Ui::TfrmMaterial& Widgets() { return *ui_; }
  platform::GridView* Grid() const { return advgrid_; }

  // "原材价格": raises the window when it shows; otherwise reloads its tree
  // (FormShow), places it at the bottom right and shows it.
  void ShowOrRaise();
  // After a restore: the tree read again, the grid emptied.
  void Reload();

 private:
  void ShowState();

  TfrmMaterial form_;
  std::unique_ptr<Ui::TfrmMaterial> ui_;
  platform::TreeWidgetAdapter* tree_ = nullptr;
  platform::GridView* advgrid_ = nullptr;
};

class MaterialEditorDialog : public QDialog {
  Q_OBJECT

 public:
  // Runs FormShow; `form` and `prompts` outlive the dialog.
  MaterialEditorDialog(TfrmAddMaterial& form, platform::Prompts& prompts, QWidget* parent = nullptr);
  ~MaterialEditorDialog() override;
  Ui::TfrmAddMaterial& Widgets() { return *ui_; }

 private:
  void btnYESClick();

  TfrmAddMaterial& form_;
  platform::Prompts& prompts_;
  std::unique_ptr<Ui::TfrmAddMaterial> ui_;
  platform::TreeWidgetAdapter* tree_ = nullptr;
};

class PriceLogDialog : public QDialog {
  Q_OBJECT

 public:
  // Runs FormShow; `form` outlives the dialog.
  PriceLogDialog(TfrmChangePrice& form, QWidget* parent = nullptr);
  ~PriceLogDialog() override;
  Ui::TfrmChangePrice& Widgets() { return *ui_; }

 private:
  void SizeColumns();

  TfrmChangePrice& form_;
  std::unique_ptr<Ui::TfrmChangePrice> ui_;
  platform::GridView* advgrid_ = nullptr;
};

// TfrmCustomer or TfrmLinker, after the form's configuration.
class RegisterDialog : public QDialog {
  Q_OBJECT

 public:
  RegisterDialog(TfrmRegister& form, QWidget* parent = nullptr);
  ~RegisterDialog() override;
  Ui::TfrmRegister& Widgets() { return *ui_; }

 private:
  TfrmRegister& form_;
  std::unique_ptr<Ui::TfrmRegister> ui_;
  platform::TreeWidgetAdapter* tree_ = nullptr;
  platform::GridView* advgrid_ = nullptr;
};

// TfrmModCustomer or TfrmModLinker: the controls are found by their column
// names; Enter moves the focus on, in every control, and never saves.
class RecordEditorDialog : public QDialog {
  Q_OBJECT

 public:
  RecordEditorDialog(TfrmModRecord& form, platform::Prompts& prompts, QWidget* parent = nullptr);
  ~RecordEditorDialog() override;
  // The control of a column (a QLineEdit, QComboBox or QPlainTextEdit).
  QWidget* Control(const char* column) const;
  // Brings the form's page to front and focuses its control.
  void ShowFocus();
  // The form sees keys first: Enter moves the focus on as Tab would and is
  // swallowed; true when the key was taken.
  bool FormKeyPress(int key);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void btnSaveClick();
  void ReadControls();

  TfrmModRecord& form_;
  platform::Prompts& prompts_;
  std::unique_ptr<Ui::TfrmModCustomer> customer_ui_;
  std::unique_ptr<Ui::TfrmModLinker> linker_ui_;
};

}  // namespace app
