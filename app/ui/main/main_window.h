// TfrmMain: the main window, a view over MainForm. Its layout comes from
// main_window.ui; the status bar's panels and the progress bar SG
// are made here, the grid and tree views are put over the form's models,
// and every button, menu item and the grid's popup AdvPopupMenu call the
// form's handlers (the popup's bulk items and the header double-clicks the
// bulk updates, "新增规格"/"复制规格" the specification dialog). A command
// whose window does not exist yet is disabled.
#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QProgressBar>
#include <QTimer>
#include <functional>
#include <memory>

#include "app/cost/row_progress.h"
#include "app/main/bulk_updates.h"
#include "app/main/main_form.h"
#include "platform/ui/prompts/prompts.h"

namespace Ui {
class TfrmMain;
}

namespace platform {
class GridView;
class TreeWidgetAdapter;
}  // namespace platform

namespace app {

// Asks the user to log in; false when the user gave up.
using LoginFunction = std::function<bool(QWidget& owner)>;

// The login until the login form exists: everyone is let in.
bool AcceptLogin(QWidget& owner);

class TfrmMain : public QMainWindow {
  Q_OBJECT

 public:
  // Runs FormCreate; an error there is reported and the window stays
  // usable. `prompts` must outlive the window.
  TfrmMain(platform::Prompts& prompts, LoginFunction login = AcceptLogin, QWidget* parent = nullptr);
  // FormDestroy.
  ~TfrmMain() override;

  // The login, then the fill; false when the login was refused: the program
  // quits and the window is never shown. An error while filling is reported
  // and the window is shown all the same.
  bool FormShow();

  // Shows the window maximised after FormShow; false as FormShow.
  bool ShowMain();

  MainForm& Form() { return form_; }
  Ui::TfrmMain& Widgets() { return *ui_; }
  platform::GridView& GridView() { return *advgrid_; }
  QLabel* StatusPanel(int index) const { return panels_[index]; }
  QProgressBar* SG() const { return sg_; }
  QTimer* TimerHint() const { return timer_hint_; }
  // The grid's popup menu: N11, N21, N31, N42, N2 (separator), nrecalc.
  QMenu* AdvPopupMenu() const { return popup_; }
  // Shows the form's panels, captions, hint and enabled states again.
  void ShowState();
  // True when FormCreate ran to its end.
  bool Created() const { return created_; }

 protected:
  // FormCloseQuery.
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // SBDblClick: a double-click on the status bar.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormCreate();
  void SetUpLook();
  void ShowFilled();
  void PlaceProgressBar();
  void WireCommands();
  void MakePopup();
  void BackupCommand(bool restore);
  // What the bulk commands work on: the grid, the data, the prompts, the
  // progress bar and the two choice dialogs.
  BulkContext Bulk();

  platform::Prompts& prompts_;
  LoginFunction login_;
  MainForm form_;
  std::unique_ptr<Ui::TfrmMain> ui_;
  platform::GridView* advgrid_ = nullptr;
  platform::TreeWidgetAdapter* tree_ = nullptr;
  QLabel* panels_[3] = {nullptr, nullptr, nullptr};
  QProgressBar* sg_ = nullptr;
  QTimer* timer_hint_ = nullptr;
  QMenu* popup_ = nullptr;
  std::unique_ptr<RowProgress> progress_;
  bool created_ = false;
};

}  // namespace app
