// The program's core on a program database (base shape, initial rows,
// upgrade) in a temporary folder:
//
// - startup: the start routine on a current database (connect, an upgrade
//   that changes nothing, SysParas);
// - spec_grid: FillSpecGrid of a model with 20 materials and 50
//   specifications, its dataset opened afresh each run;
// - register_grid: a 10,000-row register grid through FillGridFromDataSet,
//   with the SELECT read (open and every field read as text) apart from the
//   grid fill (open and fill, less the read). The read runs the same SELECT
//   on SQLite over the same rows (columns read as text); the fill is set
//   against filling the same GridModel from the texts held in memory;
// - spec_cost: the popup's batch cost over a model of 500 specifications x
//   20 materials (its grid loaded once), and the batch's statements alone
//   (prices and composition read once, then each specification's norms,
//   every field read as text) against the same statements on SQLite over
//   the same rows, prepared once and bound per run;
// - main_grid: choosing that model in the main window (tvproductChange:
//   the grid loaded, widths and bold texts set, the composition counted,
//   the editing mode set), 500 specifications x 20 materials;
// - copy_down: the popup's copy-down of row 1's fixed cost over a model's
//   grid of 500 specifications (one UPDATE text with parameters per row,
//   one transaction, the cells written after the commit).
//
// Every statement the engine runs goes through a processor factory that
// notes its text; after Google Benchmark's output each case prints the
// statements of one run, then the figures:
//   statements <case> <n>            and one line "  <count> <text>" per text
//   register_grid read ours=<µs> sqlite=<µs> ratio=<ours/sqlite>
//   register_grid fill ours=<µs> memory=<µs> ratio=<ours/memory>
//   spec_cost sql ours=<µs> sqlite=<µs> ratio=<ours/sqlite>
//
// Further cases live in app_bench_*.cpp (app_bench_cases.h).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/cost/cost_panels.h"
#include "app/cost/spec_grid_load.h"
#include "app/data/data_module.h"
#include "app/helpers/grid_fill.h"
#include "app/helpers/setting_lists.h"
#include "app/main/main_window_logic.h"
#include "app/main/bulk_updates.h"
#include "app/schema/create_database.h"
#include "app/startup/init_system.h"
#include "app/startup/sys_paras.h"
#include "bench/app_bench_cases.h"
#include "bench/sqlite_bench_support.h"
#include "bench/statement_notes.h"
#include "engine/datasets/query/query.h"
#include "engine/datasets/runtime/engine_runtime.h"
#include "engine/sql/sql_startup.h"
#include "platform/db/field.h"
#include "platform/text/code_page.h"
#include "platform/ui/grid/grid_model.h"
#include "platform/ui/prompts/scripted_prompts.h"

