/*
 * Holds the state of a text grid, meaning its cells, formatting, sizes, edit hooks, footer sums
 * and search, and tells observers what changed. A row is allocated at its first write; reads of a
 * row without storage go to one shared empty row. Setters check the index, change the row and pass
 * a change mask to Notify, which drops cached column sums and either delivers the change or merges
 * it into a pending one while an update bracket is open. Drawing data is worked out on request,
 * with stored properties applied first and the hooks last. Row 0 and column 0 stay out of editing
 * and searching, and row 0 out of the sums.
 */
#include "platform/ui/grid/grid_model.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "platform/text/case_mapping.h"
#include "platform/text/code_page.h"
#include "platform/text/fixed_decimal.h"

namespace platform {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// A decimal number with optional sign and exponent, as the float editor
// lets through; nothing else (no inf, nan or hex).
std::optional<long double> ReadNumber(std::string_view text) {
  // The sign is taken off by hand because from_chars does not accept a leading '+'.
  text = Trim(text);
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Testing again after the sign refuses "+-5" and a bare "-", and keeps from_chars from reading
  // "inf" or "nan".
  if (text.empty() || !((text.front() >= '0' && text.front() <= '9') || text.front() == '.')) return std::nullopt;
  // Read as double (the cells were written from doubles); the sum is kept wider.
  double value = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // The whole text must be consumed, so "12a" and "1,234" are no numbers. A value outside the
  // range of double, such as "1e400", is refused as well.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return negative ? -static_cast<long double>(value) : value;
}

// Width in pixels when no view measures: about what a 9-point face needs.
int EstimateWidth(std::string_view text, bool bold) {
  int width = 0;
  for (unsigned char c : text) {
    // Counts UTF-8 bytes without decoding: continuation bytes (0x80 to 0xBF) match neither branch
    // and add nothing. "A" followed by one CJK character gives 7 + 13 = 20, and in bold 20 + 20 /
    // 8 = 22.
    if (c < 0x80) {
      width += 7;
    } else if (c >= 0xC0) {
      width += 13;  // one wide (CJK) character per lead byte
    }
  }
  return bold ? width + width / 8 : width;
}

// Added to the widest text of a column, so a column without any text still ends up 8 pixels wide.
constexpr int kAutoSizePadding = 8;
// Last row that automatic sizing looks at while no visible range has been reported.
constexpr int kUnmeasuredScreenRows = 50;

}  // namespace

GridModel::GridModel(int col_count, int row_count) {
  SetColCount(col_count);
  SetRowCount(row_count);
}

GridModel::~GridModel() = default;

// ---------------------------------------------------------------- rows

const GridModel::Row& GridModel::RowAt(int row) const {
  // Stands in for each row without storage, which lets reading code skip the null test. It is
  // shared by all grids and must stay const.
  static const Row kEmpty;
  // The index is not checked here; callers must have made sure that the row exists.
  const std::unique_ptr<Row>& slot = rows_[static_cast<size_t>(row)];
  return slot ? *slot : kEmpty;
}

// Gives the row its own storage on first use. Setters compare against RowAt before coming here
// where they can, so that writing a value the row already has allocates nothing.
GridModel::Row& GridModel::MutableRow(int row) {
  std::unique_ptr<Row>& slot = rows_[static_cast<size_t>(row)];
  if (!slot) slot = std::make_unique<Row>();
  return *slot;
}

// ---------------------------------------------------------------- checks

void GridModel::CheckRow(int row) const {
  if (row < 0 || row >= RowCount()) throw EGridError("Grid index out of range (row " + std::to_string(row) + ")");
}

void GridModel::CheckCol(int col) const {
  if (col < 0 || col >= col_count_) throw EGridError("Grid index out of range (column " + std::to_string(col) + ")");
}

// A bad run names its last cell.
void GridModel::CheckRowRun(int at, int count) const {
  // An empty run directly behind the last row passes, since at + 0 equals RowCount(). In the
  // message a negative count is treated as 0: with 5 rows, at 3 and count 4 names row 6, while at
  // 3 and count -2 names row 2.
  if (count < 0 || at < 0 || at + count > RowCount()) {
    throw EGridError("Grid index out of range (row " + std::to_string(at + std::max(count, 0) - 1) + ")");
  }
}

