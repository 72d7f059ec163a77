// The grid's scroll bars with a thumb that reads as one. Qt's Fusion style
// paints the thumb paler than the track, so beside a short grey stretch of
// track a long thumb looks like empty track and the bar reads mirrored: the
// "thumb" seems to sit at the right while the view shows its left edge, and
// ▶ seems to move it left. This style paints the thumb darker than the
// track, outlined, as scroll bars usually look.
#pragma once

#include <QProxyStyle>

namespace platform {

class ThumbScrollBarStyle : public QProxyStyle {
 public:
  // Over the application's style.
  ThumbScrollBarStyle() = default;

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget) const override;
};

}  // namespace platform
