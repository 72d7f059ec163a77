// The drawn icons: simple strokes on a 16-pixel grid, drawn at 32 pixels.
#include "app/ui/common/drawn_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace app {

QIcon MakeIcon(DrawnIcon kind) {
  constexpr int kSize = 32;
  QPixmap pixmap(kSize, kSize);
  // A new pixmap starts with undefined contents, so it is cleared before the first stroke.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // The factor is 32 / 16 = 2: the point (8, 2.5) lands on pixel (16, 5), and a pen of 2.6 draws
  // 5.2 pixels wide.
  p.scale(kSize / 16.0, kSize / 16.0);
  const QColor green(0x2e, 0x8b, 0x3a);
  const QColor red(0xc0, 0x39, 0x2b);
  const QColor blue(0x2f, 0x5f, 0x9e);
  const QColor dark(0x44, 0x44, 0x44);
  switch (kind) {
    case DrawnIcon::Plus:
      p.setPen(QPen(green, 2.6, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(8, 2.5), QPointF(8, 13.5));
      p.drawLine(QPointF(2.5, 8), QPointF(13.5, 8));
      break;
    case DrawnIcon::Minus:
      p.setPen(QPen(red, 2.6, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(2.5, 8), QPointF(13.5, 8));
      break;
    // The braces limit the scope of `body`; without them the later case labels would jump over its
    // initialisation, which C++ forbids.
    case DrawnIcon::Pencil: {
      QPainterPath body;
      body.moveTo(3, 13);
      body.lineTo(4, 10);
      body.lineTo(11, 3);
      body.lineTo(13, 5);
      body.lineTo(6, 12);
      body.closeSubpath();
      p.setPen(QPen(dark, 1));
      p.setBrush(QColor(0xf0, 0xb4, 0x29));
      p.drawPath(body);
      break;
    }
    case DrawnIcon::Copy:
      p.setPen(QPen(blue, 1.2));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(2.5, 2.5, 8, 9));
      // Drawn second and filled white, this sheet hides the first one's corner from (5.5, 5.5) to
      // (10.5, 11.5).
      p.drawRect(QRectF(5.5, 5.5, 8, 9));
      break;
    case DrawnIcon::Find:
      p.setPen(QPen(dark, 1.8));
      p.setBrush(QColor(0xdd, 0xee, 0xff));
      p.drawEllipse(QPointF(6.5, 6.5), 4, 4);
      p.setPen(QPen(dark, 2.6, Qt::SolidLine, Qt::RoundCap));
      // The handle starts about 4.4 from the lens centre, within the outline drawn around radius
      // 4, so the two join.
      p.drawLine(QPointF(9.6, 9.6), QPointF(13.5, 13.5));
      break;
  }
  return QIcon(pixmap);
}

}  // namespace app
