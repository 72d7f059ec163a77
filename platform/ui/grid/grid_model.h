// GridModel: the string grid of the program's forms, without Qt.
//
// Cells are addressed (col, row) from 0; row 0 is the header row and column
// 0 the row-number column. Each cell holds a text and optional properties
// (alignment, font colour, bold, background, an integer tag, a hidden text);
// rows may have a background of their own. The form logic works on this
// model alone; a Qt view (platform/ui/qt/grid_view.h) shows it and feeds
// clicks and edits back through the hooks.
//
// Storage: one record per row holding the row's texts packed in one buffer,
// and a sorted list of the cells whose properties differ from the default.
// There is no object per cell, rows never written cost one pointer, rows
// without text hold no buffer, and cells left at their defaults cost
// nothing. Rows move as whole records (a pointer each), so a row keeps its
// properties when rows are inserted, removed or moved.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/grid/color.h"

namespace platform {

// A cell index outside the grid, or a size out of range.
class EGridError : public std::out_of_range {
 public:
  using std::out_of_range::out_of_range;
};

enum class Alignment : uint8_t { Left, Center, Right };

// The in-place editor for a cell.
enum class EditorType : uint8_t {
  Plain,            // free text
  Float,            // a signed decimal number
  PositiveInteger,  // digits only
  EditCombo,        // free text or one of the items; the list drops down while typing
  ListCombo,        // one of the items only
};

struct CellEditor {
  EditorType type = EditorType::Plain;
  std::vector<std::string> items;
};

// What a cell looks like once stored properties and hooks are applied.
struct CellLook {
  Alignment alignment = Alignment::Left;
  Color font_color = kBlack;
  bool bold = false;
  Color background = kWhite;
};

struct GridCell {
  int col = 0;
  int row = 0;
  friend bool operator==(const GridCell&, const GridCell&) = default;
};

// An inclusive rectangle of cells.
struct GridRect {
  int left = 0;
  int top = 0;
  int right = -1;
  int bottom = -1;
  bool Empty() const { return right < left || bottom < top; }
  bool Contains(int col, int row) const { return col >= left && col <= right && row >= top && row <= bottom; }
  friend bool operator==(const GridRect&, const GridRect&) = default;
};

enum class SelectionMode : uint8_t {
  Cell,      // the current cell only
  Range,     // a rectangle of cells
  Row,       // whole rows, one contiguous block
  MultiRow,  // whole rows, any set of them
};

// What changed since the last refresh; the view repaints accordingly.
struct GridChange {
  enum : unsigned {
    kCells = 1,       // texts or properties of the cells in `cells`
    kStructure = 2,   // row or column count or order
    kLayout = 4,      // widths and heights
    kSelection = 8,   // current cell or selection
    kOptions = 16,    // editing, selection mode, footers, search
    kAutoSize = 32,   // columns were sized to their contents
  };
  unsigned what = 0;
  GridRect cells;  // bounding rectangle of changed cells (kCells only)
};

class GridObserver {
 public:
  virtual ~GridObserver() = default;
  virtual void GridChanged(const GridChange& change) = 0;
};

// Event hooks, named after the grid events the forms handle. Unset hooks
// take the defaults noted.
struct GridHooks {
  // May the cell be edited? Default yes (fixed cells never are).
  std::function<bool(int col, int row)> canEditCell;
  // Picks the editor; `editor` comes in as Plain with no items.
  std::function<void(int col, int row, CellEditor& editor)> editorType;
  // Runs when an edit is committed, before the cell changes. The hook may
  // change `value`; setting `valid` false refuses it and the cell keeps the
  // text it has.
  std::function<void(int col, int row, std::string& value, bool& valid)> cellValidate;
  std::function<void(int col, int row)> clickCell;     // header row and column included
  std::function<void(int col, int row)> dblClickCell;  // header row and column included
  // Adjusts the look built from the stored properties.
  std::function<void(int col, int row, CellLook& look)> cellColor;
  std::function<void(int col, int row, Alignment& alignment)> alignment;
  std::function<void(int col, int row, std::string& hint)> hint;
};

class GridModel {
 public:
  static constexpr int kDefaultColWidth = 64;
  static constexpr int kDefaultRowHeight = 21;
  static constexpr int kMaxCols = 65535;