void GridModel::CheckColRun(int at, int count) const {
  if (count < 0 || at < 0 || at + count > col_count_) {
    throw EGridError("Grid index out of range (column " + std::to_string(at + std::max(count, 0) - 1) + ")");
  }
}

void GridModel::CheckCell(int col, int row) const {
  CheckCol(col);
  CheckRow(row);
}

// ---------------------------------------------------------------- notifications

void GridModel::Notify(unsigned what, GridRect cells) {
  // Sums depend on the cell texts and on which rows take part, so each of these kinds of change
  // drops them. This happens even inside an update bracket, so a sum asked for there is computed
  // from the current texts.
  if (what & (GridChange::kCells | GridChange::kStructure | GridChange::kLayout | GridChange::kOptions)) {
    sum_cache_.clear();
  }
  if (what & GridChange::kCells) {
    // Several cell changes merge into the smallest rectangle around them: cell (1,2) followed by
    // cell (3,5) gives columns 1 to 3 and rows 2 to 5. The result may cover cells that did not
    // change.
    if (pending_.what & GridChange::kCells) {
      pending_.cells.left = std::min(pending_.cells.left, cells.left);
      pending_.cells.top = std::min(pending_.cells.top, cells.top);
      pending_.cells.right = std::max(pending_.cells.right, cells.right);
      pending_.cells.bottom = std::max(pending_.cells.bottom, cells.bottom);
    } else {
      // Without kCells the pending rectangle means nothing yet and must be replaced, not widened.
      pending_.cells = cells;
    }
  }
  pending_.what |= what;
  if (update_depth_ > 0) return;
  // The pending change is taken and reset before any observer runs, so that a change made from
  // within a callback starts a fresh record instead of repeating this one.
  GridChange change = pending_;
  pending_ = GridChange{};
  // A callback may add or remove observers, which would invalidate iterators into the member list;
  // the loop therefore walks a copy, and such edits count from the next delivery on.
  std::vector<GridObserver*> observers = observers_;
  for (GridObserver* observer : observers) observer->GridChanged(change);
}

void GridModel::EndUpdate() {
  // An end without a matching begin is ignored, so the depth cannot fall below zero.
  if (update_depth_ == 0) return;
  if (--update_depth_ > 0 || pending_.what == 0) return;
  // A bracket is how forms fill a grid: trim what the fill left spare.
  if (pending_.what & (GridChange::kCells | GridChange::kStructure)) CompactRows();
  // Adds no new bits; with the depth back at 0 it delivers what has gathered in pending_. Inner
  // brackets return above, so only the outermost one reports.
  Notify(0);
}

void GridModel::CompactRows() {
  // Some slack is tolerated, so that small edits after a fill do not reallocate at once: for 100
  // bytes the limit is 100 + 25 + 16 = 141, and only a larger capacity is trimmed. The properties
  // are measured in bytes too, so the same limit fits both.
  auto loose = [](size_t size, size_t capacity) { return capacity > size + size / 4 + 16; };
  for (auto& slot : rows_) {
    if (!slot) continue;
    if (loose(slot->text.size(), slot->text.capacity())) slot->text.shrink_to_fit();
    if (loose(slot->props.size() * sizeof(CellProps), slot->props.capacity() * sizeof(CellProps))) {
      slot->props.shrink_to_fit();
    }
  }
}

void GridModel::AddObserver(GridObserver* observer) {
  // Registering twice has no effect, so an observer gets one call per change and one removal is
  // enough. The pointer is stored without ownership.
  if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) observers_.push_back(observer);
}

