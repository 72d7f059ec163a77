// TfrmMain: the main window, a view over MainForm. Its layout comes from
// app/forms/main_window.ui; the status bar's panels and the progress bar SG
// are made here, the grid and tree views are put over the form's models.
// The commands of the buttons and menus are not wired yet.
#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QTimer>
#include <functional>
#include <memory>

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
  // True when FormCreate ran to its end.
  bool Created() const { return created_; }

 protected:
  // FormCloseQuery.
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void FormCreate();
  void SetUpLook();
  void ShowFilled();
  void PlaceProgressBar();

  platform::Prompts& prompts_;
  LoginFunction login_;
  MainForm form_;
  std::unique_ptr<Ui::TfrmMain> ui_;
  platform::GridView* advgrid_ = nullptr;
  platform::TreeWidgetAdapter* tree_ = nullptr;
  QLabel* panels_[3] = {nullptr, nullptr, nullptr};
  QProgressBar* sg_ = nullptr;
  QTimer* timer_hint_ = nullptr;
  bool created_ = false;
};

}  // namespace app