namespace roz::bench {

namespace {

// One case added from another source file. setup runs once, after the base rows are in the
// database; work is the timed piece; prepare runs untimed before it, and makes the bench reconnect
// to its own database afterwards.
struct CaseEntry {
  std::string name;
  std::function<void(app::DataModule&)> setup;
  std::function<void()> work;
  std::function<void()> prepare;  // may be empty
};

// A function-local static is built on first use, so an AppBenchCase constructed during static
// initialisation elsewhere finds the list ready, whatever the order of the source files.
std::vector<CaseEntry>& OtherCases() {
  static std::vector<CaseEntry> cases;
  return cases;
}

}  // namespace

AppBenchCase::AppBenchCase(std::string name, std::function<void(app::DataModule&)> setup, std::function<void()> work) {
  OtherCases().push_back({std::move(name), std::move(setup), std::move(work), {}});
}

// The parameters put prepare before work, while CaseEntry holds them the other way round. Both
// have the same type, so a swap would compile and time the wrong function.
AppBenchCase::AppBenchCase(std::string name, std::function<void(app::DataModule&)> setup,
                           std::function<void()> prepare, std::function<void()> work) {
  OtherCases().push_back({std::move(name), std::move(setup), std::move(work), std::move(prepare)});
}

namespace {

// ours and other are case names, looked up among the measured figures when the report is printed;
// label and other_label are only printed.
struct RatioEntry {
  std::string label, ours, other_label, other;
};

std::vector<RatioEntry>& OtherRatios() {
  static std::vector<RatioEntry> ratios;
  return ratios;
}

}  // namespace

// The case names are not checked here. A name that matches no measured case makes the report leave
// the whole line out.
AppBenchRatio::AppBenchRatio(std::string label, std::string ours_case, std::string other_label,
                             std::string other_case) {
  OtherRatios().push_back({std::move(label), std::move(ours_case), std::move(other_label), std::move(other_case)});
}

namespace {

constexpr int32_t kRegisterRows = 10000;
constexpr int32_t kRegisterClass = 1;
constexpr int32_t kSpecModel = 10;
constexpr int32_t kSpecMaterials = 20;
constexpr int32_t kSpecRows = 50;
constexpr int32_t kCostModel = 20;
constexpr int32_t kCostRows = 500;
// Specification ids must not meet across models: the grid model takes 1 to 50, the cost model
// 10000 to 10499 and the copy-down model 20001 to 20500.
constexpr int32_t kCostFirstId = 10000;
// The cost routine's statements, as the batch runs them.
constexpr const char* kCostPrices = "select FItemID,FPrice,FName from lxmaterial";
// :model is the only parameter, which lets the SQLite side bind it by position 1.
constexpr const char* kCostComposition =
    "select FMaterialID,FFieldName from lxrelate where FHide=0 and FClassID=:model order by FIndex";
constexpr const char* kCostRow = "select * from lxConsume where FModelID=:id";
constexpr int32_t kBulkModel = 11;
constexpr int32_t kBulkRows = 500;
// Starts with a space because it is appended straight after the table name. Both engines run the
// resulting text, so a change here changes both sides of the comparison.
constexpr const char* kRegisterCondition = " where FParentID<>0 and fhide=0 and FParentID=:p order by findex asc";

// ---- the database ----

struct RegisterRow {
  int32_t id;
  std::string name, all_name, unit, density, english, memo;
  double price;
};

// Builds the same rows on each run, so figures can be compared between runs. The rows feed both
// our table and the SQLite one.
std::vector<RegisterRow> MakeRegisterRows() {
  std::vector<RegisterRow> rows;
  for (int32_t i = 0; i < kRegisterRows; ++i) {
    const int32_t id = 1000 + i;
    // Row i=0 becomes id 1000, unit 公斤, an empty memo and price 0.01; i=4 becomes id 1004, unit 米,
    // a filled memo and price 0.05. Prices climb to 100.00 at i=9999.
    RegisterRow row{id,
                    "材料" + std::to_string(id),
                    CableName(id),
                    i % 3 == 0 ? "公斤" : "米",
                    "8.9",
                    "Copper " + std::to_string(id),
                    i % 5 == 0 ? "" : "进口；含税价",
                    static_cast<double>(i % 10000) / 100.0 + 0.01};
    // The length is taken after conversion to the engine's encoding, not in UTF-8, where each of
    // these Chinese characters takes three bytes and a name that fits could look too long.
    if (platform::Utf8ToEngine(row.all_name).size() > 100) Fail("name longer than its column: " + row.all_name);
    rows.push_back(std::move(row));
  }
  return rows;
}

void Fill(app::DataModule& data, const std::vector<RegisterRow>& rows) {
  using app::QueryRole;
  // One transaction covers all 11,113 inserts below and is committed once, at the end; a commit
  // per row would make the set-up far slower.
  app::Transaction transaction(data);
  // The class row that the register rows hang under. Its own parent is 0, so the register SELECT
  // does not return it.
  data.Exec(QueryRole::Q1, "insert into lxmaterial(FItemID,FParentID,FName,FHide,FIndex) values(:id,0,:n,0,:id)",
            {{"id", int64_t{kRegisterClass}}, {"n", std::string("导体")}});
  for (const RegisterRow& row : rows) {
    data.Exec(QueryRole::Q1,
              "insert into lxmaterial(FItemID,FParentID,FName,FAllName,FEngName,FMidu,FUnit,FPrice,FMemo,FHide,FIndex)"
              " values(:id,:p,:n,:a,:e,:d,:u,:price,:m,0,:id)",
              {{"id", int64_t{row.id}},
               {"p", int64_t{kRegisterClass}},
               {"n", row.name},
               {"a", row.all_name},
               {"e", row.english},
               {"d", row.density},
               {"u", row.unit},
               {"price", static_cast<long double>(row.price)},
               {"m", row.memo}});
  }
  // The model's materials (class 900) and its specifications.
  for (int32_t m = 1; m <= kSpecMaterials; ++m) {
    // Parent 900 keeps these 20 materials out of the register SELECT, which would otherwise return
    // 10,020 rows and fail the row checks. Prices run from 11 to 30.
    data.Exec(QueryRole::Q1,
              "insert into lxmaterial(FItemID,FParentID,FName,FPrice,FHide,FIndex) values(:id,900,:n,:price,0,:id)",
              {{"id", int64_t{m}}, {"n", "材料" + std::to_string(m)}, {"price", 10.0L + m}});
    // Ties material m to the column FBOMm of lxConsume, where each specification keeps its norm
    // for that material.
    data.Exec(QueryRole::Q1,
              "insert into lxrelate(FClassID,FMaterialID,FFieldName,FWidth,FAlign,FHide,FIndex)"
              " values(:model,:id,:f,'60','1',0,:id)",
              {{"model", int64_t{kSpecModel}}, {"id", int64_t{m}}, {"f", "FBOM" + std::to_string(m)}});
  }
  // In lxConsume, FModelID holds the specification's own id and FClassID the model it belongs to.
  // Mixing them up would break the lookups by FModelID in the cost statements.
  std::string columns = "FModelID,FClassID,FGuige,FStandardID,Fgudingchengben,Flirun,Fjiagongfei,FHide,FIndex,FLOAD";
  std::string values = ":id,:model,:g,1,120,8,5.5,0,:id,30";
  for (int32_t m = 1; m <= kSpecMaterials; ++m) {
    columns += ",FBOM" + std::to_string(m);
    // Norms are written as literals, the same for all 50 specifications: material 3 gets 0.75, and
    // every fourth material gets 0.
    values += "," + std::to_string(m % 4 == 0 ? 0.0 : 0.25 * m);
  }
  for (int32_t s = 1; s <= kSpecRows; ++s) {
    data.Exec(QueryRole::Q1, "insert into lxConsume(" + columns + ") values(" + values + ")",
              {{"id", int64_t{s}}, {"model", int64_t{kSpecModel}}, {"g", std::to_string(s) + "×2.5"}});
  }
  // The cost model: the same 20 materials, 500 specifications whose norms,
  // fixed cost and percentages differ row by row.
  data.Exec(QueryRole::Q1, "insert into lxproductclass(FClassID,FParentID,FName,FHide,FIndex) values(:id,0,:n,0,1)",
            {{"id", int64_t{1}}, {"n", std::string("电力电缆")}});
  // The parent must not be 0: Setup picks the tree node with this id only when its record has a
  // non-zero parent.
  data.Exec(QueryRole::Q1, "insert into lxproductclass(FClassID,FParentID,FName,FHide,FIndex) values(:id,1,:n,0,1)",
            {{"id", int64_t{kCostModel}}, {"n", std::string("YJV")}});
  for (int32_t m = 1; m <= kSpecMaterials; ++m) {
    data.Exec(QueryRole::Q1,
              "insert into lxrelate(FClassID,FMaterialID,FFieldName,FWidth,FAlign,FHide,FIndex)"
              " values(:model,:id,:f,'60','1',0,:id)",
              {{"model", int64_t{kCostModel}}, {"id", int64_t{m}}, {"f", "FBOM" + std::to_string(m)}});
  }
  std::string cost_columns = "FModelID,FClassID,FGuige,FStandardID,Fgudingchengben,Flirun,Fjiagongfei,FHide,FIndex";
  std::string cost_values = ":id,:model,:g,1,:fixed,:profit,:fee,0,:index";
  // Here the norms become parameters :n1 to :n20, because they differ per row; one statement text
  // then serves all 500 inserts.
  for (int32_t m = 1; m <= kSpecMaterials; ++m) {
    cost_columns += ",FBOM" + std::to_string(m);
    cost_values += ",:n" + std::to_string(m);
  }
  // For s=8 the row gets id 10008, the name 9×2.5, fixed cost 108, profit 13, fee 4 and index 9.
  // The index follows s, so ordering by FIndex gives back the order of insertion.
  for (int32_t s = 0; s < kCostRows; ++s) {
    app::SqlParams params = {{"id", int64_t{kCostFirstId + s}},
                             {"model", int64_t{kCostModel}},
                             {"g", std::to_string(s + 1) + "×" + std::to_string(1 + s % 7) + ".5"},
                             {"fixed", 100.0L + s % 50},
                             {"profit", 5.0L + s % 20},
                             {"fee", 0.5L * (s % 9)},
                             {"index", int64_t{s + 1}}};
    for (int32_t m = 1; m <= kSpecMaterials; ++m) {
      // For s=10 and m=5 this is (70 + 65) % 200 = 135, divided by 8 = 16.875. Norms range from 0
      // to 24.875, and eighths are exact in binary, so storing them loses nothing.
      params.push_back({"n" + std::to_string(m), static_cast<long double>((s * 7 + m * 13) % 200) / 8});
    }
    data.Exec(QueryRole::Q1, "insert into lxConsume(" + cost_columns + ") values(" + cost_values + ")", params);
  }
  // The copy-down's model: its own specifications, no materials.
  for (int32_t s = 1; s <= kBulkRows; ++s) {
    // Row s starts with fixed cost s, so rows 2 to 500 differ from row 1 until the first
    // copy-down.
    data.Exec(QueryRole::Q1,
              "insert into lxConsume(FModelID,FClassID,FGuige,FStandardID,Fgudingchengben,FHide,FIndex)"
              " values(:id,:model,:g,1,:fixed,0,:index)",
              {{"id", int64_t{20000 + s}},
               {"model", int64_t{kBulkModel}},
               {"g", std::to_string(s) + "×4"},
               {"fixed", static_cast<long double>(s)},
               {"index", int64_t{s}}});
  }
  transaction.Commit();
}

// The register's SELECT on SQLite, over the same rows.
class Lite {
 public:
  // Loads the rows handed in rather than reading them back from our database, then prepares the
  // SELECT once so that Read() pays only for binding, stepping and fetching.
  Lite(const std::string& file, const std::vector<RegisterRow>& rows, const std::string& select) {
    file_.Create(file);
    file_.Exec(
        "CREATE TABLE lxmaterial(FItemID INTEGER, FParentID INTEGER, FName VARCHAR(100), FAllName VARCHAR(100),"
        " FEngName VARCHAR(100), FMidu VARCHAR(20), FUnit VARCHAR(20), FPrice REAL, FMemo VARCHAR(255),"
        " FHide INTEGER, FIndex INTEGER)");
    file_.Exec("CREATE INDEX lxmaterial_FItemID ON lxmaterial(FItemID)");
    file_.Exec("CREATE INDEX lxmaterial_FParentID ON lxmaterial(FParentID)");
    sqlite3_stmt* insert = file_.Prepare("INSERT INTO lxmaterial VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?)");
    file_.Exec("BEGIN");
    auto text = [&](int index, const std::string& value) {
      if (value.empty()) {
        sqlite3_bind_null(insert, index);
      } else {
        // SQLITE_STATIC makes SQLite keep the pointer without copying. That holds because the
        // strings live in `rows`, which outlasts the step, and the next row binds each parameter
        // again.
        sqlite3_bind_text(insert, index, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
      }
    };
    for (const RegisterRow& row : rows) {
      sqlite3_bind_int(insert, 1, row.id);
      sqlite3_bind_int(insert, 2, kRegisterClass);
      text(3, row.name);
      text(4, row.all_name);
      text(5, row.english);
      text(6, row.density);
      text(7, row.unit);
      sqlite3_bind_double(insert, 8, row.price);
      text(9, row.memo);
      sqlite3_bind_int(insert, 10, row.id);
      file_.Step(insert, SQLITE_DONE, "sqlite insert");
    }
    file_.Exec("COMMIT");
    select_ = file_.Prepare(select);
  }

  // Every column of every row as text.
  int64_t Read() {
    // The position is looked up by name since the SELECT is built elsewhere. Binding is allowed
    // only on a reset statement, which the end of the previous Read() ensures.
    sqlite3_bind_int(select_, sqlite3_bind_parameter_index(select_, ":p"), kRegisterClass);
    int64_t rows = 0;
    const int count = sqlite3_column_count(select_);
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(select_)) == SQLITE_ROW) {
      for (int i = 0; i < count; ++i) {
        const unsigned char* value = sqlite3_column_text(select_, i);
        // The text must be fetched before its length: sqlite3_column_text converts the value, and
        // sqlite3_column_bytes then gives the size of that text. A NULL column adds 0.
        bytes_ += value == nullptr ? 0 : sqlite3_column_bytes(select_, i);
      }
      ++rows;
    }
    // The loop also ends on an error, so anything but SQLITE_DONE is reported instead of passing
    // as a short result.
    if (step != SQLITE_DONE) Fail(std::string("sqlite step: ") + sqlite3_errmsg(file_.Handle()));
    sqlite3_reset(select_);
    return rows;
  }

