/*
 * Lets the underlying style draw the control in full, then paints a new thumb over the one a
 * scroll bar already has, in palette colours.
 */
#include "platform/ui/qt/thumb_scroll_bar_style.h"

#include <QPainter>
#include <QStyleOptionSlider>

namespace platform {

void ThumbScrollBarStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                             QPainter* painter, const QWidget* widget) const {
  QProxyStyle::drawComplexControl(control, option, painter, widget);
  if (control != CC_ScrollBar) return;
  const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
  // An empty range, such as 0 to 0, has nothing to scroll, so the base drawing stays.
  if (bar == nullptr || !(bar->subControls & SC_ScrollBarSlider) || bar->maximum <= bar->minimum) return;
  const QRect thumb = subControlRect(control, bar, SC_ScrollBarSlider, widget);
  // The outline is inset 1.5 pixels on each side: a 4-pixel thumb keeps 1 pixel, a 3-pixel one
  // nothing.
  if (thumb.width() < 4 || thumb.height() < 4) return;
  const bool held = (bar->activeSubControls & SC_ScrollBarSlider) && (bar->state & State_Sunken);
  const bool hovered = (bar->activeSubControls & SC_ScrollBarSlider) && (bar->state & State_MouseOver);
  QColor fill = bar->palette.color(QPalette::Mid);
  if (held) {
    fill = fill.darker(125);
  } else if (hovered) {
    fill = fill.darker(110);
  }
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(bar->palette.color(QPalette::Dark));
  painter->setBrush(fill);
  // The half pixel centres the one-pixel pen on whole pixels, which keeps straight edges sharp
  // under antialiasing.
  painter->drawRoundedRect(QRectF(thumb).adjusted(1.5, 1.5, -1.5, -1.5), 3, 3);
  painter->restore();
}

}  // namespace platform
