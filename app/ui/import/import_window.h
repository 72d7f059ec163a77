// TfrmImport's window: a modal dialog over the import form's logic. Its
// layout comes from import.ui; the grid view and the status
// bar's progress bar PB are put in here. MakeImportSpecs gives the main
// window its "批量导入 - 消耗定额" command.
#pragma once

#include <QDialog>
#include <QProgressBar>
#include <memory>
#include <string>

#include "app/import/import_commands.h"
#include "app/import/import_form.h"
#include "platform/ui/prompts/prompts.h"

namespace Ui {
class TfrmImport;
}

namespace platform {
class GridView;
}  // namespace platform

namespace app {

class TfrmImportWindow : public QDialog {
  Q_OBJECT

 public:
  // FormCreate. `prompts` must outlive the window.
  explicit TfrmImportWindow(platform::Prompts& prompts, QWidget* parent = nullptr);
  ~TfrmImportWindow() override;

  TfrmImport& Form() { return form_; }
  Ui::TfrmImport& Widgets() { return *ui_; }
  platform::GridView& GridView() { return *advgrid_; }
  QProgressBar* PB() const { return pb_; }

  // FormShow; call after ModelID and ModelName are set.
  void FormShow();

  // The steps of the window's controls, also for tests and pictures: a
  // file as the dialog would give it, a sheet picked by name, the load.
  void ChooseWorkbook(const std::string& file);
  bool ChooseSheet(const std::string& name);
  bool LoadSheet();
  // The rows the window's imports wrote, all of them together.
  int WrittenRows() const { return written_rows_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class ProgressBar;
  void SetUpLook();
  void Connect();
  // Puts the form's fields into the widgets.
  void ShowForm();

  std::unique_ptr<Ui::TfrmImport> ui_;
  TfrmImport form_;
  std::unique_ptr<ProgressBar> progress_;
  platform::GridView* advgrid_ = nullptr;
  QProgressBar* pb_ = nullptr;
  int written_rows_ = 0;
};

// Shows the import form modally for a model node, over `parent`.
ImportSpecsFunction MakeImportSpecs(QWidget* parent, platform::Prompts& prompts);

}  // namespace app