 private:
  SqliteFile file_;
  sqlite3_stmt* select_ = nullptr;
  int64_t bytes_ = 0;
};

// The cost routine's statements on SQLite: lxmaterial, lxrelate and
// lxConsume copied row by row from ours, with the indexes ours has.
class CostLite {
 public:
  // The tables have to exist before the statements are prepared, since SQLite resolves table names
  // at that point. The indexes are built after the copy, once over the full tables, rather than
  // updated per row.
  CostLite(const std::string& file, app::DataModule& data) {
    file_.Create(file);
    file_.Exec("BEGIN");
    for (const char* table : {"lxmaterial", "lxrelate", "lxConsume"}) Copy(data, table);
    file_.Exec("COMMIT");
    file_.Exec("CREATE INDEX lxmaterial_FItemID ON lxmaterial(FItemID)");
    file_.Exec("CREATE INDEX lxrelate_FClassID ON lxrelate(FClassID)");
    file_.Exec("CREATE INDEX lxConsume_FModelID ON lxConsume(FModelID)");
    file_.Exec("CREATE INDEX lxConsume_FClassID ON lxConsume(FClassID)");
    prices_ = file_.Prepare(kCostPrices);
    composition_ = file_.Prepare(std::string(kCostComposition));
    row_ = file_.Prepare(kCostRow);
  }

