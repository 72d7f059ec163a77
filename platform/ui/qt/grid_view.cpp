/*
 * Joins a GridModel to a table, a painted footer row and a search bar, and keeps the grid and the
 * widgets in step both ways. Grid changes arrive in GridChanged, which runs the Apply methods;
 * clicks, column resizes and selections return to the grid through the signals connected in the
 * constructor. Two flags break the loop: applying_ mutes resize and selection reports while grid
 * state is being set, and reporting_ makes ApplyLayout and ApplySelection return while the view
 * itself is reporting. The grid must outlive the view.
 */
#include "platform/ui/qt/grid_view.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/ui/qt/grid_delegate.h"
#include "platform/ui/qt/grid_table_model.h"
#include "platform/ui/qt/grid_table_view.h"
#include "platform/ui/qt/qt_text.h"
#include "platform/ui/qt/thumb_scroll_bar_style.h"

namespace platform {

// The grid's last row, painted under the table and aligned with its
// columns, so that it stays in sight whatever the scrolling.
class GridFooterBar : public QWidget {
 public:
  // The bar keeps no copy of texts or column positions: it reads both from the grid and the table
  // at each paint, so whoever changes them has to call update().
  GridFooterBar(GridModel& grid, QTableView* table, QWidget* parent) : QWidget(parent), grid_(grid), table_(table) {
    setObjectName("gridFooter");
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    int row = grid_.FooterRow();
    if (row < 0) return;
    QPainter painter(this);
    painter.fillRect(rect(), palette().button());
    QHeaderView* header = table_->horizontalHeader();
    QHeaderView* numbers = table_->verticalHeader();
    // The bar starts at the table's outer left edge, so the frame and the row-number header are
    // added to reach the first column.
    int left = table_->frameWidth();
    int numbers_width = numbers->isVisible() ? numbers->width() : 0;
    int first_x = left + numbers_width;
    // The viewport's width ends the cells where the table's own cells end, not under the vertical
    // scroll bar.
    int last_x = first_x + table_->viewport()->width();
    painter.setPen(palette().mid().color());
    if (numbers_width > 0) {
      // drawRect with a one-pixel pen covers one pixel more than the rectangle's width and height,
      // hence the -1 on both.
      QRect cell(left, 0, numbers_width - 1, height() - 1);
      painter.drawRect(cell);
      DrawText(painter, cell, 0, row);
    }
    for (int col = 1; col < grid_.ColCount(); ++col) {
      int section = col - 1;
      // Sections count from 0 and grid columns from 1. The table may still have fewer sections
      // than the grid has columns.
      if (section >= header->count() || header->isSectionHidden(section)) continue;
      // The position already includes horizontal scrolling and can be negative. With first_x 40,
      // position -30 and width 50 the cell spans 10 to 60, so it is drawn, and clipped to start at
      // 40.
      int x = first_x + header->sectionViewportPosition(section);
      int width = header->sectionSize(section);
      if (x + width <= first_x || x >= last_x) continue;
      QRect cell(x, 0, width - 1, height() - 1);
      painter.save();
      // Keeps a half-scrolled column from painting over the row-number cell; restore() lifts the
      // clip again.
      painter.setClipRect(QRect(first_x, 0, last_x - first_x, height()));
      // Set anew for each cell, as DrawText leaves the pen in the text colour.
      painter.setPen(palette().mid().color());
      painter.drawRect(cell);
      DrawText(painter, cell, col, row);
      painter.restore();
    }
  }

 private:
  void DrawText(QPainter& painter, const QRect& cell, int col, int row) {
    std::string text = grid_.DisplayText(col, row);
    if (text.empty()) return;
    CellLook look = grid_.Look(col, row);
    QFont font = table_->font();
    // Starts from the table's font, so the footer text has the same size as the cells above it.
    font.setBold(look.bold);
    painter.setFont(font);
    painter.setPen(ToQColor(look.font_color));
    painter.drawText(cell.adjusted(3, 0, -3, 0), static_cast<int>(ToQtAlignment(look.alignment)), ToQString(text));
  }

