#include "tests/e2e/screen_check/screen_check.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRect>
#include <QSet>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <QToolButton>
#include <QWidget>
#include <algorithm>

namespace screen_check {
namespace {

// A shot with no more colours than this is a window that painted nothing
// but its background (and perhaps a frame line).
constexpr int kHandfulOfColours = 4;

// Captions that are cut on purpose or that the check measures wrongly.
// `window` is the top-level window's object name ("*": any), `widget` the
// widget's object name (or its class when it has none).
struct Exemption {
  const char* window;
  const char* widget;
  const char* reason;
};

const Exemption kExemptions[] = {
    // The placeholder of an empty list: keeps the array non-empty.
    {"", "", "no entry"},
};

bool Exempt(const QString& window, const QString& widget) {
  return std::any_of(std::begin(kExemptions), std::end(kExemptions), [&](const Exemption& e) {
    if (e.widget[0] == '\0') return false;
    const bool window_matches = QLatin1String(e.window) == QLatin1String("*") || window == QLatin1String(e.window);
    return window_matches && widget == QLatin1String(e.widget);
  });
}

QString NameOf(const QWidget& widget) {
  return widget.objectName().isEmpty() ? QString::fromLatin1(widget.metaObject()->className()) : widget.objectName();
}

// The caption as drawn: "&&" shows as "&", a single '&' marks the mnemonic.
QString WithoutMnemonic(const QString& text) {
  QString shown;
  shown.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
    else if (text[i] == QLatin1Char('&')) continue;
    shown.append(text[i]);
  }
  return shown;
}

int WidestLine(const QFontMetrics& metrics, const QString& text) {
  int widest = 0;
  for (const QString& line : text.split(QLatin1Char('\n'))) widest = std::max(widest, metrics.horizontalAdvance(line));
  return widest;
}

bool IsRichText(const QLabel& label) {
  return label.textFormat() == Qt::RichText ||
         (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
}

// The width a label's text needs and the width it has.
std::pair<int, int> LabelWidths(const QLabel& label) {
  int needed = 0;
  if (IsRichText(label)) {
    QTextDocument document;
    document.setDefaultFont(label.font());
    document.setDocumentMargin(0);
    document.setHtml(label.text());
    needed = static_cast<int>(document.idealWidth());
  } else {
    // A label with a buddy draws its '&' as the mnemonic's underline.
    const QString shown = label.buddy() != nullptr ? WithoutMnemonic(label.text()) : label.text();
    needed = WidestLine(label.fontMetrics(), shown);
  }
  int room = label.contentsRect().width() - 2 * label.margin();
  if (label.indent() > 0) room -= label.indent();
  return {needed, room};
}

// The room a button's style leaves for its text beside the indicator or
// icon and inside the bevel.
int ButtonRoom(const QAbstractButton& button) {
  QStyleOptionButton option;
  option.initFrom(&button);
  option.text = button.text();
  option.icon = button.icon();
  option.iconSize = button.iconSize();
  const int icon_room = button.icon().isNull() ? 0 : button.iconSize().width() + 4;
  if (qobject_cast<const QCheckBox*>(&button) != nullptr)
    return button.style()->subElementRect(QStyle::SE_CheckBoxContents, &option, &button).width() - icon_room;
  if (qobject_cast<const QRadioButton*>(&button) != nullptr)
    return button.style()->subElementRect(QStyle::SE_RadioButtonContents, &option, &button).width() - icon_room;
  if (const auto* push = qobject_cast<const QPushButton*>(&button); push != nullptr) {
    if (push->isFlat()) option.features |= QStyleOptionButton::Flat;
    return button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button).width() - icon_room;
  }
  if (const auto* tool = qobject_cast<const QToolButton*>(&button); tool != nullptr) {
    const bool beside = tool->toolButtonStyle() == Qt::ToolButtonTextBesideIcon && !tool->icon().isNull();
    return button.contentsRect().width() - (beside ? icon_room : 0);
  }
  return button.contentsRect().width();
}

bool ShowsText(const QAbstractButton& button) {
  if (const auto* tool = qobject_cast<const QToolButton*>(&button); tool != nullptr)
    return tool->toolButtonStyle() != Qt::ToolButtonIconOnly || tool->icon().isNull();
  return true;
}

bool Blank(const QImage& shot) {
  if (shot.isNull()) return true;
  QSet<QRgb> colours;
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      colours.insert(shot.pixel(x, y));
      if (colours.size() > kHandfulOfColours) return false;
    }
  }
  return true;
}

std::string Entry(const QString& window, const QString& widget, const QString& text) {
  return (window + QLatin1Char('/') + widget + QLatin1String(": ") + text).toStdString();
}

}  // namespace

Findings Check(const QWidget& window, const QImage& shot, const QRect& screen) {
  Findings findings;
  findings.blank = Blank(shot);
  findings.off_screen = !screen.contains(window.frameGeometry());
  const QString window_name = NameOf(window);
  for (const QWidget* widget : window.findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(&window)) continue;
    QString text;
    bool cut = false;
    if (const auto* label = qobject_cast<const QLabel*>(widget); label != nullptr) {
      if (label->wordWrap() || label->text().isEmpty()) continue;
      const auto [needed, room] = LabelWidths(*label);
      text = label->text();
      cut = needed > room;
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget); button != nullptr) {
      if (button->text().isEmpty() || !ShowsText(*button)) continue;
      text = WithoutMnemonic(button->text());
      cut = WidestLine(button->fontMetrics(), text) > ButtonRoom(*button);
    }
    if (!cut || Exempt(window_name, NameOf(*widget))) continue;
    findings.clipped.push_back(Entry(window_name, NameOf(*widget), text));
  }
  return findings;
}

std::string Describe(const Findings& findings) {
  std::string lines;
  if (findings.blank) lines += "blank: the shot has only a handful of colours\n";
  if (findings.off_screen) lines += "off screen: the window's frame is not inside the screen\n";
  for (const std::string& entry : findings.clipped) lines += "clipped: " + entry + "\n";
  return lines;
}

}  // namespace screen_check
