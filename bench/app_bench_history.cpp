// app_bench cases of a large history: ten years of a busy office (500
// models of 50 specifications, 40 materials, 98,550 quote lines in 10,950
// quotes of nine lines, three quotes a day), made by the bench in one
// transaction, and beside it a new database holding one such model and no
// quote. APP_BENCH_HISTORY_SCALE=<n> multiplies models and quotes by n.
// Each case is timed on both, as history/<case>/ten_years and
// history/<case>/new:
//
// - startup: the start routine (connect, the upgrade's tests without
//   changes, SysParas, the default standard) and the product tree;
// - search_month, search_year: the history search of one month and of one
//   year into the history grid;
// - customer_lists: both customer drop-downs of the quote form;
// - model_grid: a model's specification grid (50 specifications, 20
//   materials);
// - save_quote: saving a 20-line quote saved before.
//
// After the figures: "history <case> ten_years=<µs> new=<µs> ratio=...".
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/cost/spec_grid_load.h"
#include "app/data/data_module.h"
#include "app/main/main_window_logic.h"
#include "app/quote/bill_history.h"
#include "app/quote/bill_store.h"
#include "app/quote/customer_lists.h"
#include "app/schema/create_database.h"
#include "app/startup/init_system.h"
#include "app/startup/sys_paras.h"
#include "bench/app_bench_cases.h"
#include "bench/sqlite_bench_support.h"
#include "engine/datasets/database/database.h"
#include "platform/text/date_time.h"
#include "platform/ui/grid/grid_model.h"
#include "platform/ui/prompts/scripted_prompts.h"

