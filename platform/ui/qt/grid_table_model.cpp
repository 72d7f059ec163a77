/*
 * Serves a GridModel to Qt's views and turns its change notices into Qt signals. Requests for
 * cells and for headers both end in CellData, which works in grid coordinates; edits run the other
 * way, from setData to CommitEdit. Row and column counts are cached, so Qt sees new ones only
 * through a model reset. The grid is held by reference and must outlive this object, which
 * unregisters itself in its destructor.
 */
#include "platform/ui/qt/grid_table_model.h"

#include <QBrush>
#include <QFont>

#include "platform/ui/qt/qt_text.h"

namespace platform {
namespace {

const QColor kHighlight(255, 255, 128);

}  // namespace

GridTableModel::GridTableModel(GridModel& grid, QObject* parent) : QAbstractTableModel(parent), grid_(grid) {
  rows_ = DataRows();
  // Grid column 0 is the vertical header, so 5 grid columns give 4 table columns; the max turns
  // the -1 of a grid without columns into 0.
  cols_ = std::max(grid_.ColCount() - 1, 0);
  grid_.AddObserver(this);
}

GridTableModel::~GridTableModel() { grid_.RemoveObserver(this); }

// With the header in grid row 0, the number of the last data row is also the count of table rows.
int GridTableModel::DataRows() const { return std::max(grid_.LastDataRow(), 0); }

// A valid parent is a cell, and cells of a table have no children.
int GridTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int GridTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : cols_; }

QVariant GridTableModel::CellData(int col, int row, int role) const {
  // Header requests ask for row 0 or column 0, which an empty grid does not have, so the check
  // uses the grid's own counts rather than the cached ones.
  if (col < 0 || col >= grid_.ColCount() || row < 0 || row >= grid_.RowCount()) return {};
  switch (role) {
    case Qt::DisplayRole:
      return ToQString(grid_.DisplayText(col, row));
    case Qt::EditRole:
      // Editors get the CellView text, not the DisplayText; the highlight test below searches the
      // same CellView text.
      return ToQString(grid_.CellView(col, row));
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(ToQtAlignment(grid_.Look(col, row).alignment));
    case Qt::ForegroundRole:
      return QBrush(ToQColor(grid_.Look(col, row).font_color));
    case Qt::BackgroundRole: {
      // A match takes precedence over the cell's own background. Header cells, in row 0 or column
      // 0, are left out.
      if (row > 0 && col > 0 && !highlight_.empty() &&
          GridModel::TextContains(grid_.CellView(col, row), highlight_, highlight_case_sensitive_)) {
        return QBrush(kHighlight);
      }
      return QBrush(ToQColor(grid_.Look(col, row).background));
    }
    case Qt::FontRole: {
      // An empty variant leaves the view's font in force. The bold font sets nothing but its
      // weight, so family and size still come from the view.
      if (!grid_.Look(col, row).bold) return {};
      QFont font;
      font.setBold(true);
      return font;
    }
    case Qt::ToolTipRole: {
      std::string hint = grid_.Hint(col, row);
      return hint.empty() ? QVariant() : QVariant(ToQString(hint));
    }
    default:
      return {};
  }
}

QVariant GridTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  return CellData(GridCol(index), GridRow(index), role);
}

QVariant GridTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Headers keep the header look of the style; only texts, alignment,
  // bold and hints come from the grid.
  if (role != Qt::DisplayRole && role != Qt::TextAlignmentRole && role != Qt::FontRole && role != Qt::ToolTipRole &&
      role != Qt::ForegroundRole) {
    return {};
  }
  // Section 2 of the horizontal header is grid column 3, row 0.
  if (orientation == Qt::Horizontal) return CellData(section + 1, 0, role);
  return CellData(0, section + 1, role);
}

Qt::ItemFlags GridTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (grid_.CanEdit(GridCol(index), GridRow(index))) flags |= Qt::ItemIsEditable;
  return flags;
}

bool GridTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::EditRole) return false;
  return grid_.CommitEdit(GridCol(index), GridRow(index), ToUtf8(value.toString()));
}

void GridTableModel::SetHighlight(const QString& text, bool case_sensitive) {
  std::string utf8 = ToUtf8(text);
  // An unchanged request returns here and spares the view a repaint of the whole table.
  if (utf8 == highlight_ && case_sensitive == highlight_case_sensitive_) return;
  highlight_ = std::move(utf8);
  highlight_case_sensitive_ = case_sensitive;
  // An empty table has no corner cells to build the range from, so nothing is sent.
  if (rows_ > 0 && cols_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, cols_ - 1), {Qt::BackgroundRole});
}

void GridTableModel::GridChanged(const GridChange& change) {
  int rows = DataRows();
  int cols = std::max(grid_.ColCount() - 1, 0);
  // Different counts force a reset even when the change is not marked as structural, since Qt must
  // not go on with old ones. The reset makes views read everything again, so no finer signal
  // follows.
  if ((change.what & GridChange::kStructure) || rows != rows_ || cols != cols_) {
    beginResetModel();
    rows_ = rows;
    cols_ = cols;
    endResetModel();
    return;
  }
  // Options (editing, selection mode, footers) change no cell's data; telling
  // Qt otherwise would reload an open editor and lose what was typed.
  if (change.what & GridChange::kCells) {
    GridRect cells = change.cells;
    // Grid row 0 feeds the horizontal header: a change over columns 0 to 3 is reported as sections
    // 0 to 2. One in column 0 alone touches no section.
    if (cells.top == 0 && cells.right >= 1) emit headerDataChanged(Qt::Horizontal, std::max(cells.left - 1, 0), cells.right - 1);
    if (cells.left == 0 && cells.bottom >= 1 && rows_ > 0) {
      emit headerDataChanged(Qt::Vertical, std::max(cells.top - 1, 0), std::min(cells.bottom - 1, rows_ - 1));
    }
    // Grid rows 0 to 4 become table rows 0 to 3. A change in the header row alone gives top 0 and
    // bottom -1, and one wholly past the last data row also leaves top greater than bottom, so
    // neither sends dataChanged.
    int top = std::max(cells.top - 1, 0);
    int bottom = std::min(cells.bottom - 1, rows_ - 1);
    int left = std::max(cells.left - 1, 0);
    int right = std::min(cells.right - 1, cols_ - 1);
    if (top <= bottom && left <= right) emit dataChanged(index(top, left), index(bottom, right));
  }
}

}  // namespace platform
