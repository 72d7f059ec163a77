// The spreadsheet import on a program database in a temporary folder: a
// workbook of 10,000 specifications x 30 norm columns written with the
// program's writer, a model of 30 materials, and a current standard whose
// table already holds 20,000 rows of other models.
//
// - read_and_tidy: the sheet read, tidied and filled into the form's grid
//   ("导入到表格");
// - checks: "数据导入" over a grid whose first row the model already has,
//   so every check runs in full and nothing is written;
// - import: "数据导入" writing all 10,000 rows (checks and inserts), the
//   rows deleted again outside the timing.
//
// Every statement the engine runs is noted; after Google Benchmark's output
// each case prints the statements of one run:
//   statements <case> <n>            and one line "  <count> <text>" per text
// then the inserts (import less checks) against the same 10,000 inserts in
// one transaction on SQLite, prepared once and bound per row:
//   inserts ours=<ms> sqlite=<ms> ratio=<ours/sqlite>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/data/data_module.h"
#include "app/import/import_form.h"
#include "app/schema/create_database.h"
#include "app/startup/init_system.h"
#include "app/startup/sys_paras.h"
#include "bench/sqlite_bench_support.h"
#include "bench/statement_notes.h"
#include "engine/datasets/runtime/engine_runtime.h"
#include "engine/sql/sql_startup.h"
#include "platform/text/code_page.h"
#include "platform/ui/prompts/scripted_prompts.h"
#include "platform/xls/xls_table.h"
#include "platform/xls/xls_writer.h"

