#include "tests/e2e/screen_check/screen_check.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QFont>
#include <QHeaderView>
#include <QTableView>
#include <QAbstractItemModel>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRect>
#include <QSet>
#include <QSizeGrip>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <QToolButton>
#include <QWidget>
#include <algorithm>
#include <array>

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

// None so far: every form and box the day and the gallery show has room
// for its captions. An entry names the window, the widget and why.
constexpr std::array<Exemption, 0> kExemptions{};

bool Exempt(const QString& window, const QString& widget) {
  return std::any_of(kExemptions.begin(), kExemptions.end(), [&](const Exemption& e) {
    const bool window_matches = QLatin1String(e.window) == QLatin1String("*") || window == QLatin1String(e.window);
    return window_matches && widget == QLatin1String(e.widget);
  });
}

QString NameOf(const QWidget& widget) {
  return widget.objectName().isEmpty() ? QString::fromLatin1(widget.metaObject()->className()) : widget.objectName();
}

// A grid's name, the form's name for it: the header belongs to a table
// that is part of the grid widget (the platform's grid names that part
// "gridTable" in every form; Qt's own parts have "qt_" names).
QString NamedAncestor(const QWidget& widget) {
  for (const QWidget* at = &widget; at != nullptr && !at->isWindow(); at = at->parentWidget()) {
    const QString name = at->objectName();
    if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_")) && name != QLatin1String("gridTable")) return name;
  }
  return NameOf(widget);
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

// The texts of the cells on screen that are wider than their column less
// the item's text margins and the grid line.
QStringList CutCells(const QTableView& table) {
  const QAbstractItemModel& model = *table.model();
  const int height = table.viewport()->height();
  int first = table.rowAt(0);
  int last = table.rowAt(height - 1);
  if (first < 0) return {};
  if (last < 0) last = model.rowCount() - 1;
  const int margins = 2 * (table.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &table) + 1) +
                      (table.showGrid() ? 1 : 0);
  QStringList cut;
  for (int row = first; row <= last; ++row) {
    for (int col = 0; col < model.columnCount(); ++col) {
      if (table.isColumnHidden(col) || table.columnWidth(col) == 0) continue;
      const QModelIndex index = model.index(row, col);
      const QString text = model.data(index, Qt::DisplayRole).toString();
      if (text.isEmpty() || model.data(index, Qt::DecorationRole).isValid()) continue;
      const QVariant font = model.data(index, Qt::FontRole);
      const QFontMetrics metrics(font.isValid() ? font.value<QFont>() : table.font());
      if (WidestLine(metrics, text) + margins > table.columnWidth(col)) cut.push_back(text);
    }
  }
  return cut;
}

// Whether a child widget is a control of the form the overlap check looks at.
bool TakesPart(const QWidget& window, const QWidget& widget) {
  return !widget.isWindow() && widget.isVisibleTo(&window) && !widget.objectName().startsWith(QLatin1String("qt_")) &&
         qobject_cast<const QSizeGrip*>(&widget) == nullptr && !widget.geometry().isEmpty();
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
  // A grid's column captions are cut the same way when a column is narrower
  // than its caption and the header's margins.
  for (const QHeaderView* header : window.findChildren<QHeaderView*>()) {
    if (!header->isVisibleTo(&window) || header->orientation() != Qt::Horizontal || header->model() == nullptr) {
      continue;
    }
    const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    const QString grid_name = NamedAncestor(*header);
    for (int section = 0; section < header->count(); ++section) {
      if (header->isSectionHidden(section) || header->sectionSize(section) == 0) continue;
      const QString caption = header->model()->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString();
      if (caption.isEmpty() || WidestLine(header->fontMetrics(), caption) + margins <= header->sectionSize(section)) {
        continue;
      }
      if (Exempt(window_name, grid_name)) continue;
      findings.clipped.push_back(Entry(window_name, grid_name, caption));
    }
  }
  // And so are the texts of a grid's cells on screen: a cell cuts its text
  // to "…" when its column is too narrow.
  for (const QTableView* table : window.findChildren<QTableView*>()) {
    if (!table->isVisibleTo(&window) || table->model() == nullptr) continue;
    const QString grid_name = NamedAncestor(*table);
    if (Exempt(window_name, grid_name)) continue;
    for (const QString& text : CutCells(*table)) findings.clipped.push_back(Entry(window_name, grid_name, text));
  }
  // Controls side by side in one parent never cover each other in a sound
  // layout; Qt's own parts ("qt_" names) and the size grip, which sits over
  // the corner on purpose, are left out.
  const QList<QWidget*> children = window.findChildren<QWidget*>();
  for (const QWidget* a : children) {
    if (!TakesPart(window, *a)) continue;
    for (const QWidget* b : children) {
      if (b == a || b->parentWidget() != a->parentWidget() || !TakesPart(window, *b)) continue;
      if (NameOf(*a) > NameOf(*b) || (NameOf(*a) == NameOf(*b) && a > b)) continue;  // each pair once
      if (!a->geometry().intersects(b->geometry()) || Exempt(window_name, NameOf(*a))) continue;
      findings.clipped.push_back(Entry(window_name, NameOf(*a), QLatin1String("overlaps ") + NameOf(*b)));
    }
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