  GridModel(int col_count = 5, int row_count = 5);
  GridModel(const GridModel&) = delete;
  GridModel& operator=(const GridModel&) = delete;
  ~GridModel();

  GridHooks hooks;

  // --- size; a change keeps the text and properties of the cells that stay
  int ColCount() const { return col_count_; }
  int RowCount() const { return static_cast<int>(rows_.size()); }
  void SetColCount(int count);
  void SetRowCount(int count);

  // --- texts. Reading outside the grid gives an empty text; writing
  // outside throws EGridError. CellView stays valid until the row changes.
  std::string Cell(int col, int row) const { return std::string(CellView(col, row)); }
  std::string_view CellView(int col, int row) const;
  void SetCell(int col, int row, std::string_view text);
  // The text shown: the footer sum in footer sum columns, else the cell text.
  std::string DisplayText(int col, int row) const;

  // --- stored cell properties (defaults: left, black, regular, no
  // background of its own, tag 0, no hidden text)
  Alignment CellAlignment(int col, int row) const;
  void SetCellAlignment(int col, int row, Alignment alignment);
  std::optional<Color> CellFontColor(int col, int row) const;
  void SetCellFontColor(int col, int row, std::optional<Color> color);
  bool CellBold(int col, int row) const;
  void SetCellBold(int col, int row, bool bold);
  std::optional<Color> CellBackground(int col, int row) const;
  void SetCellBackground(int col, int row, std::optional<Color> color);
  int32_t CellTag(int col, int row) const;
  void SetCellTag(int col, int row, int32_t tag);
  std::string CellHiddenText(int col, int row) const;
  void SetCellHiddenText(int col, int row, std::string_view text);
  // Back to the defaults (the text stays).
  void ClearCellProperties(int col, int row);

  std::optional<Color> RowBackground(int row) const;
  void SetRowBackground(int row, std::optional<Color> color);

  // --- layout: a column of width 0 is hidden, as is a row of height 0
  int ColWidth(int col) const;
  void SetColWidth(int col, int width);
  bool ColHidden(int col) const { return ColWidth(col) == 0; }
  int RowHeight(int row) const;
  void SetRowHeight(int row, int height);
  bool RowHidden(int row) const { return RowHeight(row) == 0; }
  int DefaultRowHeight() const { return default_row_height_; }
  void SetDefaultRowHeight(int height);
  // True when the row's height was set (so a view need not touch the others).
  bool RowHeightSet(int row) const;

  // --- structure. Rows and columns carry their texts and properties.
  void InsertRows(int at, int count = 1);   // before `at`; at == RowCount() appends
  void RemoveRows(int at, int count = 1);
  void MoveRow(int from, int to);           // the row at `from` ends at `to`
  void ClearRows(int at, int count = 1);    // texts and properties
  void InsertCols(int at, int count = 1);
  void RemoveCols(int at, int count = 1);
  void MoveCol(int from, int to);
  void ClearCols(int at, int count = 1);
  void Clear();  // every cell's text and properties, row backgrounds too
  // Column 0 of the data rows (not the header or footer) := 1, 2, 3 ...
  void Renumber();
  // The data rows: 1 .. LastDataRow() (the footer row, when shown, is not one).
  int LastDataRow() const { return RowCount() - 1 - (footer_visible_ && RowCount() > 1 ? 1 : 0); }

  // --- update bracket: changes inside are reported once, at the outermost end
  void BeginUpdate() { ++update_depth_; }
  void EndUpdate();
  bool Updating() const { return update_depth_ > 0; }
  class UpdateScope {
   public:
    explicit UpdateScope(GridModel& grid) : grid_(grid) { grid_.BeginUpdate(); }
    ~UpdateScope() { grid_.EndUpdate(); }
    UpdateScope(const UpdateScope&) = delete;
    UpdateScope& operator=(const UpdateScope&) = delete;

   private:
    GridModel& grid_;
  };