  GridModel& grid_;
  QTableView* table_;
};

GridView::GridView(GridModel& grid, QWidget* parent) : QWidget(parent), grid_(grid) {
  table_ = new GridTableView(this);
  table_->setObjectName("gridTable");
  model_ = new GridTableModel(grid_, this);
  delegate_ = new GridDelegate(*model_, this);
  // This creates the table's selection model, so it has to come before the selection signals are
  // connected below.
  table_->setModel(model_);
  table_->setItemDelegate(delegate_);
  table_->setWordWrap(false);
  // The style's own minimum would otherwise widen the narrow columns that the grid asks for.
  table_->horizontalHeader()->setMinimumSectionSize(1);
  table_->horizontalHeader()->setHighlightSections(false);
  table_->verticalHeader()->setMinimumSectionSize(1);
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_->verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
  // A widget does not take ownership of the style it is given, and two scroll bars share this one,
  // so the view becomes its parent.
  auto* bars = new ThumbScrollBarStyle();
  bars->setParent(this);
  table_->horizontalScrollBar()->setStyle(bars);
  table_->verticalScrollBar()->setStyle(bars);

  footer_ = new GridFooterBar(grid_, table_, this);

  search_bar_ = new QWidget(this);
  search_bar_->setObjectName("gridSearchFooter");
  auto* search_layout = new QHBoxLayout(search_bar_);
  search_layout->setContentsMargins(2, 2, 2, 2);
  auto* close = new QToolButton(search_bar_);
  close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
  close->setAutoRaise(true);
  search_edit_ = new QLineEdit(search_bar_);
  find_next_ = new QPushButton(ToQString("下一个"), search_bar_);
  find_previous_ = new QPushButton(ToQString("上一个"), search_bar_);
  highlight_ = new QCheckBox(ToQString("高亮显示"), search_bar_);
  case_sensitive_ = new QCheckBox(ToQString("大小写敏感"), search_bar_);
  search_layout->addWidget(close);
  search_layout->addWidget(search_edit_, 1);
  search_layout->addWidget(find_next_);
  search_layout->addWidget(find_previous_);
  search_layout->addWidget(highlight_);
  search_layout->addWidget(case_sensitive_);
  search_layout->addStretch(1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(table_, 1);
  layout->addWidget(footer_);
  layout->addWidget(search_bar_);

  // The button changes the grid's setting only; ApplyOptions reads that setting to show or hide
  // the bar.
  connect(close, &QToolButton::clicked, this, [this] { grid_.SetSearchFooterVisible(false); });
  connect(find_next_, &QPushButton::clicked, this, [this] { FindNext(true); });
  connect(find_previous_, &QPushButton::clicked, this, [this] { FindNext(false); });
  connect(search_edit_, &QLineEdit::returnPressed, this, [this] { FindNext(true); });
  connect(search_edit_, &QLineEdit::textChanged, this, [this] { UpdateHighlight(); });
  connect(highlight_, &QCheckBox::toggled, this, [this] { UpdateHighlight(); });
  connect(case_sensitive_, &QCheckBox::toggled, this, [this] { UpdateHighlight(); });

  // Clicks are reported in grid coordinates, so cells in the table's body have column and row of
  // at least 1.
  connect(table_, &QTableView::clicked, this,
          [this](const QModelIndex& index) { grid_.Click(model_->GridCol(index), model_->GridRow(index)); });
  connect(table_, &QTableView::doubleClicked, this,
          [this](const QModelIndex& index) { grid_.DoubleClick(model_->GridCol(index), model_->GridRow(index)); });
  QHeaderView* header = table_->horizontalHeader();
  QHeaderView* numbers = table_->verticalHeader();
  // Clicks on the headers reach the same hooks with row 0, or with column 0 for the row numbers.
  connect(header, &QHeaderView::sectionClicked, this, [this](int section) { grid_.Click(section + 1, 0); });
  connect(header, &QHeaderView::sectionDoubleClicked, this, [this](int section) { grid_.DoubleClick(section + 1, 0); });
  connect(numbers, &QHeaderView::sectionClicked, this, [this](int section) { grid_.Click(0, section + 1); });
  connect(numbers, &QHeaderView::sectionDoubleClicked, this,
          [this](int section) { grid_.DoubleClick(0, section + 1); });
  // The footer follows each resize, but the grid hears only of those the user makes. Hiding a
  // section reports size 0, which is not passed on as a width. While reporting_ is set, the grid's
  // answering change cannot make ApplyLayout resize columns in the middle of a drag.
  connect(header, &QHeaderView::sectionResized, this, [this](int section, int, int size) {
    footer_->update();
    if (applying_ || size <= 0) return;
    reporting_ = true;
    grid_.SetColWidth(section + 1, size);
    reporting_ = false;
  });
  connect(table_->horizontalScrollBar(), &QScrollBar::valueChanged, footer_, [this] { footer_->update(); });
  connect(table_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { UpdateVisibleRows(); });
  // Both signals are needed: the current cell can move without a change of selection, and the
  // selection can change around the same current cell.
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { ReportSelection(); });
  connect(table_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { ReportSelection(); });

  // Lets the grid measure text in the table's real font, with 6 pixels added to the bare width.
  // The lambda holds `this`, so the destructor has to take it back.
  grid_.SetTextMeasurer([this](std::string_view text, bool bold) {
    QFont font = table_->font();
    font.setBold(bold);
    return QFontMetrics(font).horizontalAdvance(ToQString(text)) + 6;
  });
  grid_.AddObserver(this);
  // GridChanged covers later changes; what the grid already holds is put into the widgets here.
  ApplyLayout();
  ApplyOptions();
  ApplySelection();
}

GridView::~GridView() {
  grid_.RemoveObserver(this);
  // Drops the lambda that captured this view, since the grid lives on.
  grid_.SetTextMeasurer({});
  // The table goes first so that no view asks the model during teardown.
  QObject::disconnect(table_->selectionModel(), nullptr, this, nullptr);
  delete table_;
  table_ = nullptr;
}

QTableView* GridView::Table() const { return table_; }

QWidget* GridView::FooterBar() const { return footer_; }

bool GridView::EditorOpen() const {
  // The pointer is null once the editor is deleted; between closing and deletion the editor still
  // exists but is hidden, so its visibility decides.
  QWidget* editor = delegate_->LastEditor();
  return editor && editor->isVisible();
}

void GridView::GridChanged(const GridChange& change) {
  // A structural change runs all the steps, because new rows and columns need sizes, options and a
  // selection. Sizes come before UpdateVisibleRows, which works out the rows on screen from them.
  if (change.what & (GridChange::kStructure | GridChange::kLayout | GridChange::kOptions)) ApplyLayout();
  if (change.what & (GridChange::kStructure | GridChange::kOptions)) ApplyOptions();
  if (change.what & (GridChange::kStructure | GridChange::kSelection | GridChange::kOptions)) ApplySelection();
  if (change.what & (GridChange::kStructure | GridChange::kLayout)) UpdateVisibleRows();
  // The footer paints straight from the grid and gets no model signals, so it is repainted after
  // any change.
  footer_->update();
}

void GridView::ApplyLayout() {
  // The change being reported began in the header, which already shows the new width.
  if (reporting_) return;
  applying_ = true;
  QHeaderView* header = table_->horizontalHeader();
  // The header's count is checked too, as the table may learn of new columns after this view does.
  for (int col = 1; col < grid_.ColCount() && col - 1 < header->count(); ++col) {
    int width = grid_.ColWidth(col);
    // Width 0 means a hidden column. A column coming back is shown first and then sized.
    header->setSectionHidden(col - 1, width == 0);
    if (width > 0) header->resizeSection(col - 1, width);
  }
  QHeaderView* numbers = table_->verticalHeader();
  int numbers_width = grid_.ColWidth(0);
  numbers->setVisible(numbers_width > 0 && grid_.ColCount() > 0);
  if (numbers_width > 0) numbers->setFixedWidth(numbers_width);
  // Sets the height for rows without one of their own; the loop below handles the rest. The max
  // keeps the size at one pixel or more.
  numbers->setDefaultSectionSize(std::max(grid_.DefaultRowHeight(), 1));
  for (int row = 1; row <= grid_.LastDataRow() && row - 1 < numbers->count(); ++row) {
    if (!grid_.RowHeightSet(row)) continue;
    int height = grid_.RowHeight(row);
    numbers->setSectionHidden(row - 1, height == 0);
    if (height > 0) numbers->resizeSection(row - 1, height);
  }
  int header_height = grid_.RowCount() > 0 ? grid_.RowHeight(0) : 0;
  header->setVisible(header_height > 0);
  if (header_height > 0) header->setFixedHeight(header_height);
  int footer = grid_.FooterRow();
  // A missing footer still gets a height of 1; whether the bar shows at all is decided in
  // ApplyOptions.
  footer_->setFixedHeight(footer >= 0 ? std::max(grid_.RowHeight(footer), 1) : 1);
  applying_ = false;
}

void GridView::ApplyOptions() {
  // Editing is switched at the view; the model's flags still decide for each cell whether an
  // editor may open.
  table_->SetEditable(grid_.Editing());
  switch (grid_.GetSelectionMode()) {
    case SelectionMode::Cell:
      table_->setSelectionMode(QAbstractItemView::SingleSelection);
      table_->setSelectionBehavior(QAbstractItemView::SelectItems);
      break;
    case SelectionMode::Range:
      table_->setSelectionMode(QAbstractItemView::ContiguousSelection);
      table_->setSelectionBehavior(QAbstractItemView::SelectItems);
      break;
    case SelectionMode::Row:
      table_->setSelectionMode(QAbstractItemView::ContiguousSelection);
      table_->setSelectionBehavior(QAbstractItemView::SelectRows);
      break;
    case SelectionMode::MultiRow:
      table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
      table_->setSelectionBehavior(QAbstractItemView::SelectRows);
      break;
  }
  QPalette palette = table_->palette();
  // With no colour set in the grid, the standard one is written back, or a colour set earlier
  // would stay in the palette.
  palette.setColor(QPalette::HighlightedText, grid_.SelectedTextColor()
                                                  ? ToQColor(*grid_.SelectedTextColor())
                                                  : style()->standardPalette().color(QPalette::HighlightedText));
  table_->setPalette(palette);
  // The option alone is not enough: FooterRow() is negative when there is no such row to paint.
  footer_->setVisible(grid_.FooterVisible() && grid_.FooterRow() >= 0);
  search_bar_->setVisible(grid_.SearchFooterVisible());
}

void GridView::ApplySelection() {
  // The selection being reported came from the table, so writing it back would disturb a drag in
  // progress.
  if (reporting_) return;
  int rows = model_->rowCount();
  int cols = model_->columnCount();
  // Without cells there is nothing to select, and the clamps below would get an upper bound of 0
  // under a lower bound of 1.
  if (rows == 0 || cols == 0) return;
  applying_ = true;
  QItemSelection selection;
  if (grid_.GetSelectionMode() == SelectionMode::MultiRow) {
    for (int row : grid_.SelectedRows()) {
      // Rows outside the table, such as ones removed since they were picked, are skipped; the
      // others are selected across all columns.
      if (row >= 1 && row <= rows) selection.select(model_->index(row - 1, 0), model_->index(row - 1, cols - 1));
    }
  } else {
    GridRect rect = grid_.Selection();
    // Clamping keeps headers and missing rows out: with 10 rows, top 0 and bottom 12 become 1 and
    // 10. The clamped top is the lower bound for bottom, so the range cannot turn upside down;
    // left and right work alike.
    int top = std::clamp(rect.top, 1, rows);
    int bottom = std::clamp(rect.bottom, top, rows);
    int left = std::clamp(rect.left, 1, cols);
    int right = std::clamp(rect.right, left, cols);
    selection.select(model_->IndexOf(left, top), model_->IndexOf(right, bottom));
  }
  GridCell current = grid_.Current();
  QModelIndex index = model_->IndexOf(std::clamp(current.col, 1, cols), std::clamp(current.row, 1, rows));
  QItemSelectionModel* model = table_->selectionModel();
  // NoUpdate moves the current cell without touching the selection, which the next line then
  // replaces as a whole. Both calls emit signals that ReportSelection ignores while applying_ is
  // set.
  model->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  model->select(selection, QItemSelectionModel::ClearAndSelect);
  applying_ = false;
}

void GridView::ReportSelection() {
  if (applying_) return;
  QItemSelectionModel* model = table_->selectionModel();
  QModelIndex current = model->currentIndex();
  // A model reset leaves the table without a current cell; the grid then keeps the selection it
  // has.
  if (!current.isValid()) return;
  // With nothing selected, the current cell alone is reported as the rectangle, and the list of
  // rows stays empty.
  GridRect rect{model_->GridCol(current), model_->GridRow(current), model_->GridCol(current), model_->GridRow(current)};
  std::vector<int> rows;
  bool first = true;
  for (const QItemSelectionRange& range : model->selection()) {
    // Qt's ranges include their last row and column, so adding 1 to all four sides gives the grid
    // rectangle.
    GridRect part{range.left() + 1, range.top() + 1, range.right() + 1, range.bottom() + 1};
    if (first) {
      rect = part;
      first = false;
    } else {
      // The rectangle grows to enclose all ranges, while `rows` keeps the exact picks: grid rows 2
      // and 5 give a rectangle from 2 to 5 but the list 2, 5.
      rect.left = std::min(rect.left, part.left);
      rect.top = std::min(rect.top, part.top);
      rect.right = std::max(rect.right, part.right);
      rect.bottom = std::max(rect.bottom, part.bottom);
    }
    for (int row = part.top; row <= part.bottom; ++row) rows.push_back(row);
  }
  // Ranges come in no fixed order and may share rows, and unique() drops only neighbouring
  // duplicates, so sorting comes first.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  // Holds back ApplySelection if the grid answers with a change during the call.
  reporting_ = true;
  grid_.SetSelectionFromView(GridCell{model_->GridCol(current), model_->GridRow(current)}, rect, rows);
  reporting_ = false;
}

void GridView::UpdateVisibleRows() {
  // Before the view first shows, its viewport has no settled size and no
  // row is on screen: the grid measures its first screenful instead, so a
  // form that fills its grid before showing fits the columns to its rows.
  if (!table_->isVisible()) {
    grid_.SetVisibleRows(1, -1);
    return;
  }
  // rowAt takes viewport coordinates, so 0 and height - 1 are the first and last visible pixel
  // lines; it returns -1 where there is no row.
  const int height = table_->viewport()->height();
  int first = table_->rowAt(0);
  int last = table_->rowAt(height - 1);
  if (first < 0) first = 0;
  // Room below the last row: rows added later land there and are on
  // screen too (the view may hear of a change before its table does).
  if (last < 0) last = first + height / std::max(table_->verticalHeader()->defaultSectionSize(), 1);
  // Table rows become grid rows. With 3 rows of 24 pixels in a viewport 240 high, first is 0 and
  // last becomes 0 + 240 / 24 = 10, so the grid is told rows 1 to 11.
  grid_.SetVisibleRows(first + 1, last + 1);
}

void GridView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  UpdateVisibleRows();
}

void GridView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // From here on the real rows on screen replace the first screenful assumed while the table was
  // hidden.
  UpdateVisibleRows();
}

void GridView::UpdateHighlight() {
  // An unticked box sends an empty text, which clears the highlight but leaves the search text in
  // its field.
  model_->SetHighlight(highlight_->isChecked() ? search_edit_->text() : QString(), case_sensitive_->isChecked());
}

bool GridView::FindNext(bool forward) {
  // The search starts from the grid's current cell, so repeated calls step from match to match.
  // Without a match it returns false and the current cell stays where it is.
  std::optional<GridCell> found =
      grid_.Find(ToUtf8(search_edit_->text()), grid_.Current(), forward, case_sensitive_->isChecked());
  if (!found) return false;
  grid_.SetCurrent(found->col, found->row);
  // The match may lie outside the viewport, so the table is scrolled to it.
  table_->scrollTo(model_->IndexOf(found->col, found->row));
  return true;
}

}  // namespace platform
