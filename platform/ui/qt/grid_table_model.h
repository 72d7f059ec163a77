// GridTableModel: a QAbstractTableModel over a GridModel, with no item
// object per cell. Grid row 0 is the horizontal header, grid column 0 the
// vertical header; the footer row, when shown, is left to the view's footer
// bar. Table row i is grid row i + 1, table column j grid column j + 1.
#pragma once

#include <QAbstractTableModel>
#include <QString>

#include "platform/ui/grid/grid_model.h"

namespace platform {

class GridTableModel : public QAbstractTableModel, private GridObserver {
  Q_OBJECT

 public:
  explicit GridTableModel(GridModel& grid, QObject* parent = nullptr);
  ~GridTableModel() override;

  GridModel& Grid() const { return grid_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Commits an edit through the grid's cellValidate; false when refused.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  int GridCol(const QModelIndex& index) const { return index.column() + 1; }
  int GridRow(const QModelIndex& index) const { return index.row() + 1; }
  QModelIndex IndexOf(int col, int row) const { return index(row - 1, col - 1); }

  // Cells holding `text` get the highlight background (empty: none).
  void SetHighlight(const QString& text, bool case_sensitive);

 private:
  void GridChanged(const GridChange& change) override;
  QVariant CellData(int col, int row, int role) const;
  int DataRows() const;

  GridModel& grid_;
  // The counts Qt was last told; they change only inside a reset.
  int rows_ = 0;
  int cols_ = 0;
  std::string highlight_;
  bool highlight_case_sensitive_ = false;
};

}  // namespace platform
