// ShakeForm: twenty moves of 3 pixels, ending where the window started.
#include "app/ui/common/shake_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <vector>

namespace app {
namespace shake_form_test {

class MoveRecorder : public QObject {
 public:
  std::vector<QPoint> positions;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A Move event arrives after the position has changed, so pos() is the new place. The cast
    // holds because the filter is installed on a QWidget.
    if (event->type() == QEvent::Move) positions.push_back(static_cast<QWidget*>(watched)->pos());
    return false;
  }
};

TEST(ShakeFormTest, MovesRoundInThreePixelStepsAndEndsWhereItStarted) {
  QWidget form;
  form.resize(200, 100);
  form.move(300, 200);
  form.show();
  QApplication::processEvents();
  const QPoint start = form.pos();
  MoveRecorder recorder;
  // Installed only after the window is shown and its events have run, so the moves of showing it
  // are not counted.
  form.installEventFilter(&recorder);

  QElapsedTimer timer;
  timer.start();
  ShakeForm(form);
  const qint64 elapsed = timer.elapsed();
  QApplication::processEvents();

  EXPECT_EQ(form.pos(), start);
  // Twenty moves at 40 ms each take at least 800 ms.
  EXPECT_GE(elapsed, 20 * 40);
  ASSERT_EQ(recorder.positions.size(), 20u);
  QPoint previous = start;
  for (const QPoint& position : recorder.positions) {
    EXPECT_EQ((position - previous).manhattanLength(), 3) << position.x() << "," << position.y();
    // One step off on both axes, such as (303, 203) from (300, 200), gives the limit of 6.
    EXPECT_LE((position - start).manhattanLength(), 6);
    previous = position;
  }
}

TEST(ShakeFormTest, WindowClosedDuringTheShakeEndsIt) {
  auto* form = new QWidget;
  form->setAttribute(Qt::WA_DeleteOnClose);
  form->show();
  // 100 ms falls well inside the 800 ms shake. Closing deletes the window, hence the heap
  // allocation, and the test passes if ShakeForm returns.
  QTimer::singleShot(100, form, &QWidget::close);
  ShakeForm(*form);
  SUCCEED();
}

}  // namespace shake_form_test
}  // namespace app
