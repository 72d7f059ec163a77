#include "platform/ui/qt/window_placement.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace platform {

namespace window_placement {

// Set on a window that stays on top only because another one did when it
// opened; such a window drops the hint again when it opens with none shown.
constexpr const char* kRaisedProperty = "platformRaisedOverStayOnTop";

bool IsPlacedWindow(const QWidget& widget) {
  if (!widget.isWindow()) return false;
  switch (widget.windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Tool:
      return true;
    default:
      return false;  // menus, tooltips, splash screens and the like
  }
}

bool IsStayOnTopOnScreen(const QWidget& widget) {
  return IsPlacedWindow(widget) && widget.isVisible() && !widget.isMinimized() &&
         widget.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void SetStaysOnTop(QWidget& widget, bool on) {
  // The native window exists by the time the window shows; changing the
  // widget's own flags would recreate it in the middle of showing.
  widget.overrideWindowFlags(widget.windowFlags().setFlag(Qt::WindowStaysOnTopHint, on));
  if (QWindow* handle = widget.windowHandle()) handle->setFlag(Qt::WindowStaysOnTopHint, on);
  widget.setProperty(kRaisedProperty, on);
}

void KeepAboveStayOnTop(QWidget& widget) {
  const bool raised = widget.property(kRaisedProperty).toBool();
  // Windows that stay on top by their own design keep what they are.
  if (widget.windowFlags().testFlag(Qt::WindowStaysOnTopHint) && !raised) return;
  const bool needed = ShowingStayOnTopWindow(&widget) != nullptr;
  if (needed != raised) SetStaysOnTop(widget, needed);
  if (!needed) return;
  QPointer<QWidget> target(&widget);
  QTimer::singleShot(0, &widget, [target] {
    if (target == nullptr || !target->isVisible()) return;
    target->raise();
    target->activateWindow();
  });
}

// A dialog opens centred over the window it belongs to: its parent's when
// that shows, else the window in front (a login, a stay-on-top window),
// else the screen. Qt would centre it over a hidden parent's stale place.
void CentreOverOwner(QWidget& dialog) {
  if (dialog.windowType() != Qt::Dialog || dialog.testAttribute(Qt::WA_Moved)) return;
  const QWidget* parent = dialog.parentWidget();
  const QWidget* owner = parent != nullptr && parent->window()->isVisible() ? parent->window() : DialogOwner();
  if (owner == &dialog) owner = nullptr;
  const QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  const QRect over = owner != nullptr ? OnScreenRect(owner->frameGeometry(), owner->geometry()) : area;
  // A message box takes its size only once it shows; a layout request
  // makes it settle now.
  if (qobject_cast<QMessageBox*>(&dialog) != nullptr) {
    QEvent settle(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(&dialog, &settle);
  }
  const QSize extra = WindowFrameExtra(dialog);
  QPoint corner = CentredOver(over, dialog.size() + extra, area);
  // Until the window has shown once Qt knows no frame and takes the point
  // for the client area's corner.
  if (dialog.frameGeometry().size() == dialog.size()) {
    corner += QPoint(extra.width() / 2, extra.height() - extra.width() / 2);
  }
  // Moving marks the position as chosen, so Qt leaves it.
  dialog.move(corner);
}

}  // namespace window_placement

// Decoration the window manager adds around `window`: its own once it has
// been shown, else that of a decorated window on screen, else a title bar
// as the style draws one. Qt's own guess, taken from whatever shows, is
// nothing beside a frameless login and 40 pixels otherwise.
QSize WindowFrameExtra(const QWidget& window) {
  QSize extra = window.frameGeometry().size() - window.size();
  if (extra.height() > 0 || window.windowFlags().testFlag(Qt::FramelessWindowHint)) return extra.expandedTo(QSize(0, 0));
  for (const QWidget* shown : QApplication::topLevelWidgets()) {
    if (shown == &window || !window_placement::IsPlacedWindow(*shown) || !shown->isVisible()) continue;
    extra = shown->frameGeometry().size() - shown->size();
    if (extra.height() > 0) return extra;
  }
  return QSize(0, window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window));
}

QWidget* ShowingStayOnTopWindow(const QWidget* except) {
  QWidget* active = QApplication::activeWindow();
  if (active != nullptr && active != except && window_placement::IsStayOnTopOnScreen(*active)) return active;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget != except && window_placement::IsStayOnTopOnScreen(*widget)) return widget;
  }
  return nullptr;
}

QWidget* DialogOwner(QWidget* preferred) {
  if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal->isVisible()) return modal;
  if (preferred != nullptr && preferred->window()->isVisible()) return preferred->window();
  if (QWidget* active = QApplication::activeWindow(); active != nullptr && active->isVisible()) return active;
  if (QWidget* top = ShowingStayOnTopWindow()) return top;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (window_placement::IsPlacedWindow(*widget) && widget->isVisible() && !widget->isMinimized()) return widget;
  }
  return nullptr;
}

QRect OnScreenRect(const QRect& frame, const QRect& client) { return frame.contains(client) ? frame : client; }

QPoint CentredOver(const QRect& owner, const QSize& frame, const QRect& area) {
  QPoint corner = owner.center() - QPoint(frame.width() / 2, frame.height() / 2);
  corner.setX(std::clamp(corner.x(), area.left(), std::max(area.left(), area.right() + 1 - frame.width())));
  corner.setY(std::clamp(corner.y(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height())));
  return corner;
}

void WindowPlacement::Install(QApplication& application) {
  if (application.findChild<WindowPlacement*>(QString(), Qt::FindDirectChildrenOnly) != nullptr) return;
  application.installEventFilter(new WindowPlacement(&application));
}

bool WindowPlacement::eventFilter(QObject* watched, QEvent* event) {
  // A window restored by the user sends a spontaneous show; only the
  // program's own openings are placed.
  if (event->type() != QEvent::Show || event->spontaneous() || !watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  if (!window_placement::IsPlacedWindow(*widget)) return false;
  window_placement::KeepAboveStayOnTop(*widget);
  window_placement::CentreOverOwner(*widget);
  return false;
}

}  // namespace platform