void GridModel::RemoveObserver(GridObserver* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

// ---------------------------------------------------------------- size

void GridModel::SetColCount(int count) {
  if (count < 0 || count > kMaxCols) throw EGridError("Invalid column count " + std::to_string(count));
  if (count == col_count_) return;
  for (auto& slot : rows_) {
    if (!slot) continue;
    Row& row = *slot;
    // An empty ends list means that the row holds no text, and then there is nothing to cut or
    // extend.
    if (!row.ends.empty()) {
      if (count < col_count_) {
        // The text must be cut before ends is, because ends[count - 1] is where the last kept
        // column stops. With "ab", "" and "cde" the ends are {2, 2, 5}; going to 2 columns keeps 2
        // bytes and {2, 2}. Zero columns have no such entry, hence the separate case.
        row.text.resize(count == 0 ? 0 : row.ends[static_cast<size_t>(count) - 1]);
        row.ends.resize(static_cast<size_t>(count));
        if (row.text.empty()) row.Pack({});
      } else {
        // Repeating the last end gives the new columns zero length, so they start out empty and
        // the text stays as it is.
        row.ends.resize(static_cast<size_t>(count), row.ends.back());
      }
    }
    if (count < col_count_) {
      std::erase_if(row.props, [count](const CellProps& p) { return p.col >= count; });
      std::erase_if(row.hidden, [count](const HiddenText& h) { return h.col >= count; });
    }
  }
  col_widths_.resize(static_cast<size_t>(count), kDefaultColWidth);
  // Set only after the loop, which compares the new count with the old one to tell shrinking from
  // growing.
  col_count_ = count;
  // Must come before Notify, so that observers do not see a selection outside the new size.
  ClampSelection();
  Notify(GridChange::kStructure);
}

void GridModel::SetRowCount(int count) {
  if (count < 0) throw EGridError("Invalid row count " + std::to_string(count));
  if (count == RowCount()) return;
  // Added rows are null slots and cost one pointer each until written; removed rows are freed with
  // all their texts and properties.
  rows_.resize(static_cast<size_t>(count));
  ClampSelection();
  Notify(GridChange::kStructure);
}

// ---------------------------------------------------------------- texts

std::string_view GridModel::CellView(int col, int row) const {
  // Reading outside the grid yields an empty text, whereas SetCell throws for the same position.
  if (col < 0 || col >= col_count_ || row < 0 || row >= RowCount()) return {};
  return RowAt(row).CellText(col);
}

void GridModel::SetCell(int col, int row, std::string_view text) {
  CheckCell(col, row);
  // An unchanged text neither notifies nor allocates, so writing "" into an untouched row is free.
  if (RowAt(row).CellText(col) == text) return;
  Row& r = MutableRow(row);
  // The first text in a row creates one end per column, all 0, which describes a row of empty
  // cells.
  if (r.ends.empty()) r.ends.assign(static_cast<size_t>(col_count_), 0);
  size_t c = static_cast<size_t>(col);
  // The texts of a row lie back to back in one string; a cell runs from the end of its left
  // neighbour to its own end.
  uint32_t start = c == 0 ? 0 : r.ends[c - 1];
  uint32_t old_size = r.ends[c] - start;
  r.text.replace(start, old_size, text);
  int64_t delta = static_cast<int64_t>(text.size()) - old_size;
  // This cell and all cells to its right move by the difference in length. With "ab", "" and "cde"
  // the ends are {2, 2, 5}; writing "xy" into column 1 gives "abxycde" and {2, 4, 7}. The
  // difference is signed because the new text may be shorter.
  for (size_t i = c; i < r.ends.size(); ++i) r.ends[i] = static_cast<uint32_t>(r.ends[i] + delta);
  if (r.text.empty()) r.Pack({});
  NotifyCell(col, row);
}

std::string GridModel::DisplayText(int col, int row) const {
  // A summed footer cell shows its formatted sum in place of any stored text. The test for row >=
  // 0 keeps a negative row from being taken for the footer.
  if (row >= 0 && row == FooterRow() &&
      std::find(footer_sum_cols_.begin(), footer_sum_cols_.end(), col) != footer_sum_cols_.end()) {
    return FooterText(col);
  }
  return Cell(col, row);
}

// ---------------------------------------------------------------- properties

const GridModel::CellProps* GridModel::FindProps(int col, int row) const {
  if (col < 0 || col >= col_count_ || row < 0 || row >= RowCount()) return nullptr;
  const std::vector<CellProps>& props = RowAt(row).props;
  // Properties are kept sorted by column with at most one entry each, which the binary search
  // relies on and PropsFor preserves when it inserts.
  auto it = std::lower_bound(props.begin(), props.end(), col, [](const CellProps& p, int c) { return p.col < c; });
  return it != props.end() && it->col == col ? &*it : nullptr;
}

GridModel::CellProps& GridModel::PropsFor(int col, int row) {
  CheckCell(col, row);
  std::vector<CellProps>& props = MutableRow(row).props;
  auto it = std::lower_bound(props.begin(), props.end(), col, [](const CellProps& p, int c) { return p.col < c; });
  if (it == props.end() || it->col != col) {
    CellProps fresh;
    fresh.col = static_cast<uint16_t>(col);
    // Inserting can move the other entries, so a reference from an earlier call for this row must
    // not be used after this one.
    it = props.insert(it, fresh);
  }
  return *it;
}

void GridModel::DropIfDefault(int col, int row) {
  std::vector<CellProps>& props = MutableRow(row).props;
  // An entry with no flag left says nothing and is removed, so a cell whose properties were all
  // reset reads like one that never had any.
  std::erase_if(props, [col](const CellProps& p) { return p.col == col && p.set == 0; });
  // Clearing a vector keeps its capacity; swapping with a temporary gives the memory back.
  if (props.empty()) std::vector<CellProps>().swap(props);
}

void GridModel::SetCellProperty(int col, int row, uint8_t flag, bool set,
                                const std::function<void(CellProps&)>& assign) {
  // A property left at its default costs nothing: a cell without
  // properties gets none for it.
  if (!set && FindProps(col, row) == nullptr) {
    // FindProps answers null for a position outside the grid as well, so the check is needed for
    // this early return to throw as the normal path does.
    CheckCell(col, row);
    return;
  }
  CellProps& p = PropsFor(col, row);
  if (set) {
    // Runs only when a value is being set. The colour setters depend on this, as their lambdas
    // dereference an optional that is empty on a reset.
    assign(p);
    p.set |= flag;
  } else {
    p.set &= static_cast<uint8_t>(~flag);
  }
  // May erase the entry that p refers to, so p must not be used from here on.
  DropIfDefault(col, row);
  NotifyCell(col, row);
}

Alignment GridModel::CellAlignment(int col, int row) const {
  const CellProps* p = FindProps(col, row);
  return p && (p->set & CellProps::kAlignment) ? p->alignment : Alignment::Left;
}

void GridModel::SetCellAlignment(int col, int row, Alignment alignment) {
  if (CellAlignment(col, row) == alignment) {
    // CellAlignment reports Left outside the grid, so without this check setting Left on a bad
    // position would pass silently.
    CheckCell(col, row);
    return;
  }
  // Left is the default and is stored as the absence of the flag.
  SetCellProperty(col, row, CellProps::kAlignment, alignment != Alignment::Left,
                  [alignment](CellProps& p) { p.alignment = alignment; });
}

std::optional<Color> GridModel::CellFontColor(int col, int row) const {
  const CellProps* p = FindProps(col, row);
  if (!p || !(p->set & CellProps::kFontColor)) return std::nullopt;
  return Color::FromRgb(p->font_color);
}

void GridModel::SetCellFontColor(int col, int row, std::optional<Color> color) {
  SetCellProperty(col, row, CellProps::kFontColor, color.has_value(),
                  [&color](CellProps& p) { p.font_color = color->Rgb(); });
}

bool GridModel::CellBold(int col, int row) const {
  const CellProps* p = FindProps(col, row);
  return p && (p->set & CellProps::kBold);
}

void GridModel::SetCellBold(int col, int row, bool bold) {
  SetCellProperty(col, row, CellProps::kBold, bold, [](CellProps&) {});
}

std::optional<Color> GridModel::CellBackground(int col, int row) const {
  const CellProps* p = FindProps(col, row);
  if (!p || !(p->set & CellProps::kBackground)) return std::nullopt;
  return Color::FromRgb(p->background);
}

void GridModel::SetCellBackground(int col, int row, std::optional<Color> color) {
  SetCellProperty(col, row, CellProps::kBackground, color.has_value(),
                  [&color](CellProps& p) { p.background = color->Rgb(); });
}

int32_t GridModel::CellTag(int col, int row) const {
  const CellProps* p = FindProps(col, row);
  return p && (p->set & CellProps::kTag) ? p->tag : 0;
}

void GridModel::SetCellTag(int col, int row, int32_t tag) {
  SetCellProperty(col, row, CellProps::kTag, tag != 0, [tag](CellProps& p) { p.tag = tag; });
}

std::string GridModel::CellHiddenText(int col, int row) const {
  if (col < 0 || col >= col_count_ || row < 0 || row >= RowCount()) return {};
  for (const HiddenText& h : RowAt(row).hidden) {
    if (h.col == col) return h.text;
  }
  return {};
}

void GridModel::SetCellHiddenText(int col, int row, std::string_view text) {
  CheckCell(col, row);
  // Clearing a text in a row that has none must not allocate the row.
  if (text.empty() && RowAt(row).hidden.empty()) return;
  std::vector<HiddenText>& hidden = MutableRow(row).hidden;
  // Same order as the properties: sorted by column, one entry per column. Unlike the other cell
  // setters, this one sends no notification.
  auto it = std::lower_bound(hidden.begin(), hidden.end(), col, [](const HiddenText& h, int c) { return h.col < c; });
  bool found = it != hidden.end() && it->col == col;
  if (text.empty()) {
    if (found) hidden.erase(it);
    if (hidden.empty()) std::vector<HiddenText>().swap(hidden);
    return;
  }
  if (found) {
    it->text = text;
  } else {
    hidden.insert(it, HiddenText{static_cast<uint16_t>(col), std::string(text)});
  }
}

void GridModel::ClearCellProperties(int col, int row) {
  CheckCell(col, row);
  // Removes the formatting, tag and hidden text of the cell; its visible text and the background
  // of the row stay.
  Row& r = MutableRow(row);
  std::erase_if(r.props, [col](const CellProps& p) { return p.col == col; });
  std::erase_if(r.hidden, [col](const HiddenText& h) { return h.col == col; });
  NotifyCell(col, row);
}

std::optional<Color> GridModel::RowBackground(int row) const {
  if (row < 0 || row >= RowCount() || !RowAt(row).has_background) return std::nullopt;
  return Color::FromRgb(RowAt(row).background);
}

void GridModel::SetRowBackground(int row, std::optional<Color> color) {
  CheckRow(row);
  Row& r = MutableRow(row);
  r.has_background = color.has_value();
  r.background = color ? color->Rgb() : 0;
  // The rectangle includes its right and bottom edges, so this covers the whole row.
  Notify(GridChange::kCells, GridRect{0, row, col_count_ - 1, row});
}

// ---------------------------------------------------------------- layout

int GridModel::ColWidth(int col) const {
  if (col < 0 || col >= col_count_) return kDefaultColWidth;
  return col_widths_[static_cast<size_t>(col)];
}

void GridModel::SetColWidth(int col, int width) {
  CheckCol(col);
  width = std::max(width, 0);
  if (col_widths_[static_cast<size_t>(col)] == width) return;
  col_widths_[static_cast<size_t>(col)] = width;
  Notify(GridChange::kLayout);
}

int GridModel::RowHeight(int row) const {
  if (row < 0 || row >= RowCount()) return default_row_height_;
  int32_t height = RowAt(row).height;
  // A negative stored height means that none was set, and the row then follows later changes of
  // the default. Zero counts as a height that was set.
  return height < 0 ? default_row_height_ : height;
}

bool GridModel::RowHeightSet(int row) const { return row >= 0 && row < RowCount() && RowAt(row).height >= 0; }

void GridModel::SetRowHeight(int row, int height) {
  CheckRow(row);
  // Clamping keeps a caller's negative number from being stored as the mark for "not set".
  height = std::max(height, 0);
  if (RowAt(row).height == height) return;
  MutableRow(row).height = height;
  Notify(GridChange::kLayout);
}

void GridModel::SetDefaultRowHeight(int height) {
  height = std::max(height, 0);
  if (height == default_row_height_) return;
  default_row_height_ = height;
  Notify(GridChange::kLayout);
}

// ---------------------------------------------------------------- editing

void GridModel::SetEditing(bool on) {
  if (editing_ == on) return;
  editing_ = on;
  Notify(GridChange::kOptions);
}

bool GridModel::CanEdit(int col, int row) const {
  // The heading row, the first column and everything below the last data row cannot be edited,
  // whatever the hook would say.
  if (!editing_ || col < 1 || col >= col_count_ || row < 1 || row > LastDataRow()) return false;
  return hooks.canEditCell ? hooks.canEditCell(col, row) : true;
}

CellEditor GridModel::EditorFor(int col, int row) const {
  // Without a hook, or if the hook leaves it alone, the default-constructed editor applies.
  CellEditor editor;
  if (hooks.editorType) hooks.editorType(col, row, editor);
  return editor;
}

bool GridModel::CommitEdit(int col, int row, std::string value) {
  if (col < 1 || col >= col_count_ || row < 1 || row >= RowCount()) return false;
  bool valid = true;
  if (hooks.cellValidate) hooks.cellValidate(col, row, value, valid);
  // The hook may have reshaped the grid; store only into a cell that is still there.
  if (!valid || col >= col_count_ || row >= RowCount()) return false;
  SetCell(col, row, value);
  return true;
}

// ---------------------------------------------------------------- look and events

CellLook GridModel::Look(int col, int row) const {
  CellLook look;
  // Later steps override earlier ones: right alignment for a summed footer cell, then the row
  // background, then the properties of the cell, and finally the hooks.
  if (row >= 0 && row == FooterRow() &&
      std::find(footer_sum_cols_.begin(), footer_sum_cols_.end(), col) != footer_sum_cols_.end()) {
    look.alignment = Alignment::Right;
  }
  // Applied before the cell's own properties, so a cell background wins over that of its row.
  if (std::optional<Color> background = RowBackground(row)) look.background = *background;
  if (const CellProps* p = FindProps(col, row)) {
    if (p->set & CellProps::kAlignment) look.alignment = p->alignment;
    if (p->set & CellProps::kFontColor) look.font_color = Color::FromRgb(p->font_color);
    if (p->set & CellProps::kBold) look.bold = true;
    if (p->set & CellProps::kBackground) look.background = Color::FromRgb(p->background);
  }
  // The hooks run for each call and start from the stored look, so they have to change only what
  // differs.
  if (hooks.alignment) hooks.alignment(col, row, look.alignment);
  if (hooks.cellColor) hooks.cellColor(col, row, look);
  return look;
}

std::string GridModel::Hint(int col, int row) const {
  std::string hint;
  if (hooks.hint) hooks.hint(col, row, hint);
  return hint;
}

void GridModel::Click(int col, int row) {
  if (col >= 0 && col < col_count_ && row >= 0 && row < RowCount() && hooks.clickCell) hooks.clickCell(col, row);
}

void GridModel::DoubleClick(int col, int row) {
  if (col >= 0 && col < col_count_ && row >= 0 && row < RowCount() && hooks.dblClickCell) hooks.dblClickCell(col, row);
}

// ---------------------------------------------------------------- footers

void GridModel::SetFooterVisible(bool visible) {
  if (visible == footer_visible_) return;
  footer_visible_ = visible;
  Notify(GridChange::kOptions);
}

void GridModel::SetFooterSumColumns(std::vector<int> cols) {
  footer_sum_cols_ = std::move(cols);
  Notify(GridChange::kOptions);
}

void GridModel::SetFooterFormat(std::string pattern) {
  FormatPattern(pattern, 0);  // refuses a bad pattern now rather than at paint time
  footer_format_ = std::move(pattern);
  Notify(GridChange::kOptions);
}

long double GridModel::ColumnSum(int col) const {
  if (col < 0 || col >= col_count_) return 0;
  // Sized on the first request after Notify cleared it, which keeps its length in step with the
  // column count.
  if (sum_cache_.empty()) sum_cache_.assign(static_cast<size_t>(col_count_), std::nullopt);
  std::optional<long double>& cached = sum_cache_[static_cast<size_t>(col)];
  if (cached) return *cached;
  long double sum = 0;
  for (int r = 1; r <= LastDataRow(); ++r) {
    // Hidden rows do not count, so the footer adds up only rows that are shown. Texts that are not
    // plain numbers are skipped and do not spoil the sum.
    if (RowHidden(r)) continue;
    if (std::optional<long double> value = ReadNumber(CellView(col, r))) sum += *value;
  }
  // Zero is cached like any other sum; the optional tells it apart from a column not yet computed.
  cached = sum;
  return sum;
}

std::string GridModel::FooterText(int col) const { return FormatPattern(footer_format_, ColumnSum(col)); }

void GridModel::SetSearchFooterVisible(bool visible) {
  if (visible == search_footer_visible_) return;
  search_footer_visible_ = visible;
  Notify(GridChange::kOptions);
}

// ---------------------------------------------------------------- search

bool GridModel::TextContains(std::string_view haystack, std::string_view needle, bool case_sensitive) {
  // A plain search would find an empty text everywhere; here it matches nothing.
  if (needle.empty()) return false;
  if (case_sensitive) return haystack.find(needle) != std::string_view::npos;
  // The common case is compared byte by byte without allocating. Other texts need real case
  // mapping and are converted to UTF-16 in full.
  if (IsAscii(haystack) && IsAscii(needle)) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                          [&](char a, char b) { return lower(a) == lower(b); });
    return it != haystack.end();
  }
  std::u16string h = WideLowerCase(Utf8ToUtf16(haystack));
  std::u16string n = WideLowerCase(Utf8ToUtf16(needle));
  return h.find(n) != std::u16string::npos;
}

