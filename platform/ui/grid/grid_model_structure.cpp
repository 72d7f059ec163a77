// GridModel's structure: rows and columns inserted, removed, moved and
// cleared, with their cell properties, widths and selection following.
#include "platform/ui/grid/grid_model.h"

#include <algorithm>
#include <iterator>

namespace platform {

// ---------------------------------------------------------------- structure

void GridModel::InsertRows(int at, int count) {
  if (at < 0 || at > RowCount() || count < 0) throw EGridError("Grid index out of range (row " + std::to_string(at) + ")");
  if (count == 0) return;
  // New rows are null slots, costing a pointer each until something is written. Being unique_ptrs
  // they cannot be copied, hence the move iterators.
  std::vector<std::unique_ptr<Row>> fresh(static_cast<size_t>(count));
  rows_.insert(rows_.begin() + at, std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
  // Indexes at or after the insertion point follow their rows. With 2 rows inserted at 3, a
  // current row 5 becomes 7 and a selection 2..4 grows to 2..6.
  if (selection_mode_ != SelectionMode::MultiRow) {
    if (current_.row >= at) current_.row += count;
    if (selection_.top >= at) selection_.top += count;
    if (selection_.bottom >= at) selection_.bottom += count;
  }
  ClampSelection();
  Notify(GridChange::kStructure);
}

void GridModel::RemoveRows(int at, int count) {
  CheckRowRun(at, count);
  if (count == 0) return;
  rows_.erase(rows_.begin() + at, rows_.begin() + at + count);
  // Must follow the erase, since the clamp reads the new row count.
  ClampSelection();
  Notify(GridChange::kStructure);
}

void GridModel::MoveRow(int from, int to) {
  CheckRow(from);
  CheckRow(to);
  if (from == to) return;
  auto first = rows_.begin();
  if (from < to) {
    // Rotates only the slots between the two positions, so the row records themselves stay put in
    // memory. Moving 1 to 3 turns A B C D into A C D B; the branch below, moving 3 to 1, gives A D
    // B C.
    std::rotate(first + from, first + from + 1, first + to + 1);
  } else {
    std::rotate(first + to, first + from, first + from + 1);
  }
  Notify(GridChange::kStructure);
}

void GridModel::ClearRows(int at, int count) {
  CheckRowRun(at, count);
  for (int r = at; r < at + count; ++r) {
    if (!rows_[static_cast<size_t>(r)]) continue;
    Row& row = MutableRow(r);
    // Packing an empty list releases the text buffers, and swapping with temporaries frees the
    // capacity that clear() would keep. The row's height, background and selected flag are left
    // alone.
    row.Pack({});
    std::vector<CellProps>().swap(row.props);
    std::vector<HiddenText>().swap(row.hidden);
  }
  if (count > 0) Notify(GridChange::kCells, GridRect{0, at, col_count_ - 1, at + count - 1});
}

void GridModel::InsertCols(int at, int count) {
  // The column limit keeps each index within the uint16_t used by the property and hidden text
  // records.
  if (at < 0 || at > col_count_ || count < 0 || col_count_ + count > kMaxCols) {
    throw EGridError("Grid index out of range (column " + std::to_string(at) + ")");
  }
  if (count == 0) return;
  for (auto& slot : rows_) {
    if (!slot) continue;
    Row& row = *slot;
    if (!row.ends.empty()) {
      // A new cell is empty, so it ends where the cell before it ends and the text buffer needs no
      // change. For cells "ab" and "c", ends {2, 3} become {2, 2, 2, 3} when 2 columns go in at 1.
      uint32_t start = at == 0 ? 0 : row.ends[static_cast<size_t>(at) - 1];
      row.ends.insert(row.ends.begin() + at, static_cast<size_t>(count), start);
    }
    // Every later column shifts by the same amount, so the list stays sorted without a new sort.
    for (CellProps& p : row.props) {
      if (p.col >= at) p.col = static_cast<uint16_t>(p.col + count);
    }
    for (HiddenText& h : row.hidden) {
      if (h.col >= at) h.col = static_cast<uint16_t>(h.col + count);
    }
  }
  col_widths_.insert(col_widths_.begin() + at, static_cast<size_t>(count), kDefaultColWidth);
  col_count_ += count;
  if (current_.col >= at) current_.col += count;
  if (selection_.left >= at) selection_.left += count;
  if (selection_.right >= at) selection_.right += count;
  ClampSelection();
  Notify(GridChange::kStructure);
}

void GridModel::RemoveCols(int at, int count) {
  CheckColRun(at, count);
  if (count == 0) return;
  for (auto& slot : rows_) {
    if (!slot) continue;
    Row& row = *slot;
    // The row is still packed for the old column count, so col_count_ may be reduced only after
    // this loop.
    row.EditTexts(col_count_, [&](std::vector<std::string>& texts) {
      texts.erase(texts.begin() + at, texts.begin() + at + count);
    });
    // Erase before shifting, or columns moved down into the gap would be erased too. Removing 2
    // columns at 3 drops entries for 3 and 4, then 5 becomes 3.
    std::erase_if(row.props, [&](const CellProps& p) { return p.col >= at && p.col < at + count; });
    for (CellProps& p : row.props) {
      if (p.col >= at + count) p.col = static_cast<uint16_t>(p.col - count);
    }
    std::erase_if(row.hidden, [&](const HiddenText& h) { return h.col >= at && h.col < at + count; });
    for (HiddenText& h : row.hidden) {
      if (h.col >= at + count) h.col = static_cast<uint16_t>(h.col - count);
    }
  }
  col_widths_.erase(col_widths_.begin() + at, col_widths_.begin() + at + count);
  col_count_ -= count;
  ClampSelection();
  Notify(GridChange::kStructure);
}

void GridModel::MoveCol(int from, int to) {
  CheckCol(from);
  CheckCol(to);
  if (from == to) return;
  // Where a column index lands after the move.
  auto moved = [from, to](int c) {
    // Moving 1 to 3 maps 1 to 3, 2 to 1 and 3 to 2; moving 3 to 1 maps 3 to 1, 1 to 2 and 2 to 3.
    // Columns outside that span keep their index.
    if (c == from) return to;
    if (from < to && c > from && c <= to) return c - 1;
    if (from > to && c >= to && c < from) return c + 1;
    return c;
  };
  for (auto& slot : rows_) {
    if (!slot) continue;
    Row& row = *slot;
    row.EditTexts(col_count_, [&](std::vector<std::string>& texts) {
      std::string cell = std::move(texts[static_cast<size_t>(from)]);
      texts.erase(texts.begin() + from);
      // `to` counts positions after the erase, which puts the text on the same column as moved()
      // gives for the properties.
      texts.insert(texts.begin() + to, std::move(cell));
    });
    for (CellProps& p : row.props) p.col = static_cast<uint16_t>(moved(p.col));
    // The renumbered entry may now be out of place, and the list has to stay sorted by column.
    std::sort(row.props.begin(), row.props.end(), [](const CellProps& a, const CellProps& b) { return a.col < b.col; });
    for (HiddenText& h : row.hidden) h.col = static_cast<uint16_t>(moved(h.col));
    std::sort(row.hidden.begin(), row.hidden.end(), [](const HiddenText& a, const HiddenText& b) { return a.col < b.col; });
  }
  int width = col_widths_[static_cast<size_t>(from)];
  col_widths_.erase(col_widths_.begin() + from);
  col_widths_.insert(col_widths_.begin() + to, width);
  Notify(GridChange::kStructure);
}

void GridModel::ClearCols(int at, int count) {
  CheckColRun(at, count);
  if (count == 0) return;
  for (auto& slot : rows_) {
    if (!slot) continue;
    Row& row = *slot;
    row.EditTexts(col_count_, [&](std::vector<std::string>& texts) {
      // The cells are emptied but not erased, so the other columns keep their positions. If no
      // text is left in the row, repacking frees its buffers.
      for (int c = at; c < at + count; ++c) texts[static_cast<size_t>(c)].clear();
    });
    std::erase_if(row.props, [&](const CellProps& p) { return p.col >= at && p.col < at + count; });
    std::erase_if(row.hidden, [&](const HiddenText& h) { return h.col >= at && h.col < at + count; });
  }
  Notify(GridChange::kCells, GridRect{at, 0, at + count - 1, RowCount() - 1});
}

void GridModel::Clear() {
  // The row records themselves survive, and with them the heights and selected flags.
  for (auto& slot : rows_) {
    if (!slot) continue;
    Row& row = *slot;
    row.Pack({});
    std::vector<CellProps>().swap(row.props);
    std::vector<HiddenText>().swap(row.hidden);
    row.has_background = false;
    row.background = 0;
  }
  Notify(GridChange::kCells, GridRect{0, 0, col_count_ - 1, RowCount() - 1});
}

void GridModel::Renumber() {
  if (col_count_ == 0) return;
  // Brackets the SetCell calls so that observers get one report at the end rather than one per
  // row.
  UpdateScope scope(*this);
  // With 5 rows and the footer shown, LastDataRow() is 3, so rows 1 to 3 get "1" to "3".
  for (int r = 1; r <= LastDataRow(); ++r) SetCell(0, r, std::to_string(r));
}

}  // namespace platform
