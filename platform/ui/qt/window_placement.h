// Where the program's top-level windows open. Under a window manager a
// stay-on-top window covers every ordinary window, its own dialogs
// included, and a dialog whose owner is hidden opens wherever the owner's
// stale geometry says. `WindowPlacement`, installed once on the
// application, keeps every window that opens while a stay-on-top window
// shows on top as well, brings it to the front with the focus, and centres
// a dialog without a visible owner over the window it belongs to.
#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

class QApplication;
class QWidget;

namespace platform {

// The stay-on-top window on screen other than `except` (the active one
// when it is such a window), nullptr when none shows.
QWidget* ShowingStayOnTopWindow(const QWidget* except = nullptr);

// The window a box or dialog opened now belongs to: the modal dialog in
// front, else `preferred` when it shows, else the active window, else the
// showing stay-on-top window, else any window on screen; nullptr when
// nothing shows. (A window opened over an ordinary owner still stays above
// a stay-on-top window: `WindowPlacement`.)
QWidget* DialogOwner(QWidget* preferred = nullptr);

// Decoration the window manager adds around `window` (width: both sides,
// height: title bar and bottom), guessed before the window first shows.
QSize WindowFrameExtra(const QWidget& window);

// The rectangle a window covers on screen: its frame, or its client area
// while the frame Qt knows does not hold it. Right after a window maps, Qt
// may read the window manager's frame before it has grown around the
// client (a 1x1 frame at the client's corner); a dialog centred over that
// would open at the window's corner.
QRect OnScreenRect(const QRect& frame, const QRect& client);

// Top-left corner that centres a window of frame size `frame` over `owner`
// (a frame rectangle) and keeps it inside `area`.
QPoint CentredOver(const QRect& owner, const QSize& frame, const QRect& area);

class WindowPlacement : public QObject {
  Q_OBJECT

 public:
  // Installs the placement on `application`; a second call does nothing.
  static void Install(QApplication& application);

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit WindowPlacement(QObject* parent) : QObject(parent) {}
};

}  // namespace platform