  // The statements of one batch; every column read as text. Returns the
  // rows read.
  int64_t Run(const std::vector<int32_t>& ids) {
    // Mirrors CostSqlOurs(): prices, then composition, then one lookup per id. Over the rows
    // Fill() writes, the last two steps add 20 and 500 rows to the price rows.
    int64_t rows = Read(prices_);
    sqlite3_bind_int(composition_, 1, kCostModel);
    rows += Read(composition_);
    for (const int32_t id : ids) {
      sqlite3_bind_int(row_, 1, id);
      rows += Read(row_);
    }
    return rows;
  }

 private:
  // Takes the table's shape from the open query, so the copy follows the schema without a column
  // list to maintain here.
  void Copy(app::DataModule& data, const char* table) {
    roz::TABSQuery& query = data.Open(app::QueryRole::Q1, std::string("select * from ") + table);
    std::string create = std::string("CREATE TABLE ") + table + "(";
    std::string insert = std::string("INSERT INTO ") + table + " VALUES(";
    for (int32_t i = 0; i < query.FieldCount(); ++i) {
      const platform::Field& field = query.Fields(i);
      // Whatever is neither float nor string becomes INTEGER, and the binding below uses the same
      // three-way split. The two must change together.
      const char* type = field.DataType() == platform::ftFloat ? "REAL"
                         : field.DataType() == platform::ftString ? "VARCHAR"
                                                                   : "INTEGER";
      // Columns and placeholders are added in field order, so three fields give "?, ?, ?" and
      // field i belongs to placeholder i + 1.
      create += std::string(i == 0 ? "" : ", ") + field.FieldName() + " " + type;
      insert += i == 0 ? "?" : ", ?";
    }
    file_.Exec(create + ")");
    sqlite3_stmt* statement = file_.Prepare(insert + ")");
    for (query.MoveFirst(); !query.Eof(); query.MoveNext()) {
      for (int32_t i = 0; i < query.FieldCount(); ++i) {
        const platform::Field& field = query.Fields(i);
        if (field.IsNull()) {
          // SQLite counts parameters from 1 while the fields count from 0, hence i + 1 here and in
          // the branches below.
          sqlite3_bind_null(statement, i + 1);
        } else if (field.DataType() == platform::ftFloat) {
          sqlite3_bind_double(statement, i + 1, field.AsFloat());
        } else if (field.DataType() == platform::ftString) {
          const std::string text = app::FieldText(query, field.FieldName());
          // SQLITE_TRANSIENT makes SQLite take its own copy, because `text` is destroyed at the
          // end of this branch, before the row is stepped.
          sqlite3_bind_text(statement, i + 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        } else {
          sqlite3_bind_int64(statement, i + 1, field.AsLargeInt());
        }
      }
      file_.Step(statement, SQLITE_DONE, "sqlite copy");
    }
    query.Close();
  }

  // Parameters must be bound before the call. The reset at the end leaves them bound and makes the
  // statement ready for the next binding or run.
  int64_t Read(sqlite3_stmt* statement) {
    int64_t rows = 0;
    const int count = sqlite3_column_count(statement);
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
      for (int i = 0; i < count; ++i) {
        const unsigned char* value = sqlite3_column_text(statement, i);
        bytes_ += value == nullptr ? 0 : sqlite3_column_bytes(statement, i);
      }
      ++rows;
    }
    if (step != SQLITE_DONE) Fail(std::string("sqlite step: ") + sqlite3_errmsg(file_.Handle()));
    sqlite3_reset(statement);
    return rows;
  }

