// GridView: the Qt face of a GridModel. A QTableView over GridTableModel,
// the editors of GridDelegate, a floating footer bar that shows the grid's
// last row under the table, and the search footer ("下一个", "上一个",
// "高亮显示", "大小写敏感"). The grid stays the one source of truth: widths,
// heights, selection, editing and the footers are read from it on every
// change, and what the user does goes back into it.
#pragma once

#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QWidget>

#include "platform/ui/grid/grid_model.h"

namespace platform {

class GridTableModel;
class GridTableView;
class GridDelegate;
class GridFooterBar;

class GridView : public QWidget, private GridObserver {
  Q_OBJECT

 public:
  explicit GridView(GridModel& grid, QWidget* parent = nullptr);
  ~GridView() override;

  GridModel& Grid() const { return grid_; }
  QTableView* Table() const;
  GridTableModel* TableModel() const { return model_; }

  // The search footer's controls (for tests and keyboard focus).
  QLineEdit* SearchEdit() const { return search_edit_; }
  QPushButton* FindNextButton() const { return find_next_; }
  QPushButton* FindPreviousButton() const { return find_previous_; }
  QCheckBox* HighlightBox() const { return highlight_; }
  QCheckBox* CaseSensitiveBox() const { return case_sensitive_; }
  QWidget* FooterBar() const;
  // True while an in-place editor is open (it takes Enter for itself).
  bool EditorOpen() const;

  // Runs the search from the current cell; true when a cell was found (it
  // becomes current).
  bool FindNext(bool forward);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void GridChanged(const GridChange& change) override;
  void ApplyLayout();
  void ApplyOptions();
  void ApplySelection();
  void ReportSelection();
  void UpdateVisibleRows();
  void UpdateHighlight();

  GridModel& grid_;
  GridTableModel* model_ = nullptr;
  GridDelegate* delegate_ = nullptr;
  GridTableView* table_ = nullptr;
  GridFooterBar* footer_ = nullptr;
  QWidget* search_bar_ = nullptr;
  QLineEdit* search_edit_ = nullptr;
  QPushButton* find_next_ = nullptr;
  QPushButton* find_previous_ = nullptr;
  QCheckBox* highlight_ = nullptr;
  QCheckBox* case_sensitive_ = nullptr;
  // Set while the view writes the grid's state into Qt, so that Qt's
  // signals are not echoed back, and the other way round.
  bool applying_ = false;
  bool reporting_ = false;
};

}  // namespace platform
