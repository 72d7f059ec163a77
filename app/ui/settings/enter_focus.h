// Enter in an edit moves the focus on, as the program's small editors
// expect, and never presses the dialog's default button.
#pragma once

#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QWidget>

namespace app {

class EnterMovesFocus : public QObject {
 public:
  // Enter in `from` gives `to` the focus; the filter is a child of `from`.
  static void Install(QWidget* from, QWidget* to) { from->installEventFilter(new EnterMovesFocus(from, to)); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return QObject::eventFilter(watched, event);
    to_->setFocus(Qt::TabFocusReason);
    return true;
  }

 private:
  EnterMovesFocus(QObject* parent, QWidget* to) : QObject(parent), to_(to) {}
  QWidget* to_;
};

}  // namespace app