  SqliteFile file_;
  sqlite3_stmt* prices_ = nullptr;
  sqlite3_stmt* composition_ = nullptr;
  sqlite3_stmt* row_ = nullptr;
  int64_t bytes_ = 0;
};

// ---- the cases ----

struct Setup {
  // The steps build on each other: create the file, bring it to the program's state, fill it, and
  // only then copy and read it. Everything the timed pieces share is loaded here, so it stays out
  // of their figures.
  Setup()
      : file((BenchFolder() / "lxtav").string()),
        rows(MakeRegisterRows()) {
    app::CreateDatabaseFile(data, file);
    app::InitSystemOn(file);
    Fill(data, rows);
    // Runs before the SQLite cost copy is made, so any rows these cases add to the copied tables
    // are on both sides.
    for (const CaseEntry& entry : OtherCases()) entry.setup(data);
    select = "select " + app::GetGridSelectList("lxmaterial", "lxmaterial") + " from lxmaterial" + kRegisterCondition;
    lite = std::make_unique<Lite>((BenchFolder() / "lite.db").string(), rows, select);
    // The texts the register grid shows, for the fill from memory.
    roz::TABSQuery& query = Open();
    // Keeps the texts just as ReadOurs() reads them, for the 10,000 rows and in the column order
    // of the SELECT.
    for (query.MoveFirst(); !query.Eof(); query.MoveNext()) {
      std::vector<std::string>& texts = cells.emplace_back();
      for (int32_t i = 0; i < query.FieldCount(); ++i) texts.push_back(query.Fields(i).AsString());
    }
    query.Close();
    // A differing row count would make the read ratio meaningless, so it is checked before
    // anything is timed.
    if (lite->Read() != static_cast<int64_t>(cells.size())) Fail("SQLite and ours read different row counts");
    // The cost model's grid, as choosing it in the tree loads it.
    cost_model.ID = kCostModel;
    cost_model.ParentID = 1;
    cost_model.Name = "YJV";
    app::LoadSpecGrid(cost_grid, data, cost_model);
    // Row 0 is the header, so 500 specifications make 501 rows.
    if (cost_grid.RowCount() != kCostRows + 1) Fail("cost grid: wrong rows");
    // Column 1 holds the specification's id. std::stoi throws on a text that does not start with a
    // number, and main then ends the bench with status 1.
    for (int row = 1; row < cost_grid.RowCount(); ++row) cost_ids.push_back(std::stoi(cost_grid.Cell(1, row)));
    cost_lite = std::make_unique<CostLite>((BenchFolder() / "cost.db").string(), data);
    // The main window with the cost model chosen in its tree.
    window = std::make_unique<app::MainWindowLogic>(prompts);
    window->LoadTree();
    // The tree must be loaded first. A node may carry no record, hence the null test; the
    // selection made here stays in place for all runs of ModelGrid().
    window->tvproduct.Select(window->tvproduct.Find([](const platform::TreeNode& node) {
      const app::TBases* record = node.DataAs<app::TBases>();
      return record != nullptr && record->ID == kCostModel && record->ParentID != 0;
    }));
    // Captions, widths and alignments are read once, so the fill from memory runs no statement.
    // FillFromMemory() uses them by the same index as the cells, so the lists must be as long as
    // the SELECT has columns.
    captions = app::GetSettingValues("lxmaterial", "picxGridsetting", "fshowname");
    for (const std::string& width : app::GetSettingValues("lxmaterial", "picxGridsetting", "fwidth")) {
      widths.push_back(std::stoi(width));
    }
    for (const std::string& align : app::GetSettingValues("lxmaterial", "picxGridsetting", "falign")) {
      aligns.push_back(align == "1" ? platform::Alignment::Right
                                    : align == "0" ? platform::Alignment::Center : platform::Alignment::Left);
    }
  }