  // --- selection
  SelectionMode GetSelectionMode() const { return selection_mode_; }
  void SetSelectionMode(SelectionMode mode);
  GridCell Current() const { return current_; }
  // Makes the cell current and the selection that cell (or its row).
  void SetCurrent(int col, int row);
  // The selected rectangle; in row modes it spans every column.
  GridRect Selection() const { return selection_; }
  void SetSelection(GridRect rect);
  // Whole rows first..last; the current row becomes `first`.
  void SelectRows(int first, int last);
  int SelectionTop() const { return selection_.top; }
  int SelectionBottom() const { return selection_.bottom; }
  // MultiRow: add or drop one row.
  void SetRowSelected(int row, bool selected);
  bool RowSelected(int row) const;
  std::vector<int> SelectedRows() const;
  bool CellSelected(int col, int row) const;
  // The text colour of selected cells (none: the style's).
  std::optional<Color> SelectedTextColor() const { return selected_text_color_; }
  void SetSelectedTextColor(std::optional<Color> color);
  // What the user selected in a view: the current cell, the bounding
  // rectangle and, in MultiRow mode, the rows picked.
  void SetSelectionFromView(GridCell current, GridRect rect, const std::vector<int>& rows);

  // --- editing
  bool Editing() const { return editing_; }
  void SetEditing(bool on);
  // A view runs cellValidate only for a changed text unless this is on; a
  // form that records every confirmation (a price re-confirmed) turns it on.
  bool ValidateEveryCommit() const { return validate_every_commit_; }
  void SetValidateEveryCommit(bool on) { validate_every_commit_ = on; }
  // Editing on, a data cell (not header row, column 0 or footer), and canEditCell.
  bool CanEdit(int col, int row) const;
  CellEditor EditorFor(int col, int row) const;
  // Runs cellValidate with the value; stores it when valid. True when stored.
  bool CommitEdit(int col, int row, std::string value);

  // --- look, hints and clicks (hooks applied)
  CellLook Look(int col, int row) const;
  std::string Hint(int col, int row) const;
  void Click(int col, int row);
  void DoubleClick(int col, int row);

  // --- floating footer: the last row stays at the bottom and shows the
  // sums of the chosen columns over the data rows that are not hidden.
  bool FooterVisible() const { return footer_visible_; }
  void SetFooterVisible(bool visible);
  int FooterRow() const { return footer_visible_ && RowCount() > 1 ? RowCount() - 1 : -1; }
  void SetFooterSumColumns(std::vector<int> cols);
  const std::vector<int>& FooterSumColumns() const { return footer_sum_cols_; }
  void SetFooterFormat(std::string pattern);  // "%.2f" by default
  const std::string& FooterFormat() const { return footer_format_; }
  // The sum of the column's trimmed, non-empty data cells that read as
  // numbers; hidden rows, empty and other cells count nothing.
  long double ColumnSum(int col) const;
  std::string FooterText(int col) const;

  // --- search footer ("下一个", "上一个", "高亮显示", "大小写敏感")
  bool SearchFooterVisible() const { return search_footer_visible_; }
  void SetSearchFooterVisible(bool visible);
  // The next (or previous) cell after `from` whose text holds `text`, row by
  // row, skipping hidden rows and columns and the header row and column.
  std::optional<GridCell> Find(std::string_view text, GridCell from, bool forward, bool case_sensitive) const;
  static bool TextContains(std::string_view haystack, std::string_view needle, bool case_sensitive);

  // --- automatic column sizing. The view supplies the text width in pixels
  // and the rows on screen; only those rows, the header and the footer are
  // measured.
  void SetTextMeasurer(std::function<int(std::string_view text, bool bold)> measure);
  void SetVisibleRows(int first, int last);
  // Fits every column (hidden ones included) to its widest measured text.
  void AutoSizeColumns();

  // --- observers (borrowed; remove before they die)
  void AddObserver(GridObserver* observer);
  void RemoveObserver(GridObserver* observer);

  // Heap and object bytes held by the grid's cells and rows (for the bench).
  size_t MemoryBytes() const;

