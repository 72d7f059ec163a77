// GridModel's current cell and selection: cell ranges, whole-row
// selection and what the view reports back.
#include "platform/ui/grid/grid_model.h"

#include <algorithm>

namespace platform {

// ---------------------------------------------------------------- selection

void GridModel::ClampSelection() {
  // With no rows or columns the count minus one is -1. The max keeps the upper bound at 0, because
  // std::clamp needs a low bound that is not above the high one.
  int max_row = std::max(RowCount() - 1, 0);
  int max_col = std::max(col_count_ - 1, 0);
  current_.row = std::clamp(current_.row, 0, max_row);
  current_.col = std::clamp(current_.col, 0, max_col);
  selection_.top = std::clamp(selection_.top, 0, max_row);
  // Clamped against the top just fixed above, so the rectangle cannot turn upside down. In a 5-row
  // grid, rows 3..8 become 3..4 and rows 7..9 become 4..4.
  selection_.bottom = std::clamp(selection_.bottom, selection_.top, max_row);
  selection_.left = std::clamp(selection_.left, 0, max_col);
  selection_.right = std::clamp(selection_.right, selection_.left, max_col);
}

void GridModel::SetSelectionMode(SelectionMode mode) {
  if (mode == selection_mode_) return;
  selection_mode_ = mode;
  // The per-row flags count only in MultiRow mode. Dropping them here keeps old picks from coming
  // back when that mode is entered again.
  for (auto& slot : rows_) {
    if (slot) slot->selected = false;
  }
  SetCurrent(current_.col, current_.row);
  Notify(GridChange::kOptions);
}

void GridModel::SetCurrent(int col, int row) {
  CheckCell(col, row);
  current_ = GridCell{col, row};
  bool rows = selection_mode_ == SelectionMode::Row || selection_mode_ == SelectionMode::MultiRow;
  // Row modes leave out the row-number column by starting at column 1. In a one-column grid the
  // min gives column 0, so left does not pass right.
  selection_ = rows ? GridRect{std::min(1, col_count_ - 1), row, col_count_ - 1, row} : GridRect{col, row, col, row};
  if (selection_mode_ == SelectionMode::MultiRow) {
    for (auto& slot : rows_) {
      if (slot) slot->selected = false;
    }
    MutableRow(row).selected = true;
  }
  Notify(GridChange::kSelection);
}

void GridModel::SetSelection(GridRect rect) {
  if (rect.Empty()) throw EGridError("Empty selection");
  CheckCell(rect.left, rect.top);
  CheckCell(rect.right, rect.bottom);
  // Cell mode keeps just the top left corner, and the row modes use only top and bottom. Both hand
  // over to a method that notifies by itself, hence the return instead of a break.
  switch (selection_mode_) {
    case SelectionMode::Cell:
      SetCurrent(rect.left, rect.top);
      return;
    case SelectionMode::Range:
      selection_ = rect;
      current_ = GridCell{rect.left, rect.top};
      break;
    case SelectionMode::Row:
    case SelectionMode::MultiRow:
      SelectRows(rect.top, rect.bottom);
      return;
  }
  Notify(GridChange::kSelection);
}

void GridModel::SelectRows(int first, int last) {
  CheckRow(first);
  CheckRow(last);
  if (last < first) std::swap(first, last);
  current_.row = first;
  selection_ = GridRect{std::min(1, col_count_ - 1), first, col_count_ - 1, last};
  if (selection_mode_ == SelectionMode::MultiRow) {
    for (int r = 0; r < RowCount(); ++r) {
      bool selected = r >= first && r <= last;
      // A row outside the block is touched only if it already has a record, so unwritten rows stay
      // null pointers.
      if (selected || rows_[static_cast<size_t>(r)]) MutableRow(r).selected = selected;
    }
  }
  Notify(GridChange::kSelection);
}

void GridModel::SetRowSelected(int row, bool selected) {
  CheckRow(row);
  if (selection_mode_ != SelectionMode::MultiRow) {
    if (selected) SelectRows(row, row);
    return;
  }
  MutableRow(row).selected = selected;
  std::vector<int> rows = SelectedRows();
  // The rectangle only bounds the picks: rows 2 and 6 give 2..6 although 3..5 are not selected.
  // With no pick left it keeps its old rows.
  if (!rows.empty()) {
    selection_.top = rows.front();
    selection_.bottom = rows.back();
  }
  Notify(GridChange::kSelection);
}

bool GridModel::RowSelected(int row) const {
  if (row < 0 || row >= RowCount()) return false;
  if (selection_mode_ == SelectionMode::MultiRow) return RowAt(row).selected;
  return row >= selection_.top && row <= selection_.bottom;
}

std::vector<int> GridModel::SelectedRows() const {
  std::vector<int> out;
  if (selection_mode_ == SelectionMode::MultiRow) {
    for (int r = 0; r < RowCount(); ++r) {
      if (RowAt(r).selected) out.push_back(r);
    }
  } else {
    for (int r = selection_.top; r <= selection_.bottom && r < RowCount(); ++r) out.push_back(r);
  }
  return out;
}

bool GridModel::CellSelected(int col, int row) const {
  // The rectangle may span unpicked rows, so MultiRow asks the row's own flag and leaves out
  // column 0.
  if (selection_mode_ == SelectionMode::MultiRow) return col > 0 && RowSelected(row);
  return selection_.Contains(col, row);
}

void GridModel::SetSelectionFromView(GridCell current, GridRect rect, const std::vector<int>& rows) {
  CheckCell(current.col, current.row);
  current_ = current;
  // An empty rectangle from the view stands for the current cell alone.
  selection_ = rect.Empty() ? GridRect{current.col, current.row, current.col, current.row} : rect;
  if (selection_mode_ == SelectionMode::MultiRow) {
    for (auto& slot : rows_) {
      if (slot) slot->selected = false;
    }
    for (int row : rows) {
      if (row >= 0 && row < RowCount()) MutableRow(row).selected = true;
    }
  }
  // Only the current cell was checked above. The rectangle is taken as given, so it is brought
  // inside the grid before observers hear of it.
  ClampSelection();
  Notify(GridChange::kSelection);
}

void GridModel::SetSelectedTextColor(std::optional<Color> color) {
  if (color == selected_text_color_) return;
  selected_text_color_ = color;
  Notify(GridChange::kOptions);
}

}  // namespace platform