  // The query belongs to the data module's Q1 role, which other pieces open too; each caller
  // closes it before Q1 is opened again.
  roz::TABSQuery& Open() {
    return data.Open(app::QueryRole::Q1, select, {{"p", int64_t{kRegisterClass}}});
  }

  // Declared first, so it is destroyed last, after the grids, the SQLite copies and the window.
  app::DataModule data;
  std::string file;
  std::vector<RegisterRow> rows;
  std::string select;
  std::unique_ptr<Lite> lite;
  std::vector<std::vector<std::string>> cells;
  std::vector<std::string> captions;
  std::vector<int> widths;
  std::vector<platform::Alignment> aligns;
  app::TBases cost_model;
  platform::GridModel cost_grid;
  std::vector<int32_t> cost_ids;
  std::unique_ptr<CostLite> cost_lite;
  // Must stay above `window`, which is constructed with it: members are destroyed in reverse
  // order, so the window goes first.
  platform::ScriptedPrompts prompts;
  std::unique_ptr<app::MainWindowLogic> window;
};

// The benchmark functions take no arguments and reach the shared data through this pointer. It is
// valid only while main's Setup object lives.
Setup* g_setup = nullptr;

// Microseconds per run of each timed piece.
std::map<std::string, double>& Figures() {
  static std::map<std::string, double> figures;
  return figures;
}

// The library may call a case several times with growing iteration counts; each call overwrites
// the figure, so the last one stays. 5,000 µs over 100 iterations are stored as 50.
void Timed(benchmark::State& state, const std::string& name, const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) work();
  const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
  Figures()[name] = elapsed.count() / static_cast<double>(state.iterations());
}

// Also serves Prepared() as the way back to the bench's own database.
void Startup() { app::InitSystemOn(g_setup->file); }

// A case that connects to a database of its own runs between its prepare
// and the bench's database connected again.
void Prepared(const CaseEntry& entry, const std::function<void()>& run) {
  // Without a prepare function the connection is taken as unchanged, so there is nothing to
  // restore.
  if (!entry.prepare) {
    run();
    return;
  }
  entry.prepare();
  run();
  Startup();
}

void SpecGrid() {
  platform::GridModel grid;
  roz::TABSQuery& query = g_setup->data.Open(
      app::QueryRole::Q1,
      "select " + app::GetModelFieldList(kSpecModel, "lxrelate", "ffieldname") +
          " from lxConsume where FClassID=:m order by FIndex",
      {{"m", int64_t{kSpecModel}}});
  app::FillSpecGrid(grid, query, kSpecModel);
  query.Close();
  // Expects 51 rows (header and 50 specifications) and 31 columns (11 plus one for each of the 20
  // materials). A grid of another size would give a figure for different work.
  if (grid.RowCount() != kSpecRows + 1 || grid.ColCount() != 11 + kSpecMaterials) Fail("spec grid: wrong size");
}

void ReadOurs() {
  roz::TABSQuery& query = g_setup->Open();
  size_t bytes = 0;
  const int32_t count = query.FieldCount();
  int64_t rows = 0;
  for (query.MoveFirst(); !query.Eof(); query.MoveNext(), ++rows) {
    for (int32_t i = 0; i < count; ++i) bytes += query.Fields(i).AsString().size();
  }
  query.Close();
  // Checking the byte count also uses the result of the reads, so the compiler has no ground to
  // drop them.
  if (rows != kRegisterRows || bytes == 0) Fail("register read: wrong rows");
}

// Includes the opening of the query and the reading of its fields; the report subtracts the
// ReadOurs() figure to get the fill alone.
void FillOurs() {
  platform::GridModel grid;
  roz::TABSQuery& query = g_setup->Open();
  app::FillGridFromDataSet(grid, query, "lxmaterial");
  query.Close();
  if (grid.RowCount() != kRegisterRows + 1) Fail("register grid: wrong rows");
}

// The grid operations FillGridFromDataSet makes, from texts in memory.
void FillFromMemory() {
  const Setup& s = *g_setup;
  platform::GridModel grid;
  // Declared after the grid, so the update scope closes before the grid is destroyed, and that
  // closing is part of the timed work.
  platform::GridModel::UpdateScope update(grid);
  grid.Clear();
  // One extra column for the row numbers and one extra row for the captions, which is why the
  // loops below write to i + 1 and r + 1.
  grid.SetColCount(static_cast<int>(s.captions.size()) + 1);
  grid.SetRowCount(static_cast<int>(s.cells.size()) + 1);
  for (size_t i = 0; i < s.captions.size(); ++i) {
    const int col = static_cast<int>(i) + 1;
    grid.SetColWidth(col, s.widths[i]);
    grid.SetCell(col, 0, s.captions[i]);
    grid.SetCellAlignment(col, 0, platform::Alignment::Center);
  }
  for (size_t r = 0; r < s.cells.size(); ++r) {
    const int row = static_cast<int>(r) + 1;
    grid.SetCell(0, row, std::to_string(row));
    for (size_t i = 0; i < s.cells[r].size(); ++i) {
      grid.SetCell(static_cast<int>(i) + 1, row, s.cells[r][i]);
      grid.SetCellAlignment(static_cast<int>(i) + 1, row, s.aligns[i]);
    }
  }
}