 private:
  struct CellProps {
    enum : uint8_t { kAlignment = 1, kFontColor = 2, kBold = 4, kBackground = 8, kTag = 16 };
    uint16_t col = 0;
    uint8_t set = 0;
    Alignment alignment = Alignment::Left;
    uint32_t font_color = 0;
    uint32_t background = 0;
    int32_t tag = 0;
  };

  struct HiddenText {
    uint16_t col = 0;
    std::string text;
  };

  struct Row {
    // The texts of the row, one after another; ends[c] is where cell c ends.
    // No ends at all: every cell of the row is empty.
    std::string text;
    std::vector<uint32_t> ends;
    std::vector<CellProps> props;     // sorted by col, only cells with a property set
    std::vector<HiddenText> hidden;   // sorted by col
    uint32_t background = 0;
    int32_t height = -1;  // -1: the default height
    bool has_background = false;
    bool selected = false;  // MultiRow selection

    std::string_view CellText(int col) const {
      if (ends.empty()) return {};
      uint32_t start = col == 0 ? 0 : ends[static_cast<size_t>(col) - 1];
      return std::string_view(text).substr(start, ends[static_cast<size_t>(col)] - start);
    }
    std::vector<std::string> Texts(int col_count) const {
      std::vector<std::string> out(static_cast<size_t>(col_count));
      if (!ends.empty()) {
        for (int c = 0; c < col_count; ++c) out[static_cast<size_t>(c)] = std::string(CellText(c));
      }
      return out;
    }
    void Pack(const std::vector<std::string>& cells) {
      text.clear();
      ends.clear();
      bool any = std::any_of(cells.begin(), cells.end(), [](const std::string& s) { return !s.empty(); });
      if (!any) {
        std::string().swap(text);
        std::vector<uint32_t>().swap(ends);
        return;
      }
      ends.reserve(cells.size());
      for (const std::string& cell : cells) {
        text += cell;
        ends.push_back(static_cast<uint32_t>(text.size()));
      }
    }
    // The cell texts unpacked, changed by edit and packed again; a row
    // without text has nothing to change.
    template <typename Edit>
    void EditTexts(int col_count, Edit&& edit) {
      if (ends.empty()) return;
      std::vector<std::string> cells = Texts(col_count);
      edit(cells);
      Pack(cells);
    }
  };

  const Row& RowAt(int row) const;  // row must be inside the grid
  Row& MutableRow(int row);
  void CheckCell(int col, int row) const;
  void CheckRow(int row) const;
  void CheckCol(int col) const;
  // count cells from at, all inside the grid (count >= 0).
  void CheckRowRun(int at, int count) const;
  void CheckColRun(int at, int count) const;
  const CellProps* FindProps(int col, int row) const;
  CellProps& PropsFor(int col, int row);
  void DropIfDefault(int col, int row);
  // Sets (`set`, after `assign`) or clears one property flag of a cell.
  void SetCellProperty(int col, int row, uint8_t flag, bool set, const std::function<void(CellProps&)>& assign);
  void Notify(unsigned what, GridRect cells = {});
  void NotifyCell(int col, int row) { Notify(GridChange::kCells, GridRect{col, row, col, row}); }
  void ClampSelection();
  void CompactRows();

  int col_count_ = 0;
  // A row that never held anything is a null slot: empty rows cost a pointer.
  std::vector<std::unique_ptr<Row>> rows_;
  std::vector<int> col_widths_;
  int default_row_height_ = kDefaultRowHeight;

  int update_depth_ = 0;
  GridChange pending_;
  std::vector<GridObserver*> observers_;

  SelectionMode selection_mode_ = SelectionMode::Cell;
  GridCell current_{1, 1};
  GridRect selection_{1, 1, 1, 1};
  bool editing_ = false;
  bool validate_every_commit_ = false;
  std::optional<Color> selected_text_color_;

  bool footer_visible_ = false;
  std::vector<int> footer_sum_cols_;
  std::string footer_format_ = "%.2f";

  bool search_footer_visible_ = false;
  mutable std::vector<std::optional<long double>> sum_cache_;  // per column; empty when stale

  std::function<int(std::string_view, bool)> measure_;
  int visible_first_ = 0;
  int visible_last_ = -1;  // none told: the first rows up to a screenful
};

}  // namespace platform
