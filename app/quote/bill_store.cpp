#include "app/quote/bill_store.h"

#include <charconv>
#include <cstdint>
#include <vector>

#include "app/data/data_module.h"
#include "app/helpers/close_on_exit.h"
#include "app/helpers/lookups.h"
#include "app/helpers/number_conversions.h"
#include "app/helpers/trim.h"
#include "engine/datasets/query/query.h"
#include "platform/db/field.h"
#include "platform/ui/grid/grid_model.h"

namespace app {

namespace bill_store {

using namespace bill_col;

// One INSERT text, run once per line with its values bound.
constexpr const char* kInsert =
    " insert into lxquote(FInterID,FEntryID,FCustomer,FPhone,FFax,FDate,FModel,FGuige,FQty,FPrice,FUnit,FAmount,"
    "FFuDong,FPrice_FD,FAmount_FD,FGRCB,FLR,FWEIGHT,FEntryDescription,FDescription)Values(\r"
    ":id,\r:entry,\r:customer,\r:phone,\r:fax,\r:date,\r:model,\r:guige,\r:qty,\r:price,\r:unit,\r:amount,\r"
    ":fudong,\r:price_fd,\r:amount_fd,\r:grcb,\r:lr,\r:weight,\r:entry_description,\r:description\r)";

constexpr const char* kLoad =
    " select FInterID,FEntryID,FDate,FCustomer,FModel,FGuige,FPhone,FFax,\r"
    " FQty,FPrice,FUnit,FAmount,FDescription,FEntryDescription, \r"
    " FFuDong,FPrice_FD,FAmount_FD,FGRCB,FLR,FWEIGHT \r"
    " from lxquote \r"
    " where FInterID=:id\r"
    " order by finterid,fentryid asc ";

// A number cell of a line: the stored or shown value read with StrToFloat,
// NULL when it is empty.
SqlValue NumberValue(const platform::GridModel& lines, int col, int row) {
  const std::string text = BillCellValue(lines, col, row);
  if (Trim(text).empty()) return SqlNull{platform::ftFloat};
  return StrToFloat(text);
}

SqlValue TextValue(std::string_view text) { return std::string(text); }

int64_t IdNumber(const std::string& id) { return StrToInt(Trim(id)); }

// A number field shown with the price pattern; its stored value kept.
void SetFormatted(platform::GridModel& lines, int col, int row, const platform::Field& field,
                  const std::string& price_format) {
  if (field.IsNull()) {
    lines.SetCell(col, row, FormatFloat(price_format, 0));
    lines.SetCellHiddenText(col, row, " ");
    return;
  }
  const double value = field.AsFloat();
  lines.SetCell(col, row, FormatFloat(price_format, value));
  lines.SetCellHiddenText(col, row, StoredNumberText(value));
}

}  // namespace bill_store

bool IsStoredValueColumn(int col) {
  using namespace bill_col;
  return col == kQty || col == kAmount || col == kAmountFD || col == kLR || col == kWeight;
}

std::string BillCellValue(const platform::GridModel& lines, int col, int row) {
  std::string stored = lines.CellHiddenText(col, row);
  if (!stored.empty()) return stored;
  return lines.Cell(col, row);
}

void DropStoredValue(platform::GridModel& lines, int col, int row) {
  if (col < 0 || col >= lines.ColCount() || row < 0 || row >= lines.RowCount()) return;
  lines.SetCellHiddenText(col, row, "");
}

bool IsEmptyBillLine(const platform::GridModel& lines, int row) {
  return Trim(lines.CellView(bill_col::kModel, row)).empty() && Trim(lines.CellView(bill_col::kGuige, row)).empty();
}

std::string StoredNumberText(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string SaveBillLines(DataModule& data, platform::GridModel& lines, const std::string& inter_id,
                          const BillHeader& header) {
  using namespace bill_col;
  using namespace bill_store;
  std::vector<int> kept;
  for (int row = 1; row <= lines.LastDataRow(); ++row) {
    if (!IsEmptyBillLine(lines, row)) kept.push_back(row);
  }
  std::string id = std::string(Trim(inter_id));
  const std::string customer(Trim(header.Customer));
  const std::string phone(Trim(header.Phone));
  const std::string fax(Trim(header.Fax));
  const std::string description(Trim(header.Description));
  const SqlDate date{static_cast<platform::TDateTime>(platform::SplitDateTime(header.Date).day)};
  {
    Transaction transaction(data);
    if (id != "0") {
      data.Exec(QueryRole::Q1, "delete from lxquote where FInterID=:id", {{"id", IdNumber(id)}});
    } else {
      id = GetNextID("lxquote", "FInterID");
    }
    const int64_t id_number = IdNumber(id);
    int64_t entry = 0;
    for (int row : kept) {
      ++entry;
      data.Exec(QueryRole::Q1, kInsert,
                {{"id", id_number},
                 {"entry", entry},
                 {"customer", TextValue(customer)},
                 {"phone", TextValue(phone)},
                 {"fax", TextValue(fax)},
                 {"date", date},
                 {"model", TextValue(lines.CellView(kModel, row))},
                 {"guige", TextValue(lines.CellView(kGuige, row))},
                 {"qty", NumberValue(lines, kQty, row)},
                 {"price", NumberValue(lines, kPrice, row)},
                 {"unit", TextValue(lines.CellView(kUnit, row))},
                 {"amount", NumberValue(lines, kAmount, row)},
                 {"fudong", NumberValue(lines, kFuDong, row)},
                 {"price_fd", NumberValue(lines, kPriceFD, row)},
                 {"amount_fd", NumberValue(lines, kAmountFD, row)},
                 {"grcb", NumberValue(lines, kGRCB, row)},
                 {"lr", NumberValue(lines, kLR, row)},
                 {"weight", NumberValue(lines, kWeight, row)},
                 {"entry_description", TextValue(lines.CellView(kEntryDescription, row))},
                 {"description", TextValue(description)}});
    }
    transaction.Commit();
  }
  // The table holds the quote: now the grid follows it.
  platform::GridModel::UpdateScope update(lines);
  for (int row = lines.LastDataRow(); row >= 1; --row) {
    if (IsEmptyBillLine(lines, row) && lines.LastDataRow() > 1) lines.RemoveRows(row);
  }
  if (kept.empty()) {
    lines.SetRowCount(2);
    lines.ClearRows(1);
  }
  for (size_t i = 0; i < kept.size(); ++i) {
    const int row = static_cast<int>(i) + 1;
    lines.SetCell(kInterID, row, id);
    lines.SetCell(kEntryID, row, std::to_string(i + 1));
  }
  lines.Renumber();
  return id;
}

std::optional<BillHeader> LoadBillLines(DataModule& data, platform::GridModel& lines, const std::string& inter_id,
                                        const std::string& price_format) {
  using namespace bill_col;
  using namespace bill_store;
  const int64_t id = IdNumber(inter_id);
  // Checked before the grid changes.
  FormatFloat(price_format, 0);
  roz::TABSQuery& query = data.Open(QueryRole::Q1, kLoad, {{"id", id}});
  CloseOnExit close(query);
  platform::GridModel::UpdateScope update(lines);
  if (lines.RowCount() > 1) lines.ClearRows(1, lines.RowCount() - 1);
  lines.SetRowCount(2);
  lines.SetColCount(kCount);
  std::optional<BillHeader> header;
  int row = 0;
  const auto text = [&](std::string_view name) { return FieldText(query, name); };
  for (query.MoveFirst(); !query.Eof(); query.MoveNext()) {
    ++row;
    if (!header) {
      header = BillHeader{text("FCustomer"), text("FPhone"), text("FFax"), text("FDescription"),
                          query.FieldByNameOrFail("FDate").AsDateTime()};
    }
    if (row >= lines.RowCount()) lines.SetRowCount(row + 1);
    lines.SetCell(0, row, std::to_string(row));
    lines.SetCell(kInterID, row, text("FInterID"));
    lines.SetCell(kEntryID, row, text("FEntryID"));
    lines.SetCell(kModel, row, text("FModel"));
    lines.SetCell(kGuige, row, text("FGuige"));
    SetFormatted(lines, kQty, row, query.FieldByNameOrFail("FQty"), price_format);
    lines.SetCell(kUnit, row, text("FUnit"));
    lines.SetCell(kPrice, row, text("FPrice"));
    SetFormatted(lines, kAmount, row, query.FieldByNameOrFail("FAmount"), price_format);
    lines.SetCell(kFuDong, row, text("FFuDong"));
    lines.SetCell(kPriceFD, row, text("FPrice_FD"));
    SetFormatted(lines, kAmountFD, row, query.FieldByNameOrFail("FAmount_FD"), price_format);
    lines.SetCell(kGRCB, row, text("FGRCB"));
    SetFormatted(lines, kLR, row, query.FieldByNameOrFail("FLR"), price_format);
    lines.SetCell(kEntryDescription, row, text("FEntryDescription"));
    SetFormatted(lines, kWeight, row, query.FieldByNameOrFail("FWEIGHT"), price_format);
    for (int col : {kQty, kPrice, kAmount, kFuDong, kPriceFD, kAmountFD, kGRCB, kLR, kWeight}) {
      lines.SetCellAlignment(col, row, platform::Alignment::Right);
    }
    lines.SetCellAlignment(kUnit, row, platform::Alignment::Center);
  }
  lines.SetColWidth(kInterID, 0);
  lines.SetColWidth(kEntryID, 0);
  return header;
}

}  // namespace app