// The popup's batch: every row's cost into the grid.
void CostBatch() {
  platform::ScriptedPrompts prompts;
  app::SpecCostPanels panels(g_setup->cost_grid, prompts);
  // A recorded message counts as a failure even when Recalc() returns true. The prompts are new in
  // each run, so an old message cannot fail a later one.
  if (!panels.Recalc(g_setup->cost_model) || !prompts.Records().empty()) Fail("cost batch failed");
}

// The batch's statements alone, each row read as text.
int64_t CostSqlOurs() {
  app::DataModule& data = g_setup->data;
  int64_t rows = 0;
  // Adds to the shared row count and closes the query, which frees Q1 for the next statement. The
  // callers ignore the returned byte count.
  const auto read = [&rows](roz::TABSQuery& query) {
    size_t bytes = 0;
    const int32_t count = query.FieldCount();
    for (query.MoveFirst(); !query.Eof(); query.MoveNext(), ++rows) {
      for (int32_t i = 0; i < count; ++i) bytes += app::FieldText(query, query.Fields(i).FieldName()).size();
    }
    query.Close();
    return bytes;
  };
  read(data.Open(app::QueryRole::Q1, kCostPrices));
  read(data.Open(app::QueryRole::Q1, kCostComposition, {{"model", int64_t{kCostModel}}}));
  // One statement per specification, so with the two above a batch makes 502 openings for 500 ids.
  for (const int32_t id : g_setup->cost_ids) read(data.Open(app::QueryRole::Q1, kCostRow, {{"id", int64_t{id}}}));
  return rows;
}

// Choosing the model again: its grid as the tree's change loads it.
void ModelGrid() {
  app::MainWindowLogic& window = *g_setup->window;
  // Calls the change handler directly: the model is already selected, and selecting it again need
  // not count as a change.
  window.tvproductChange();
  // The prompts belong to Setup and keep their records, so a box shown in any earlier run fails
  // this check as well.
  if (window.advgrid.RowCount() != kCostRows + 1 || window.advgrid.ColCount() != 11 + kSpecMaterials ||
      !g_setup->prompts.Records().empty()) {
    Fail("main grid: wrong size or a box shown");
  }
}

// A check, not a timed piece: both engines must read the same number of rows over the same ids for
// their ratio to mean anything.
void CostSqlLite() {
  if (g_setup->cost_lite->Run(g_setup->cost_ids) != CostSqlOurs()) Fail("cost statements: row counts differ");
}

// The bulk model's grid, loaded once; each run copies row 1 down again.
platform::GridModel& BulkGrid() {
  // Static, so the grid is kept between runs. The row count tells whether it is loaded: the first
  // call finds no 501 rows and loads it, later calls return it at once.
  static platform::GridModel grid;
  if (grid.RowCount() != kBulkRows + 1) {
    app::TBases model;
    model.ID = kBulkModel;
    model.ParentID = 1;
    model.Name = "VV";
    app::LoadSpecGrid(grid, g_setup->data, model);
    if (grid.RowCount() != kBulkRows + 1) Fail("bulk grid: wrong size");
  }
  return grid;
}

void CopyDown() {
  platform::ScriptedPrompts prompts;
  // The copy-down gets its Yes from this queue. New prompts in each run mean that no unused answer
  // is carried over.
  prompts.QueueAnswer(platform::kIdYes);
  app::BulkContext context{BulkGrid(), g_setup->data, prompts};
  if (app::N11Click(context) != app::BulkResult::Done) Fail("copy-down: not done");
}

void Register() {
  // The names double as keys: Timed() stores the figures under them and PrintReport() looks them
  // up by the same text. A renamed case must be renamed there too, or its ratio line disappears.
  const std::pair<const char*, void (*)()> pieces[] = {
      {"startup", Startup},
      {"spec_grid/50x20", SpecGrid},
      {"register_grid/read/ours", ReadOurs},
      {"register_grid/read/sqlite", [] { g_setup->lite->Read(); }},
      {"register_grid/open_and_fill/ours", FillOurs},
      {"register_grid/fill/memory", FillFromMemory},
      {"spec_cost/batch/500x20", CostBatch},
      {"spec_cost/sql/ours", [] { CostSqlOurs(); }},
      {"spec_cost/sql/sqlite", [] { g_setup->cost_lite->Run(g_setup->cost_ids); }},
      {"main_grid/500x20", ModelGrid},
      {"copy_down/500", CopyDown},
  };
  for (const auto& [name, work] : pieces) {
    // Name and function are copied into the lambda because `pieces` is local and gone by the time
    // the benchmarks run.
    benchmark::RegisterBenchmark(name, [name = std::string(name), work = work](benchmark::State& state) {
      Timed(state, name, work);
    })->Unit(benchmark::kMicrosecond);
  }
  for (const CaseEntry& entry : OtherCases()) {
    // Captures the entry by reference, so no case may be added after this point: a growing vector
    // could move its elements and leave the reference dangling.
    benchmark::RegisterBenchmark(entry.name.c_str(), [&entry](benchmark::State& state) {
      // Prepared() wraps Timed(), which keeps the prepare step and the reconnection out of the
      // measured time. Both happen again on each call the library makes.
      Prepared(entry, [&] { Timed(state, entry.name, entry.work); });
    })->Unit(benchmark::kMicrosecond);
  }
}

