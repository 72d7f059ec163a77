// The shaking window.
#include "app/ui/common/shake_form.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>

namespace app {

namespace {

// Lets the move show before the next one; user input waits.
void Pause(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents, ms);
    QThread::msleep(5);
  }
}

}  // namespace

void ShakeForm(QWidget& form) {
  QApplication::beep();
  constexpr int kStep = 3;
  constexpr int kPauseMs = 40;
  const QPoint offsets[] = {{0, -kStep}, {-kStep, 0}, {0, kStep}, {kStep, 0}};
  // The window may go while events run during the pauses.
  QPointer<QWidget> window(&form);
  for (int round = 0; round < 5; ++round) {
    for (const QPoint& offset : offsets) {
      if (!window) return;
      window->move(window->pos() + offset);
      Pause(kPauseMs);
    }
  }
}

}  // namespace app
