// The Qt faces of TFRMABOUT ("关于", about.ui) and of the hidden
// message window TfrmSHOWMESSAGE (show_message.ui).
#pragma once

#include <QDialog>
#include <QWidget>
#include <memory>

#include "app/settings/about.h"

namespace Ui {
class TFRMABOUT;
class TfrmSHOWMESSAGE;
}  // namespace Ui

namespace app {

class AboutDialog : public QDialog {
  Q_OBJECT

 public:
  // Runs FormShow; `form` outlives the dialog.
  explicit AboutDialog(TFRMABOUT& form, QWidget* parent = nullptr);
  ~AboutDialog() override;
  Ui::TFRMABOUT& Widgets() { return *ui_; }

 private:
  TFRMABOUT& form_;
  std::unique_ptr<Ui::TFRMABOUT> ui_;
};

// A small borderless notice, 274 × 177 inside: always on top, never
// activated and never taking the focus, without an owner window. Start-up
// makes it hidden; a click shakes it, "×" hides it again. Nothing shows it.
class TfrmSHOWMESSAGE : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 274;
  static constexpr int kHeight = 177;

  TfrmSHOWMESSAGE();
  ~TfrmSHOWMESSAGE() override;
  Ui::TfrmSHOWMESSAGE& Widgets() { return *ui_; }

 protected:
  void paintEvent(QPaintEvent* event) override;    // FormPaint
  void resizeEvent(QResizeEvent* event) override;  // FormResize
  void mousePressEvent(QMouseEvent* event) override;  // FormClick

 private:
  std::unique_ptr<Ui::TfrmSHOWMESSAGE> ui_;
};

}  // namespace app