void PrintReport() {
  // Each case runs once more here, after the timing, so its statements are listed for a single
  // run, also when a filter left the case out of the benchmarks.
  RecordStatements("startup", Startup);
  RecordStatements("spec_grid", SpecGrid);
  RecordStatements("register_grid", FillOurs);
  RecordStatements("spec_cost_batch", CostBatch);
  RecordStatements("main_grid", ModelGrid);
  RecordStatements("copy_down", CopyDown);
  CostSqlLite();  // both engines read the same rows
  for (const CaseEntry& entry : OtherCases()) {
    Prepared(entry, [&] { RecordStatements(entry.name, entry.work); });
  }
  for (const auto& [name, list] : Statements()) {
    int total = 0;
    // Sums the runs of each text: counts of 1, 1 and 500 are printed as a total of 502, followed
    // by three lines.
    for (const auto& entry : list) total += entry.second;
    std::printf("statements %s %d\n", name.c_str(), total);
    for (const auto& [text, count] : list) std::printf("  %d %s\n", count, text.c_str());
  }
  const auto figure = [](const char* name) {
    const auto it = Figures().find(name);
    // -1 marks a case that was not measured, for example one left out by a benchmark filter; no
    // real time is negative.
    return it == Figures().end() ? -1.0 : it->second;
  };
  const double read_ours = figure("register_grid/read/ours");
  const double read_lite = figure("register_grid/read/sqlite");
  const double fill_total = figure("register_grid/open_and_fill/ours");
  const double fill_memory = figure("register_grid/fill/memory");
  if (read_ours >= 0 && read_lite >= 0) {
    std::printf("register_grid read ours=%.1f sqlite=%.1f ratio=%.2f\n", read_ours, read_lite,
                Ratio(read_ours, read_lite));
  }
  if (read_ours >= 0 && fill_total >= 0 && fill_memory >= 0) {
    // With 90,000 µs for open and fill and 60,000 µs for the read, the fill is 30,000 µs. The two
    // come from separate runs, so noise in either one ends up in the difference.
    const double fill = fill_total - read_ours;
    std::printf("register_grid fill ours=%.1f memory=%.1f ratio=%.2f\n", fill, fill_memory, Ratio(fill, fill_memory));
  }
  const double cost_ours = figure("spec_cost/sql/ours");
  const double cost_lite = figure("spec_cost/sql/sqlite");
  if (cost_ours >= 0 && cost_lite >= 0) {
    std::printf("spec_cost sql ours=%.1f sqlite=%.1f ratio=%.2f\n", cost_ours, cost_lite, Ratio(cost_ours, cost_lite));
  }
  for (const RatioEntry& entry : OtherRatios()) {
    const double ours = figure(entry.ours.c_str());
    const double other = figure(entry.other.c_str());
    // A ratio needs both figures; with either one missing the line is skipped and the remaining
    // ratios are still printed.
    if (ours < 0 || other < 0) continue;
    std::printf("%s ours=%.1f %s=%.1f ratio=%.2f\n", entry.label.c_str(), ours, entry.other_label.c_str(), other,
                Ratio(ours, other));
  }
}

}  // namespace
}  // namespace roz::bench

int main(int argc, char** argv) {
  using namespace roz::bench;
  benchmark::Initialize(&argc, argv);
  // Initialize() has already taken the library's own flags out of argv, so whatever is left is
  // unknown and ends the program with 2.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  int status = 0;
  try {
    roz::RegisterSQLLayer();
    roz::TABSEngineRuntimeOptions options;
    // Set before the runtime is constructed from these options, so the statements of the set-up go
    // through a noting processor as well.
    options.QueryProcessors = [](roz::TABSDataSet& query) -> std::unique_ptr<roz::IQueryProcessor> {
      return std::make_unique<NotingProcessor>(query);
    };
    roz::TABSEngineRuntime runtime(options);
    {
      // The inner block ends Setup before the runtime, so the data module and its queries are
      // destroyed while the engine still runs.
      Setup setup;
      g_setup = &setup;
      Register();
      benchmark::RunSpecifiedBenchmarks();
      PrintReport();
      // Cleared while `setup` still exists, so the pointer does not outlast the object it points
      // to.
      g_setup = nullptr;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    status = 1;
  }
  benchmark::Shutdown();
  // Comes after the try block, when Setup and the engine are gone and no longer use the files, and
  // so also runs after a failure that was caught.
  RemoveBenchFolder();
  return status;
}
