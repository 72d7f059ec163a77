#include "app/main/bulk_updates.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <string_view>
#include <utility>
#include <vector>

#include "app/cost/norm_rule.h"
#include "app/cost/row_progress.h"
#include "app/data/data_module.h"
#include "app/data/guarded.h"
#include "app/dialogs/batch_change.h"
#include "app/dialogs/replace_choice.h"
#include "app/helpers/number_conversions.h"
#include "app/helpers/trim.h"
#include "app/startup/sys_paras.h"
#include "platform/ui/grid/grid_model.h"
#include "platform/ui/prompts/prompts.h"

namespace app {

namespace bulk_updates {

constexpr int kTextCol = 4;
constexpr int kIdCol = 1;

// The cost columns the commands may set: grid column, stored column, and
// the subject of the copy-down question from the popup and from the header.
struct CostItem {
  int col;
  const char* column;
  const char* menu_subject;
  const char* header_subject;
};

constexpr std::array<CostItem, 3> kCostItems = {{
    {5, "Fgudingchengben", "将表格中所有产品的【固定成本】", "将表格中所有产品的【固定成本】"},
    {6, "Flirun", "将表格中所有产品的【利润%】", "将表格中所有产品的【利润(%)】"},
    {7, "Fjiagongfei", "将表格中所有产品的【加工费】", "将表格中所有产品的【加工费(%)】"},
}};

const CostItem* ItemOfCode(int code) {
  return code >= 1 && code <= static_cast<int>(kCostItems.size()) ? &kCostItems[static_cast<size_t>(code - 1)]
                                                                  : nullptr;
}

const CostItem* ItemOfColumn(int col) {
  for (const CostItem& item : kCostItems) {
    if (item.col == col) return &item;
  }
  return nullptr;
}

std::string RowId(const platform::GridModel& grid, int row) { return std::string(Trim(grid.CellView(kIdCol, row))); }

// "update <table> set <column>=:value where FModelID=:id" for every data row
// that `chosen` accepts and that has an id, in one transaction. Returns the
// rows updated; throws (rolled back) on any error.
std::vector<int> UpdateRows(BulkContext& context, const std::string& column, const std::function<bool(int)>& chosen,
                            const std::function<SqlValue(int)>& value) {
  const std::string sql = "update " + context.data.CheckConsumeTable(SysParas.ConsumeTable) + " set " + column +
                          "=:value where FModelID=:id";
  const int last = context.grid.LastDataRow();
  std::vector<int> rows;
  ProgressScope progress(context.progress, 1, last);
  Transaction transaction(context.data);
  for (int row = 1; row <= last; ++row) {
    progress.Step();
    const std::string id = RowId(context.grid, row);
    if (id.empty() || !chosen(row)) continue;
    context.data.Exec(QueryRole::Q1, sql, {{"value", value(row)}, {"id", int64_t{StrToInt(id)}}});
    rows.push_back(row);
  }
  transaction.Commit();
  return rows;
}

BulkResult ShowError(BulkContext& context, const std::exception& error) {
  ShowErrorBox(context.prompts, error);
  return BulkResult::Failed;
}

// A number text as the statement takes it: NULL when empty, else the
// strict parse (which throws for anything but a finite decimal).
SqlValue NumberValue(const std::string& text) {
  if (text.empty()) return SqlNull{platform::ftFloat};
  return StrToFloat(text);
}

// The grid's own rule for the column: what a cell edit refuses, a bulk
// command refuses too, with the same message, before it asks or changes
// anything. True when refused.
bool Refused(BulkContext& context, const CostItem& item, const std::string& text) {
  if (text.empty()) return false;
  const std::string refusal = CostCellRefusal(context.grid.Cell(item.col, 0), false, text);
  if (refusal.empty()) return false;
  context.prompts.Error(refusal);
  return true;
}

// Sets `item` to `text` on the chosen rows, then writes their cells.
BulkResult SetRows(BulkContext& context, const CostItem& item, const std::string& text,
                   const std::function<bool(int)>& chosen) {
  std::vector<int> rows;
  try {
    const SqlValue value = NumberValue(text);
    rows = UpdateRows(context, item.column, chosen, [&value](int) { return value; });
  } catch (const std::exception& error) {
    return ShowError(context, error);
  }
  platform::GridModel::UpdateScope paint(context.grid);
  for (int row : rows) context.grid.SetCell(item.col, row, text);
  return BulkResult::Done;
}

BulkResult CopyDown(BulkContext& context, const CostItem& item, const char* subject) {
  const std::string first(Trim(context.grid.CellView(item.col, 1)));
  if (Refused(context, item, first)) return BulkResult::Failed;
  const std::string tail = first.empty() ? "清空吗？" : "设置为【" + first + "】吗？";
  if (!context.prompts.ConfirmDefaultNo(subject + tail)) return BulkResult::NotRun;
  return SetRows(context, item, first, [](int) { return true; });
}

}  // namespace bulk_updates

BulkResult N11Click(BulkContext& context) {
  return bulk_updates::CopyDown(context, bulk_updates::kCostItems[0], bulk_updates::kCostItems[0].menu_subject);
}
BulkResult N21Click(BulkContext& context) {
  return bulk_updates::CopyDown(context, bulk_updates::kCostItems[1], bulk_updates::kCostItems[1].menu_subject);
}
BulkResult N31Click(BulkContext& context) {
  return bulk_updates::CopyDown(context, bulk_updates::kCostItems[2], bulk_updates::kCostItems[2].menu_subject);
}

BulkResult SetSelectedRows(BulkContext& context, int code, const std::string& value) {
  const bulk_updates::CostItem* item = bulk_updates::ItemOfCode(code);
  if (item == nullptr) return BulkResult::NotRun;
  const platform::GridModel& grid = context.grid;
  const std::string text(Trim(value));
  if (bulk_updates::Refused(context, *item, text)) return BulkResult::Failed;
  return bulk_updates::SetRows(context, *item, text, [&grid](int row) { return grid.RowSelected(row); });
}

BulkResult N42Click(BulkContext& context) {
  TfrmPiliang dialog(context.prompts);
  if (context.showPiliang) context.showPiliang(dialog);
  if (dialog.ChoiceCode == kNoChoice) return BulkResult::NotRun;
  return SetSelectedRows(context, dialog.ChoiceCode, dialog.ChoiceValue);
}

std::string ReplacedText(std::string text, int code) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kReplacements = {{
      {"*", "X"},
      {"X", "*"},
      {"\u00d7", "X"},
  }};
  if (code < 1 || code > static_cast<int>(kReplacements.size())) return text;
  // Byte for byte on UTF-8: an ASCII byte never occurs inside a multi-byte
  // character, and "×" is a whole character.
  const auto& [from, to] = kReplacements[static_cast<size_t>(code - 1)];
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

BulkResult ReplaceInTexts(BulkContext& context, int code) {
  if (code < 1 || code > 3) return BulkResult::NotRun;
  platform::GridModel& grid = context.grid;
  const int last = grid.LastDataRow();
  std::vector<std::string> texts(static_cast<size_t>(std::max(last, 0)) + 1);
  for (int row = 1; row <= last; ++row)
    texts[static_cast<size_t>(row)] = ReplacedText(grid.Cell(bulk_updates::kTextCol, row), code);
  try {
    bulk_updates::UpdateRows(
        context, "FGuige", [](int) { return true; },
        [&texts](int row) { return SqlValue(std::string(Trim(texts[static_cast<size_t>(row)]))); });
  } catch (const std::exception& error) {
    return bulk_updates::ShowError(context, error);
  }
  platform::GridModel::UpdateScope paint(grid);
  for (int row = 1; row <= last; ++row) grid.SetCell(bulk_updates::kTextCol, row, texts[static_cast<size_t>(row)]);
  return BulkResult::Done;
}

BulkResult HeaderDblClick(BulkContext& context, int col) {
  const int cols = context.grid.ColCount();
  // Only the specification grid's layout has these columns (a class shows
  // an empty grid of two).
  if (cols <= bulk_updates::kCostItems.back().col) return BulkResult::NotRun;
  if (col == bulk_updates::kTextCol) {
    TfrmTihuan dialog;
    if (context.showTihuan) context.showTihuan(dialog);
    return ReplaceInTexts(context, dialog.ChoiceCode);
  }
  if (const bulk_updates::CostItem* item = bulk_updates::ItemOfColumn(col))
    return bulk_updates::CopyDown(context, *item, item->header_subject);
  if (col == cols - 1) {
    platform::GridModel::UpdateScope paint(context.grid);
    return N42Click(context);
  }
  return BulkResult::NotRun;
}

}  // namespace app
