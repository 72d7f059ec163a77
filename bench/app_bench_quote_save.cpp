// app_bench cases of the quote form's saving and history:
//
// - quote_save/200: SaveBill of a 200-line quote saved before (its old rows
//   deleted, 200 INSERTs with bound values, one transaction);
// - quote_history/month/ours: the history search's SELECT over 50,000
//   quote lines (24 months, 10 lines a quote) for one month of about 2,100
//   lines, opened and every field read as text; quote_history/month/sqlite
//   the same SELECT on SQLite over the same rows (dates as yyyy-mm-dd text,
//   an index on FDate, the statement prepared once and bound per run);
// - quote_history/grid: the whole search of that month into the history
//   grid (header, rows, footer, colours, fitted columns).
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>

#include "app/data/data_module.h"
#include "app/quote/bill_history.h"
#include "app/quote/bill_store.h"
#include "bench/app_bench_cases.h"
#include "bench/sqlite_bench_support.h"
#include "engine/datasets/query/query.h"
#include "platform/db/field.h"
#include "platform/text/date_time.h"
#include "platform/ui/grid/grid_model.h"

namespace roz::bench {

namespace app_bench_quote_save {

// Compares saving and searching quotes in the application's engine with SQLite on generated data.
// Setup runs for the first case only: it loads identical lines into both databases, prepares the
// SQLite statement and fills the grid to be saved. The other cases take what it left in the shared
// State, so it must have run before them. MakeLine is the single source of the rows, which lets
// CheckSameRows compare the two engines before the grid case. Failed expectations end in Fail.
constexpr int32_t kHistoryLines = 50000;
constexpr int32_t kLinesPerQuote = 10;
constexpr int32_t kMonths = 24;
constexpr int32_t kSaveLines = 200;
// Far above the history's ids, which run from 1 to 5000, so saving never replaces a history quote.
constexpr int32_t kSaveId = 900000;

// Both bounds are inclusive. The last six columns are not filled by Setup. kLiteSelect must keep
// the same columns, range and order, or the two timings stop being comparable.
constexpr const char* kSelect =
    " select FInterID,FEntryID,FDate,FCustomer,FModel,FGuige,FPhone,FFax,\r"
    " FQty,FPrice,FUnit,FAmount,FDescription,FEntryDescription, \r"
    " FFuDong,FPrice_FD,FAmount_FD,FGRCB,FLR,FWEIGHT \r"
    " from lxquote \r"
    " where FDate>=:from and FDate<=:to\r"
    " order by finterid asc,fentryid asc ";

constexpr const char* kLiteSelect =
    "select FInterID,FEntryID,FDate,FCustomer,FModel,FGuige,FPhone,FFax,"
    " FQty,FPrice,FUnit,FAmount,FDescription,FEntryDescription,"
    " FFuDong,FPrice_FD,FAmount_FD,FGRCB,FLR,FWEIGHT"
    " from lxquote where FDate>=?1 and FDate<=?2 order by finterid asc,fentryid asc";

// The month searched: the twelfth of the 24, from 2025-01.
const platform::TDateTime kFrom = platform::EncodeDate(2025, 12, 1);
// ReadLite repeats both dates as text literals, so the three places must change together.
const platform::TDateTime kTo = platform::EncodeDate(2025, 12, 31);

// One generated row in the forms its users need: date goes to the application's engine, date_text
// to SQLite.
struct Line {
  int64_t id, entry;
  platform::TDateTime date;
  std::string date_text, customer, model, guige, unit, remark;
  double qty, price, amount;
};

Line MakeLine(int32_t i) {
  const int32_t quote = i / kLinesPerQuote;
  const int32_t month = quote * kMonths / (kHistoryLines / kLinesPerQuote);
  const int year = 2025 + month / 12;
  const int mon = 1 + month % 12;
  const int day = 1 + quote % platform::DaysInMonth(year, mon);
  char text[40];
  // The zero padding matters: SQLite compares these dates as text, and only fixed-width parts sort
  // in calendar order.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, mon, day);
  Line line;
  line.id = quote + 1;
  line.entry = i % kLinesPerQuote + 1;
  line.date = platform::EncodeDate(year, mon, day);
  line.date_text = text;
  line.customer = "客户" + std::to_string(quote % 300);
  line.model = CableName(i % 500);
  line.guige = std::to_string(1 + i % 5) + "×" + std::to_string(2 + i % 7) + ".5";
  line.unit = "米";
  line.remark = i % 4 == 0 ? "含税" : "";
  line.qty = 100 + i % 900;
  // Steps of one eighth are exact in binary, so price and amount carry no rounding into either
  // database.
  line.price = 1.25 + (i % 400) / 8.0;
  line.amount = line.qty * line.price;
  return line;
}

// State shared by the cases. data is borrowed from the harness and, like select, stays null until
// Setup has run.
struct State {
  app::DataModule* data = nullptr;
  SqliteFile lite;
  sqlite3_stmt* select = nullptr;
  platform::GridModel save_grid{app::QuoteCol::Count, 2};
  platform::GridModel history{app::kQuoteHistoryColCount, 3};
};

State& The() {
  static State state;
  return state;
}

void Setup(app::DataModule& data) {
  State& state = The();
  state.data = &data;
  state.lite.Create((BenchFolder() / "quote.db").string());
  state.lite.Exec(
      "create table lxquote(FInterID integer, FEntryID integer, FCustomer text, FDate text, FModel text, FGuige text,"
      " FQty real, FPrice real, FUnit text, FAmount real, FEntryDescription text, FDescription text, FPhone text,"
      " FFax text, FFuDong real, FPrice_FD real, FAmount_FD real, FGRCB real, FLR real, FWEIGHT real)");
  state.lite.Exec("create index lxquote_id on lxquote(FInterID)");
  state.lite.Exec("create index lxquote_date on lxquote(FDate)");
  sqlite3_stmt* insert = state.lite.Prepare(
      "insert into lxquote(FInterID,FEntryID,FCustomer,FDate,FModel,FGuige,FQty,FPrice,FUnit,FAmount,"
      "FEntryDescription,FDescription,FPhone,FFax) values(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14)");
  // One transaction around the load; otherwise SQLite would commit each of the 50,000 inserts
  // separately.
  state.lite.Exec("begin");
  app::Transaction transaction(data);
  for (int32_t i = 0; i < kHistoryLines; ++i) {
    const Line line = MakeLine(i);
    data.Exec(app::QueryRole::Q1,
              "insert into lxquote(FInterID,FEntryID,FCustomer,FDate,FModel,FGuige,FQty,FPrice,FUnit,FAmount,"
              "FEntryDescription,FDescription,FPhone,FFax) values(:id,:entry,:customer,:date,:model,:guige,:qty,"
              ":price,:unit,:amount,:remark,:description,:phone,:fax)",
              {{"id", line.id},
               {"entry", line.entry},
               {"customer", line.customer},
               {"date", app::SqlDate{line.date}},
               {"model", line.model},
               {"guige", line.guige},
               {"qty", static_cast<long double>(line.qty)},
               {"price", static_cast<long double>(line.price)},
               {"unit", line.unit},
               {"amount", static_cast<long double>(line.amount)},
               {"remark", line.remark},
               {"description", std::string("报价说明")},
               {"phone", std::string("010-12345678")},
               {"fax", std::string("010-87654321")}});
    sqlite3_bind_int64(insert, 1, line.id);
    sqlite3_bind_int64(insert, 2, line.entry);
    // SQLITE_TRANSIENT makes SQLite copy the text, since line ends with this pass of the loop; the
    // literals further down live for the whole program and can be SQLITE_STATIC.
    sqlite3_bind_text(insert, 3, line.customer.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 4, line.date_text.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 5, line.model.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 6, line.guige.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(insert, 7, line.qty);
    sqlite3_bind_double(insert, 8, line.price);
    sqlite3_bind_text(insert, 9, line.unit.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(insert, 10, line.amount);
    // SQLite keeps bindings across a reset, so an empty remark needs an explicit null; skipping
    // the call would store the previous row's remark again.
    if (line.remark.empty()) {
      sqlite3_bind_null(insert, 11);
    } else {
      sqlite3_bind_text(insert, 11, line.remark.c_str(), -1, SQLITE_TRANSIENT);
    }
    sqlite3_bind_text(insert, 12, "报价说明", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 13, "010-12345678", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 14, "010-87654321", -1, SQLITE_STATIC);
    state.lite.Step(insert, SQLITE_DONE, "quote insert");
  }
  transaction.Commit();
  state.lite.Exec("commit");
  state.select = state.lite.Prepare(kLiteSelect);
  // The quote saved each run: 200 filled lines.
  platform::GridModel& grid = state.save_grid;
  // One row more than the lines, because row 0 is the header and the lines fill rows 1 to 200.
  grid.SetRowCount(kSaveLines + 1);
  for (int row = 1; row <= kSaveLines; ++row) {
    const Line line = MakeLine(row);
    // The cast to int gives a quantity such as "108"; std::to_string on the double would give
    // "108.000000".
    FillQuoteLine(grid, row, {line.model, line.guige, std::to_string(static_cast<int>(line.qty)), line.remark});
  }
}

// Saves under the same id in each run, so the table does not grow with the number of runs. The
// date in the header lies before the first history month, January 2025.
void Save() {
  State& state = The();
  const app::QuoteHeader header{"基准客户", "010-1", "010-2", "基准报价", platform::EncodeDate(2024, 6, 1)};
  if (app::SaveBillLines(*state.data, state.save_grid, std::to_string(kSaveId), header) != std::to_string(kSaveId)) {
    Fail("quote_save: another id");
  }
}

// Opens the statement anew on each call and turns each field into text. The byte total gives the
// conversions a used result and shows that something was read; the row count serves CheckSameRows.
int64_t ReadOurs() {
  roz::TABSQuery& query = The().data->Open(app::QueryRole::Q1, kSelect,
                                           {{"from", app::SqlDate{kFrom}}, {"to", app::SqlDate{kTo}}});
  int64_t rows = 0;
  size_t bytes = 0;
  for (query.MoveFirst(); !query.Eof(); query.MoveNext()) {
    ++rows;
    for (int32_t i = 0; i < query.FieldCount(); ++i) bytes += query.Fields(i).AsString().size();
  }
  query.Close();
  if (bytes == 0) Fail("quote_history: nothing read");
  return rows;
}

int64_t ReadLite() {
  State& state = The();
  sqlite3_stmt* select = state.select;
  sqlite3_bind_text(select, 1, "2025-12-01", -1, SQLITE_STATIC);
  sqlite3_bind_text(select, 2, "2025-12-31", -1, SQLITE_STATIC);
  int64_t rows = 0;
  size_t bytes = 0;
  while (sqlite3_step(select) == SQLITE_ROW) {
    ++rows;
    for (int i = 0; i < sqlite3_column_count(select); ++i) {
      const unsigned char* text = sqlite3_column_text(select, i);
      // Columns without a value come back as null pointers and add nothing. The length is asked
      // for after the text, so it is the length of that text form.
      if (text != nullptr) bytes += static_cast<size_t>(sqlite3_column_bytes(select, i));
    }
  }
  // Without the reset, the next call could not bind its parameters, as SQLite refuses to bind on a
  // statement that has been stepped.
  sqlite3_reset(select);
  if (bytes == 0) Fail("quote_history: SQLite read nothing");
  return rows;
}

void Grid() {
  const int rows = app::SearchHistory(*The().data, The().history, app::HistorySearch{kFrom, kTo, ""}, "0.00");
  // The month holds 2080 generated lines, so fewer than 1000 means the search or the load went
  // wrong.
  if (rows < 1000) Fail("quote_history: too few lines");
}

void NoSetup(app::DataModule&) {}

// Both engines must read the same lines of the month.
void CheckSameRows(app::DataModule&) {
  // Compares row counts only, not the contents of the fields.
  if (ReadOurs() != ReadLite()) Fail("quote_history: the engines read different rows");
}

const AppBenchCase kSave("quote_save/200", Setup, Save);
// The lambda drops the row count, which only CheckSameRows needs.
const AppBenchCase kOurs("quote_history/month/ours", NoSetup, [] { ReadOurs(); });
const AppBenchCase kLite("quote_history/month/sqlite", NoSetup, [] { ReadLite(); });
const AppBenchCase kGrid("quote_history/grid", CheckSameRows, Grid);
// Refers to the two cases by name, so these strings must match the ones given to kOurs and kLite.
const AppBenchRatio kRatio("quote_history read", "quote_history/month/ours", "sqlite", "quote_history/month/sqlite");

}  // namespace app_bench_quote_save

// Takes model, specification, quantity and remark from the line; the other cells are fixed texts.
// They agree with a quantity of 100: 12.5 * 100 = 1250.00, and 5 percent more gives 13.13 and
// 1312.50, whatever line.qty says.
void FillQuoteLine(platform::GridModel& grid, int row, const QuoteLineTexts& line) {
  grid.SetCell(app::QuoteCol::Model, row, line.model);
  grid.SetCell(app::QuoteCol::Guige, row, line.guige);
  grid.SetCell(app::QuoteCol::Qty, row, line.qty);
  grid.SetCell(app::QuoteCol::Unit, row, "米");
  grid.SetCell(app::QuoteCol::Price, row, "12.5");
  grid.SetCell(app::QuoteCol::Amount, row, "1250.00");
  grid.SetCell(app::QuoteCol::FuDong, row, "5");
  grid.SetCell(app::QuoteCol::PriceFD, row, "13.13");
  grid.SetCell(app::QuoteCol::AmountFD, row, "1312.50");
  grid.SetCell(app::QuoteCol::GRCB, row, "10");
  grid.SetCell(app::QuoteCol::LR, row, "312.50");
  grid.SetCell(app::QuoteCol::Remark, row, line.remark);
  grid.SetCell(app::QuoteCol::Weight, row, "85.5");
}

}  // namespace roz::bench
