// Conversions between the models' UTF-8 texts and colours and Qt's types.
#pragma once

#include <QColor>
#include <QString>
#include <string>
#include <string_view>

#include "platform/ui/grid/color.h"
#include "platform/ui/grid/grid_model.h"

namespace platform {

// The length is passed along, so the view need not end in a null character.
inline QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string ToUtf8(const QString& text) {
  // The local array keeps the bytes alive while the string copies them, embedded nulls included.
  QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

inline QColor ToQColor(Color color) { return QColor(color.red, color.green, color.blue); }

// Left leaves the switch and shares the final return, so a value outside the enumerators also
// aligns left. Vertical placement is centred in each case.
inline Qt::Alignment ToQtAlignment(Alignment alignment) {
  switch (alignment) {
    case Alignment::Center:
      return Qt::AlignHCenter | Qt::AlignVCenter;
    case Alignment::Right:
      return Qt::AlignRight | Qt::AlignVCenter;
    case Alignment::Left:
      break;
  }
  return Qt::AlignLeft | Qt::AlignVCenter;
}

}  // namespace platform