namespace roz::bench {
namespace {

constexpr int kRows = 10000;
constexpr int kNorms = 30;
constexpr int kOtherRows = 20000;
constexpr int64_t kModel = 10;

using Clock = std::chrono::steady_clock;

// ---- the database and the workbook

std::string Spec(int row) { return std::to_string(row / 100 + 1) + "×" + std::to_string(row % 100 + 1) + "mm²"; }
std::string Norm(int row, int col) { return std::to_string((row * 7 + col * 13) % 1000) + "." + std::to_string(col % 10); }

struct Setup {
  Setup() : file((BenchFolder() / "lxtav").string()) {
    app::CreateDatabaseFile(data, file);
    app::InitSystemOn(file);
    app::SysParas.StandardID = "1";
    app::SysParas.ConsumeTable = "lxConsume";
    Fill();
    WriteWorkbook();
    lite = std::make_unique<SqliteFile>();
    lite->Create((BenchFolder() / "lite.db").string());
    std::string columns = "FModelID INTEGER, FClassID INTEGER, FGuige VARCHAR(100), FStandardID INTEGER, "
                          "FIndex INTEGER, FHide INTEGER";
    for (int n = 1; n <= kNorms; ++n) columns += ", FBOM" + std::to_string(n) + " FLOAT";
    lite->Exec("create table lxConsume(" + columns + ")");
    lite->Exec("create index ix_model on lxConsume(FModelID)");
    lite->Exec("create index ix_class on lxConsume(FClassID)");
    lite->Exec("begin");
    sqlite3_stmt* other = lite->Prepare("insert into lxConsume(FModelID,FClassID,FGuige,FStandardID,FIndex,FHide) "
                                        "values(?,?,?,1,?,0)");
    for (int i = 0; i < kOtherRows; ++i) {
      sqlite3_bind_int(other, 1, i + 1);
      sqlite3_bind_int(other, 2, 100 + i / 100);
      const std::string spec = Spec(i);
      sqlite3_bind_text(other, 3, spec.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(other, 4, i % 100 + 1);
      lite->Step(other, SQLITE_DONE, "sqlite other rows");
    }
    lite->Exec("commit");
  }

  void Fill() {
    using app::QueryRole;
    app::Transaction transaction(data);
    data.Exec(QueryRole::Q1, "insert into lxproductclass(FClassID,FParentID,FName,FHide,FIndex) values(1,0,'电力电缆',0,1)");
    data.Exec(QueryRole::Q1, "insert into lxproductclass(FClassID,FParentID,FName,FHide,FIndex) values(10,1,'YJV',0,1)");
    data.Exec(QueryRole::Q1, "insert into lxmaterial(FItemID,FParentID,FName,FHide,FIndex) values(900,0,'原材料',0,1)");
    for (int m = 1; m <= kNorms; ++m) {
      data.Exec(QueryRole::Q1, "insert into lxmaterial(FItemID,FParentID,FName,FHide,FIndex) values(:id,900,:n,0,:id)",
                {{"id", int64_t{m}}, {"n", "材料" + std::to_string(m)}});
      data.Exec(QueryRole::Q1,
                "insert into lxrelate(FClassID,FMaterialID,FFieldName,FHide,FIndex) values(:model,:id,:f,0,:id)",
                {{"model", kModel}, {"id", int64_t{m}}, {"f", "FBOM" + std::to_string(m)}});
    }
    for (int i = 0; i < kOtherRows; ++i) {
      data.Exec(QueryRole::Q1,
                "insert into lxConsume(FModelID,FClassID,FGuige,FStandardID,FIndex,FHide) values(:id,:c,:g,1,:i,0)",
                {{"id", int64_t{i + 1}}, {"c", int64_t{100 + i / 100}}, {"g", Spec(i)}, {"i", int64_t{i % 100 + 1}}});
    }
    // The one specification the model has: the checks case's first row.
    data.Exec(QueryRole::Q1,
              "insert into lxConsume(FModelID,FClassID,FGuige,FStandardID,FIndex,FHide) values(:id,:c,:g,1,1,0)",
              {{"id", int64_t{kOtherRows + 1}}, {"c", kModel}, {"g", std::string("已有")}});
    transaction.Commit();
  }

  void WriteWorkbook() {
    platform::XlsTable table(kNorms + 1, kRows + 1);
    table.sheet_name = "定额";
    for (int c = 1; c <= kNorms; ++c) table.At(c, 0).text = "材料" + std::to_string(c);
    for (int r = 1; r <= kRows; ++r) {
      table.At(0, r).text = "新" + Spec(r - 1);
      for (int c = 1; c <= kNorms; ++c) table.At(c, r).text = Norm(r, c);
    }
    book = (BenchFolder() / "import.xls").string();
    platform::WriteXls(book, table);
  }

  // A form with the sheet loaded.
  std::unique_ptr<app::TfrmImport> LoadedForm() {
    auto form = std::make_unique<app::TfrmImport>(prompts);
    form->FormCreate();
    form->ModelID = std::to_string(kModel);
    form->ModelName = "YJV";
    form->FormShow();
    form->ChooseWorkbook(book);
    if (!form->btnImportToAdvGridClick()) Fail("the sheet did not load");
    return form;
  }

  void RemoveImported() {
    data.Exec(app::QueryRole::Q1, "delete from lxConsume where FClassID=:model and FGuige<>'已有'", {{"model", kModel}});
  }

  std::string file;
  app::DataModule data;
  std::string book;
  platform::ScriptedPrompts prompts;
  std::unique_ptr<SqliteFile> lite;
};

Setup* g_setup = nullptr;

double Milliseconds(Clock::duration elapsed) {
  return std::chrono::duration<double, std::milli>(elapsed).count();
}

void ReadAndTidy() { g_setup->LoadedForm(); }

void Checks(app::TfrmImport& form) {
  if (form.btnImportToDataBaseClick().written != 0) Fail("the checks wrote rows");
}

void Import(app::TfrmImport& form) {
  const app::TfrmImport::ImportResult result = form.btnImportToDataBaseClick();
  if (result.error) std::rethrow_exception(result.error);
  if (result.written != kRows) Fail("the import wrote " + std::to_string(result.written) + " rows");
}

std::unique_ptr<app::TfrmImport> ChecksForm() {
  auto form = g_setup->LoadedForm();
  form->advgrid.SetCell(1, 2, "已有");
  return form;
}

void BM_ReadAndTidy(benchmark::State& state) {
  for (auto _ : state) ReadAndTidy();
}

void BM_Checks(benchmark::State& state) {
  auto form = ChecksForm();
  for (auto _ : state) Checks(*form);
}

void BM_Import(benchmark::State& state) {
  auto form = g_setup->LoadedForm();
  for (auto _ : state) {
    Import(*form);
    state.PauseTiming();
    g_setup->RemoveImported();
    state.ResumeTiming();
  }
}

// The same 10,000 rows into SQLite's table of 20,000 in one transaction.
double SqliteInserts() {
  SqliteFile& lite = *g_setup->lite;
  std::string columns = "FModelID,FClassID,FGuige,FStandardID,FIndex,FHide";
  std::string marks = "?,?,?,?,?,?";
  for (int n = 1; n <= kNorms; ++n) {
    columns += ",FBOM" + std::to_string(n);
    marks += ",?";
  }
  sqlite3_stmt* insert = lite.Prepare("insert into lxConsume(" + columns + ") values(" + marks + ")");
  const Clock::time_point start = Clock::now();
  lite.Exec("begin");
  for (int r = 1; r <= kRows; ++r) {
    sqlite3_bind_int(insert, 1, kOtherRows + r);
    sqlite3_bind_int64(insert, 2, kModel);
    const std::string spec = "新" + Spec(r - 1);
    sqlite3_bind_text(insert, 3, spec.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 4, 1);
    sqlite3_bind_int(insert, 5, r);
    sqlite3_bind_int(insert, 6, 0);
    for (int n = 1; n <= kNorms; ++n) sqlite3_bind_double(insert, 6 + n, std::stod(Norm(r, n)));
    lite.Step(insert, SQLITE_DONE, "sqlite insert");
  }
  lite.Exec("commit");
  const double elapsed = Milliseconds(Clock::now() - start);
  lite.Exec("delete from lxConsume where FClassID=10");
  return elapsed;
}

void PrintReport() {
  RecordStatements("read_and_tidy", ReadAndTidy);
  auto checks = ChecksForm();
  RecordStatements("checks", [&] { Checks(*checks); });
  auto import = g_setup->LoadedForm();
  RecordStatements("import", [&] { Import(*import); });
  g_setup->RemoveImported();
  PrintStatements();
  // One timed run of each, outside Google Benchmark, for the ratio.
  Clock::time_point start = Clock::now();
  Checks(*checks);
  const double checks_ms = Milliseconds(Clock::now() - start);
  start = Clock::now();
  Import(*import);
  const double import_ms = Milliseconds(Clock::now() - start);
  g_setup->RemoveImported();
  const double ours = std::max(import_ms - checks_ms, 0.0);
  const double lite = SqliteInserts();
  std::printf("inserts ours=%.1f sqlite=%.1f ratio=%.2f\n", ours, lite, lite > 0 ? ours / lite : 0.0);
}

}  // namespace
}  // namespace roz::bench

BENCHMARK(roz::bench::BM_ReadAndTidy)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(roz::bench::BM_Checks)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(roz::bench::BM_Import)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv) {
  using namespace roz::bench;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  int status = 0;
  try {
    roz::RegisterSQLLayer();
    roz::TABSEngineRuntimeOptions options;
    options.QueryProcessors = [](roz::TABSDataSet& query) -> std::unique_ptr<roz::IQueryProcessor> {
      return std::make_unique<NotingProcessor>(query);
    };
    roz::TABSEngineRuntime runtime(options);
    {
      Setup setup;
      g_setup = &setup;
      benchmark::RunSpecifiedBenchmarks();
      PrintReport();
      g_setup = nullptr;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    status = 1;
  }
  benchmark::Shutdown();
  RemoveBenchFolder();
  return status;
}