namespace roz::bench {

namespace app_bench_history {

constexpr int32_t kModels = 500;
constexpr int32_t kSpecsPerModel = 50;
constexpr int32_t kMaterials = 40;
constexpr int32_t kModelMaterials = 20;
constexpr int32_t kQuotes = 10950;
constexpr int32_t kLinesPerQuote = 9;
constexpr int32_t kCustomers = 300;
constexpr int32_t kClasses = 10;
constexpr int32_t kFirstYear = 2016;
constexpr int32_t kSaveLines = 20;
constexpr int32_t kSaveId = 990000;

int32_t Scale() {
  const char* text = std::getenv("APP_BENCH_HISTORY_SCALE");
  const int32_t scale = text != nullptr ? std::atoi(text) : 1;
  return scale > 0 ? scale : 1;
}

// The model whose grid is opened: the first model of the first class.
constexpr int32_t kFirstModelID = 1000;

struct Database {
  std::string file;
  int32_t models = 0;
  int32_t quotes = 0;
};

struct State {
  Database ten_years;
  Database fresh;
  platform::GridModel save_grid{app::QuoteCol::Count, 2};
  platform::GridModel history{app::kQuoteHistoryColCount, 3};
  platform::ScriptedPrompts prompts;
};

State& The() {
  static State state;
  return state;
}

void FillCatalogue(app::DataModule& data, int32_t models) {
  using app::QueryRole;
  for (int32_t m = 1; m <= kMaterials; ++m) {
    data.Exec(QueryRole::Q1,
              "insert into lxmaterial(FItemID,FParentID,FName,FPrice,FHide,FIndex) values(:id,:p,:n,:price,0,:id)",
              {{"id", int64_t{m}}, {"p", int64_t{900}}, {"n", "材料" + std::to_string(m)}, {"price", 10.0L + m}});
  }
  for (int32_t c = 1; c <= kClasses; ++c) {
    data.Exec(QueryRole::Q1, "insert into lxproductclass(FClassID,FParentID,FName,FHide,FIndex) values(:id,0,:n,0,:id)",
              {{"id", int64_t{c}}, {"n", "类别" + std::to_string(c)}});
  }
  std::string columns = "FModelID,FClassID,FGuige,FStandardID,Fgudingchengben,Flirun,Fjiagongfei,FHide,FIndex";
  std::string values = ":id,:model,:g,1,:fixed,8,5.5,0,:index";
  for (int32_t m = 1; m <= kModelMaterials; ++m) {
    columns += ",FBOM" + std::to_string(m);
    values += ",:n" + std::to_string(m);
  }
  const std::string insert_spec = "insert into lxConsume(" + columns + ") values(" + values + ")";
  for (int32_t i = 0; i < models; ++i) {
    const int64_t model = kFirstModelID + i;
    data.Exec(QueryRole::Q1,
              "insert into lxproductclass(FClassID,FParentID,FName,FHide,FIndex) values(:id,:p,:n,0,:index)",
              {{"id", model}, {"p", int64_t{1 + i % kClasses}}, {"n", CableName(i)}, {"index", int64_t{i + 1}}});
    for (int32_t m = 1; m <= kModelMaterials; ++m) {
      const int64_t material = 1 + (i + m) % kMaterials;
      data.Exec(QueryRole::Q1,
                "insert into lxrelate(FClassID,FMaterialID,FFieldName,FWidth,FAlign,FHide,FIndex)"
                " values(:model,:id,:f,'60','1',0,:index)",
                {{"model", model}, {"id", material}, {"f", "FBOM" + std::to_string(m)}, {"index", int64_t{m}}});
    }
    for (int32_t s = 0; s < kSpecsPerModel; ++s) {
      app::SqlParams params = {{"id", int64_t{model * 100 + s}},
                               {"model", model},
                               {"g", std::to_string(1 + s % 5) + "×" + std::to_string(1 + s) + ".5"},
                               {"fixed", 100.0L + s},
                               {"index", int64_t{s + 1}}};
      for (int32_t m = 1; m <= kModelMaterials; ++m) {
        params.push_back({"n" + std::to_string(m), static_cast<long double>((s * 7 + m * 13) % 200) / 8});
      }
      data.Exec(QueryRole::Q1, insert_spec, params);
    }
  }
}

// Three quotes a day (times the scale) from 1 January of the first year.
void FillQuotes(app::DataModule& data, int32_t quotes, int32_t models) {
  const platform::TDateTime first = platform::EncodeDate(kFirstYear, 1, 1);
  const int32_t per_day = 3 * quotes / kQuotes;
  for (int32_t q = 0; q < quotes; ++q) {
    const platform::TDateTime date = first + q / per_day;
    for (int32_t e = 1; e <= kLinesPerQuote; ++e) {
      const int32_t i = q * kLinesPerQuote + e;
      const double qty = 100 + i % 900;
      const double price = 1.25 + (i % 400) / 8.0;
      data.Exec(app::QueryRole::Q1,
                "insert into lxquote(FInterID,FEntryID,FCustomer,FPhone,FFax,FDate,FModel,FGuige,FQty,FPrice,FUnit,"
                "FAmount,FFuDong,FPrice_FD,FAmount_FD,FGRCB,FLR,FWEIGHT,FEntryDescription,FDescription)"
                " values(:id,:entry,:customer,'010-12345678','010-87654321',:date,:model,:guige,:qty,:price,'米',"
                ":amount,5,:pricefd,:amountfd,:cost,:profit,:weight,:remark,'报价说明')",
                {{"id", int64_t{q + 1}},
                 {"entry", int64_t{e}},
                 {"customer", "客户" + std::to_string(q % kCustomers)},
                 {"date", app::SqlDate{date}},
                 {"model", CableName(i % models)},
                 {"guige", std::to_string(1 + i % 5) + "×" + std::to_string(2 + i % 7) + ".5"},
                 {"qty", static_cast<long double>(qty)},
                 {"price", static_cast<long double>(price)},
                 {"amount", static_cast<long double>(qty * price)},
                 {"pricefd", static_cast<long double>(price * 1.05)},
                 {"amountfd", static_cast<long double>(qty * price * 1.05)},
                 {"cost", static_cast<long double>(price * 0.8)},
                 {"profit", static_cast<long double>(qty * price * 0.25)},
                 {"weight", static_cast<long double>(qty * 0.85)},
                 {"remark", std::string(i % 4 == 0 ? "含税" : "")}});
    }
  }
}

void Make(app::DataModule& data, Database& database, const std::string& folder, int32_t models, int32_t quotes) {
  const std::filesystem::path path = BenchFolder() / folder;
  std::filesystem::create_directories(path);
  database.file = (path / "lxtav").string();
  database.models = models;
  database.quotes = quotes;
  app::CreateDatabaseFile(data, database.file);
  app::InitSystemOn(database.file);
  app::Transaction transaction(data);
  FillCatalogue(data, models);
  FillQuotes(data, quotes, models);
  transaction.Commit();
}

void Setup(app::DataModule& data) {
  const std::string bench_file = data.ABSDB().DatabaseFileName();
  State& state = The();
  const int32_t scale = Scale();
  Make(data, state.ten_years, "history_ten_years", kModels * scale, kQuotes * scale);
  Make(data, state.fresh, "history_new", 1, 0);
  // The quote saved each run: 20 filled lines.
  platform::GridModel& grid = state.save_grid;
  grid.SetRowCount(kSaveLines + 1);
  for (int row = 1; row <= kSaveLines; ++row) {
    FillQuoteLine(grid, row, {CableName(row), std::to_string(row) + "×2.5", "100", ""});
  }
  app::InitSystemOn(bench_file);
}

void StartRoutine(const Database& database) {
  app::InitSystemOn(database.file);
  app::MainWindowLogic window(The().prompts);
  window.LoadTree();
}

// The last year of the history, and its last month.
void Search(bool year) {
  const int32_t last_year = kFirstYear + 9;
  const platform::TDateTime from = platform::EncodeDate(last_year, year ? 1 : 12, 1);
  const platform::TDateTime to = platform::EncodeDate(last_year, 12, 31);
  app::SearchHistory(app::frmData(), The().history, app::HistorySearch{from, to, ""}, "0.00");
}

void CustomerLists() {
  const app::CustomerLists lists = app::LoadCustomerLists(app::frmData());
  if (lists.edCS.size() > static_cast<size_t>(kCustomers) + 1) Fail("history: too many customers");
}

void ModelGrid() {
  app::TBases model;
  model.ID = kFirstModelID;
  model.ParentID = 1;
  model.Name = CableName(0);
  platform::GridModel grid;
  app::LoadSpecGrid(grid, app::frmData(), model);
  if (grid.RowCount() != kSpecsPerModel + 1) Fail("history: the model's grid has other rows");
}

void SaveQuote() {
  const app::QuoteHeader header{"基准客户", "010-1", "010-2", "基准报价", platform::EncodeDate(2025, 6, 1)};
  app::SaveBillLines(app::frmData(), The().save_grid, std::to_string(kSaveId), header);
}

void NoSetup(app::DataModule&) {}

// One case on both databases, and their ratio after the figures.
struct Pair {
  Pair(const std::string& name, void (*work)())
      : ten_years("history/" + name + "/ten_years", NoSetup, [] { app::InitSystemOn(The().ten_years.file); }, work),
        fresh("history/" + name + "/new", NoSetup, [] { app::InitSystemOn(The().fresh.file); }, work),
        ratio("history " + name, "history/" + name + "/ten_years", "new", "history/" + name + "/new") {}
  AppBenchCase ten_years;
  AppBenchCase fresh;
  AppBenchRatio ratio;
};

// The databases are made by the first case's setup.
const AppBenchCase kStartTen("history/startup/ten_years", Setup, [] {}, [] { StartRoutine(The().ten_years); });
const AppBenchCase kStartNew("history/startup/new", NoSetup, [] {}, [] { StartRoutine(The().fresh); });
const AppBenchRatio kStartRatio("history startup", "history/startup/ten_years", "new", "history/startup/new");
const Pair kMonth("search_month", [] { Search(false); });
const Pair kYear("search_year", [] { Search(true); });
const Pair kCustomerLists("customer_lists", CustomerLists);
const Pair kModelGrid("model_grid", ModelGrid);
const Pair kSave("save_quote", SaveQuote);

}  // namespace app_bench_history

}  // namespace roz::bench
