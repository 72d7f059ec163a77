/*
 * Moves a quote between the lines grid and lxquote, one table row per non-empty line. Saving
 * replaces the quote's rows as a whole and touches the grid only after the commit, so both end up
 * with the same keys and line numbers. Loading empties the grid and refills it from the table,
 * handing back the header stored with the first line.
 */
#include "app/quote/bill_store.h"

#include <cstdint>
#include <vector>

#include "app/data/data_module.h"
#include "app/helpers/close_on_exit.h"
#include "app/helpers/lookups.h"
#include "app/helpers/number_conversions.h"
#include "app/helpers/trim.h"
#include "engine/datasets/query/query.h"
#include "platform/ui/grid/grid_model.h"

namespace app {

namespace bill_store {

int64_t IdNumber(const std::string& id) { return StrToInt(Trim(id)); }

}  // namespace bill_store

std::string SaveBillLines(DataModule& data, platform::GridModel& lines, const std::string& inter_id,
                          const QuoteHeader& header) {
  using bill_store::IdNumber;
  // Row numbers as they stand before any row is removed; the inserts below read the grid by them.
  std::vector<int> kept;
  for (int row = 1; row <= lines.LastDataRow(); ++row) {
    if (!IsEmptyBillLine(lines, row)) kept.push_back(row);
  }
  std::string id = std::string(Trim(inter_id));
  {
    Transaction transaction(data);
    // "0" marks a quote not saved yet. With another id and no lines kept, the old rows are deleted
    // and nothing replaces them.
    if (id != "0") {
      data.Exec(QueryRole::Q1, "delete from lxquote where FInterID=:id", {{"id", IdNumber(id)}});
    } else {
      id = GetNextID("lxquote", "FInterID");
    }
    const int64_t id_number = IdNumber(id);
    int64_t entry = 0;
    for (int row : kept) {
      QuoteLine line = QuoteLine::FromGrid(lines, row);
      // Each line gets the same header, which is why loading can take it from the first row alone.
      line.SetHeader(header);
      line.SetKeys(id_number, ++entry);
      data.Exec(QueryRole::Q1, QuoteLineInsertSql(), line.Params());
    }
    transaction.Commit();
  }
  // The table holds the quote: now the grid follows it.
  platform::GridModel::UpdateScope update(lines);
  // From the bottom up, so a removal does not shift rows still to be checked.
  for (int row = lines.LastDataRow(); row >= 1; --row) {
    if (IsEmptyBillLine(lines, row) && lines.LastDataRow() > 1) lines.RemoveRows(row);
  }
  if (kept.empty()) {
    lines.SetRowCount(2);
    lines.ClearRows(1);
  }
  // The kept lines have closed up in order: rows 1, 3 and 4 are now 1, 2 and 3, matching the
  // FEntryID each was inserted with.
  for (size_t i = 0; i < kept.size(); ++i) {
    const int row = static_cast<int>(i) + 1;
    lines.SetCell(QuoteCol::InterID, row, id);
    lines.SetCell(QuoteCol::EntryID, row, std::to_string(i + 1));
  }
  lines.Renumber();
  return id;
}

std::optional<QuoteHeader> LoadBillLines(DataModule& data, platform::GridModel& lines, const std::string& inter_id,
                                        const std::string& price_format) {
  const int64_t id = bill_store::IdNumber(inter_id);
  // Checked before the grid changes.
  FormatFloat(price_format, 0);
  roz::TABSQuery& query = data.Open(QueryRole::Q1, SavedQuoteLinesSql(), {{"id", id}});
  CloseOnExit close(query);
  platform::GridModel::UpdateScope update(lines);
  if (lines.RowCount() > 1) lines.ClearRows(1, lines.RowCount() - 1);
  lines.SetRowCount(2);
  lines.SetColCount(QuoteCol::Count);
  std::optional<QuoteHeader> header;
  const QuoteLineReader reader(query);
  int row = 0;
  for (query.MoveFirst(); !query.Eof(); query.MoveNext()) {
    ++row;
    const QuoteLine line = reader.Read();
    if (!header) header = line.Header();
    if (row >= lines.RowCount()) lines.SetRowCount(row + 1);
    lines.SetCell(0, row, std::to_string(row));
    line.ToGrid(lines, row, price_format);
  }
  lines.SetColWidth(QuoteCol::InterID, 0);
  lines.SetColWidth(QuoteCol::EntryID, 0);
  return header;
}

}  // namespace app