std::optional<GridCell> GridModel::Find(std::string_view text, GridCell from, bool forward, bool case_sensitive) const {
  // Column 0 is not searched, so a grid with fewer than two columns has nothing to offer, and the
  // wrap to column 1 below would leave it.
  if (text.empty() || col_count_ < 2) return std::nullopt;
  int last_row = LastDataRow();
  int col = from.col;
  int row = from.row;
  // Moves one cell in reading order and passes over column 0. With 4 columns, forward from column
  // 3 of row 2 leads to column 1 of row 3, and backward from column 1 of row 2 to column 3 of row
  // 1.
  auto step = [&] {
    if (forward) {
      if (++col >= col_count_) {
        col = 1;
        ++row;
      }
    } else if (--col < 1) {
      col = col_count_ - 1;
      --row;
    }
  };
  if (row < 1) {
    if (!forward) return std::nullopt;
    row = 1;
    // One place before the first cell, because the loop steps before it tests. The branch below
    // likewise starts one place behind the last cell.
    col = 0;
  } else if (row > last_row) {
    if (forward) return std::nullopt;
    row = last_row;
    col = col_count_;
  }
  // Stepping first leaves out the starting cell, so a repeated search from the last hit moves on.
  // The search ends at the first or last data row and does not wrap around.
  for (step(); row >= 1 && row <= last_row; step()) {
    if (RowHidden(row) || ColHidden(col)) continue;
    if (TextContains(CellView(col, row), text, case_sensitive)) return GridCell{col, row};
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- automatic sizing

void GridModel::SetTextMeasurer(std::function<int(std::string_view text, bool bold)> measure) {
  measure_ = std::move(measure);
}

void GridModel::SetVisibleRows(int first, int last) {
  visible_first_ = first;
  visible_last_ = last;
}

void GridModel::AutoSizeColumns() {
  if (RowCount() == 0) return;
  // Only the heading, the visible rows and the footer are measured, which keeps the cost
  // independent of the grid's size; a wider text further down does not count.
  std::vector<int> rows{0};
  int first = std::max(visible_first_, 1);
  // A negative last row means that no view has reported its range.
  int last = visible_last_ < 0 ? kUnmeasuredScreenRows : visible_last_;
  last = std::min(last, LastDataRow());
  for (int r = first; r <= last; ++r) rows.push_back(r);
  if (FooterRow() > 0) rows.push_back(FooterRow());
  for (int c = 0; c < col_count_; ++c) {
    int width = 0;
    for (int r : rows) {
      if (RowHidden(r) && r != 0) continue;
      // The displayed text is measured, not the stored one, so footer columns make room for their
      // formatted sums.
      std::string text = DisplayText(c, r);
      if (text.empty()) continue;
      bool bold = Look(c, r).bold;
      width = std::max(width, measure_ ? measure_(text, bold) : EstimateWidth(text, bold));
    }
    // Written directly rather than through SetColWidth, so that observers get one notification for
    // all columns instead of one for each.
    col_widths_[static_cast<size_t>(c)] = width + kAutoSizePadding;
  }
  Notify(GridChange::kLayout | GridChange::kAutoSize);
}

// ---------------------------------------------------------------- memory

size_t GridModel::MemoryBytes() const {
  size_t bytes = sizeof(*this) + rows_.capacity() * sizeof(rows_[0]) + col_widths_.capacity() * sizeof(int);
  // Capacity of a string that has not allocated. Only a larger one has a heap block, counted with
  // one more byte for the terminator; shorter texts are already inside the sizeof of their owner.
  constexpr size_t kInlineCapacity = std::string().capacity();
  for (const auto& slot : rows_) {
    // A row without storage costs only its pointer, which the capacity of rows_ already covers.
    if (!slot) continue;
    const Row& row = *slot;
    bytes += sizeof(Row);
    if (row.text.capacity() > kInlineCapacity) bytes += row.text.capacity() + 1;
    bytes += row.ends.capacity() * sizeof(uint32_t);
    bytes += row.props.capacity() * sizeof(CellProps);
    bytes += row.hidden.capacity() * sizeof(HiddenText);
    for (const HiddenText& h : row.hidden) {
      if (h.text.capacity() > kInlineCapacity) bytes += h.text.capacity() + 1;
    }
  }
  return bytes;
}

}  // namespace platform
