// Where windows open: above a stay-on-top window while one shows, and
// centred over the window in front when their own owner is hidden.
#include "platform/ui/qt/window_placement.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <QWindow>

namespace platform {
namespace window_placement_test {

bool StaysOnTop(const QWidget& widget) {
  return widget.windowFlags().testFlag(Qt::WindowStaysOnTopHint) && widget.windowHandle() != nullptr &&
         widget.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint);
}

class WindowPlacementTest : public ::testing::Test {
 protected:
  void SetUp() override { WindowPlacement::Install(*qApp); }
  void Show(QWidget& widget) {
    widget.show();
    QApplication::processEvents();
  }
};

TEST_F(WindowPlacementTest, DialogsOpenAboveAShowingStayOnTopWindow) {
  QWidget main_window;
  main_window.setGeometry(0, 0, 700, 500);
  QWidget quote(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
  quote.setGeometry(300, 300, 400, 200);
  QDialog dialog(&main_window);
  QWidget designer(&main_window, Qt::Window);
  Show(main_window);

  // Nothing stays on top yet: the dialog is an ordinary window.
  Show(dialog);
  EXPECT_FALSE(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  dialog.hide();

  Show(quote);
  EXPECT_EQ(ShowingStayOnTopWindow(), &quote);
  Show(dialog);
  EXPECT_TRUE(StaysOnTop(dialog));
  Show(designer);  // a window that does not wait
  EXPECT_TRUE(StaysOnTop(designer));
  // Its own hint by design is kept whatever shows.
  dialog.hide();
  designer.hide();
  quote.hide();
  Show(quote);
  EXPECT_TRUE(StaysOnTop(quote));

  // Opened again once no such window shows, it is ordinary again.
  quote.hide();
  EXPECT_EQ(ShowingStayOnTopWindow(), nullptr);
  Show(dialog);
  EXPECT_FALSE(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_FALSE(dialog.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(WindowPlacementTest, OwnerIsTheWindowInFront) {
  QApplication::setActiveWindow(nullptr);
  EXPECT_EQ(DialogOwner(), nullptr);
  QWidget main_window;
  QWidget hidden;
  Show(main_window);
  QApplication::setActiveWindow(&main_window);
  EXPECT_EQ(DialogOwner(), &main_window);
  EXPECT_EQ(DialogOwner(&hidden), &main_window);  // a hidden owner is passed over
  QWidget child(&main_window);
  EXPECT_EQ(DialogOwner(&child), &main_window);  // a shown owner: its window
  // With no window active, a showing stay-on-top window before the others.
  QWidget quote(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
  Show(quote);
  QApplication::setActiveWindow(nullptr);
  EXPECT_EQ(DialogOwner(), &quote);
  QApplication::setActiveWindow(&main_window);
  EXPECT_EQ(DialogOwner(), &main_window);
}

TEST_F(WindowPlacementTest, DialogOfAHiddenOwnerIsCentredOverTheWindowInFront) {
  QWidget hidden_owner;
  hidden_owner.setGeometry(0, 0, 900, 600);
  QWidget login;
  login.setGeometry(500, 300, 400, 300);
  Show(login);
  QDialog dialog(&hidden_owner);
  dialog.resize(200, 100);
  Show(dialog);
  // Within a title bar's height: offscreen there is no frame, and the
  // placement allows for one.
  EXPECT_LE((dialog.frameGeometry().center() - login.frameGeometry().center()).manhattanLength(), 15);
  dialog.hide();
  login.hide();

  // Nothing shows: the middle of the screen.
  QDialog alone(&hidden_owner);
  alone.resize(200, 100);
  Show(alone);
  const QRect area = alone.screen()->availableGeometry();
  EXPECT_LE((alone.frameGeometry().center() - area.center()).manhattanLength(), 15);
}

TEST(OnScreenRectTest, AFrameThatDoesNotHoldTheClientAreaIsNotTrusted) {
  struct Case {
    QRect frame;
    QRect client;
    QRect on_screen;
  };
  const QRect login(473, 234, 420, 300);
  const Case cases[] = {
      {QRect(468, 210, 430, 329), login, QRect(468, 210, 430, 329)},  // decorated
      {login, login, login},                                          // frameless
      {QRect(473, 234, 1, 1), login, login},  // the frame read just after mapping
      {QRect(0, 0, 430, 329), login, login},  // a frame left at another place
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame.width());
    EXPECT_EQ(OnScreenRect(c.frame, c.client), c.on_screen);
  }
}

TEST(CentredOverTest, CentresAndStaysInsideTheArea) {
  struct Case {
    QRect owner;
    QSize frame;
    QPoint corner;
  };
  const QRect area(0, 0, 1366, 768);
  const Case cases[] = {
      {QRect(0, 0, 1366, 768), QSize(300, 100), QPoint(532, 333)},
      {QRect(100, 100, 400, 300), QSize(200, 100), QPoint(199, 199)},
      {QRect(0, 0, 100, 100), QSize(300, 200), QPoint(0, 0)},          // would leave at the top left
      {QRect(1266, 668, 100, 100), QSize(300, 200), QPoint(1066, 568)},  // and at the bottom right
      {QRect(0, 0, 100, 100), QSize(2000, 1000), QPoint(0, 0)},         // larger than the area
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.owner.x());
    EXPECT_EQ(CentredOver(c.owner, c.frame, area), c.corner);
  }
}

}  // namespace window_placement_test
}  // namespace platform
