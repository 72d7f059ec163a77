// Plans built in code over one disk table of 100,000 rows (ID with a
// primary index, CODE with 1,000 values, NAME mixing ASCII and Chinese,
// PRICE): a read-only copy, the copy with a computed column, sorted by
// NAME, DISTINCT CODE, TOP 10 over the computed copy, and 10,000 one-row
// plans selected by ID.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/schema/constraint_def.h"
#include "engine/core/schema/field_def.h"
#include "engine/core/schema/index_def.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/local/local_session.h"
#include "engine/datasets/runtime/engine_runtime.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/expressions/sql_expression_services.h"
#include "engine/sql/lexer/lexer.h"
#include "engine/sql/operators/projection_operator.h"
#include "engine/sql/operators/table_operator.h"
#include "engine/sql/operators/top_operator.h"
#include "platform/text/code_page.h"

namespace roz::bench {
namespace {

// ROZ_OPERATORS_BENCH_ROWS gives a smaller table for a quick look.
const int32_t kRows = [] {
  // Unset, non-numeric, zero and negative values all fall back to 100000; "5000" gives 5000.
  const char* text = std::getenv("ROZ_OPERATORS_BENCH_ROWS");
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 100000;
}();
constexpr int32_t kSmallPlans = 10000;

// The process ID keeps two runs at the same time apart, and the path stays the same within one
// run, so the fixture and the cleanup in main agree on it.
std::filesystem::path Folder() {
  return std::filesystem::temp_directory_path() / ("roz_operators_bench_" + std::to_string(::getpid()));
}

// Being noreturn, it lets callers go straight on after a failed check without a return value of
// their own.
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "operators_bench: %s\n", what.c_str());
  std::exit(1);
}

// The engine, the database and its table, made once per run.
struct Fixture {
  // The order matters: expressions are registered before the runtime exists, a leftover folder is
  // cleared before the database file is made in it, and the table is created through the open
  // database's session before it is filled.
  Fixture() {
    RegisterSQLExpressions();
    runtime = std::make_unique<TABSEngineRuntime>();
    std::filesystem::remove_all(Folder());
    std::filesystem::create_directories(Folder());
    database = std::make_unique<TABSDatabase>();
    database->SetDatabaseName("bench");
    database->SetDatabaseFileName((Folder() / "ops.db").string());
    database->CreateDatabase();
    database->Open();
    TABSFieldDefs fields;
    TABSIndexDefs indexes;
    TABSConstraintDefs constraints;
    const auto add = [&](const char* name, TABSAdvancedType type, int32_t size) {
      TABSFieldDef& field = fields.AddCreated();
      field.SetName(name);
      field.SetDataType(type, size);
    };
    add("ID", atInteger, 0);
    add("CODE", atString, 20);
    add("NAME", atString, 60);
    add("PRICE", atFloat, 0);
    TABSIndexDef& primary = indexes.AddCreated();
    primary.SetName("PK");
    primary.Primary = 1;
    primary.Unique = 1;
    primary.SetColumnsFromLists({"ID"}, {""}, {""});
    TABSLocalCursor cursor;
    cursor.Session = database->Handle();
    cursor.TableName = "ITEMS";
    cursor.CreateTable(fields, indexes, constraints);
    auto table = Table();
    table->Open();
    // One transaction for the fill: a commit per row would dominate.
    database->StartTransaction();
    const std::string chinese = platform::Utf8ToEngine("电缆报价");
    for (int32_t i = 1; i <= kRows; ++i) {
      table->Append();
      table->Fields(0).SetAsInteger(i);
      // 7919 shares no factor with 1000, so any 1000 consecutive IDs give 1000 different codes: ID
      // 1 gives C919, ID 2 gives C838. BM_Distinct relies on this for its expected count.
      table->Fields(1).SetAsString("C" + std::to_string((i * 7919) % 1000));
      table->Fields(2).SetAsString((i % 3 == 0 ? chinese : std::string("name ")) + std::to_string((i * 104729) % kRows));
      table->Fields(3).SetAsFloat(i * 0.25);
      table->Post();
    }
    database->Commit();
  }
  // Hands out a new, unopened table object each time, so each plan owns its own; RunAndCount opens
  // it through the plan.
  std::unique_ptr<TABSTable> Table() const {
    auto table = std::make_unique<TABSTable>();
    table->SetDatabaseName("bench");
    table->SetTableName("ITEMS");
    return table;
  }
  // The operator takes over the table object but gets only a plain pointer to the database, which
  // the fixture keeps owning.
  std::unique_ptr<TABSAOTable> TableOp() const {
    return std::make_unique<TABSAOTable>("ITEMS", "", database.get(), Table());
  }

  // Declared ahead of the database so that it is destroyed after it.
  std::unique_ptr<TABSEngineRuntime> runtime;
  std::unique_ptr<TABSDatabase> database;
};

// The first call creates and fills the table, later calls share it. Benchmarks call this once
// before their loop so that the fill stays out of the figures.
Fixture& Data() {
  static Fixture fixture;
  return fixture;
}

// Keyed by the short case name that PrintLines looks up; running a case again overwrites its
// figure.
std::map<std::string, double>& Results() {
  static std::map<std::string, double> results;
  return results;
}
// Number of tables listed in the temporary database after the small plans are gone, printed as
// temp_left.
size_t& TempLeft() {
  static size_t left = 0;
  return left;
}

TABSSelectListItem Name(const char* name) {
  TABSSelectListItem item;
  item.FieldName = name;
  return item;
}

// The text is parsed here, and Build runs inside the timed part of RunCase, so the parse counts
// towards the case's figure.
TABSSelectListItem Computed(const char* text, const char* alias) {
  TABSSelectListItem item;
  item.IsExpression = true;
  auto expression = std::make_unique<TABSExpression>();
  if (!expression->ParseValueExpression(text)) Fail(std::string("cannot parse ") + text);
  item.Expression = std::move(expression);
  item.Alias = alias;
  return item;
}

// The computed list adds NAME once more as an expression under the alias NAME2, so comparing it
// with the plain copy shows the price of evaluating and storing one extra column.
std::vector<TABSSelectListItem> AllColumns(bool computed) {
  std::vector<TABSSelectListItem> items;
  for (const char* name : {"ID", "CODE", "NAME", "PRICE"}) items.push_back(Name(name));
  if (computed) items.push_back(Computed("NAME", "NAME2"));
  return items;
}

// Expects a plan whose result fields are already set. Tables are opened, then locked for the
// execution only; the count is read from the finished result after the unlock, while the plan is
// still alive.
int64_t RunAndCount(TABSAO& root) {
  root.OpenTables();
  if (!root.LockTables()) Fail("lock");
  root.Execute(true, {});
  root.UnlockTables();
  return root.ResultRecordCount();
}

enum class Case { Copy, Computed, Sort, Distinct, Top };

// The column list, with its distinct flag, and the sort go onto the table expression itself. For
// Top that expression is configured first and then wrapped, so the row window lands on the outer
// operator and the copy beneath still has the computed column.
std::unique_ptr<TABSAO> Build(Case kind) {
  std::unique_ptr<TABSAO> top = std::make_unique<TABSAOTableExpr>(Data().TableOp());
  std::vector<TABSSelectListItem> items;
  if (kind == Case::Distinct) {
    items.push_back(Name("CODE"));
  } else {
    items = AllColumns(kind == Case::Computed || kind == Case::Top);
  }
  top->SetResultFields(items, kind == Case::Distinct);
  if (kind == Case::Sort) top->SetSortSpecification("NAME", "", "");
  if (kind == Case::Top) {
    top = std::make_unique<TABSAOSQLTopRowCount>(std::move(top));
    top->SetRowWindow(-1, 10);
  }
  return top;
}

void RunCase(benchmark::State& state, Case kind, const char* name, int64_t expected) {
  // Builds the fixture before the clock starts.
  Data();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto plan = Build(kind);
    const int64_t count = RunAndCount(*plan);
    // Destroying the plan before the clock is read includes the release of its result in the time.
    plan.reset();
    const auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    // A negative expected count turns the check off.
    if (expected >= 0 && count != expected) Fail(std::string(name) + ": " + std::to_string(count) + " rows");
    // Divides by the rows of the source table, not by the rows returned, also for Distinct and
    // Top: 50 ms over 100000 rows is 500 ns per row.
    Results()[name] = ns / kRows;
  }
}

void BM_Copy(benchmark::State& state) { RunCase(state, Case::Copy, "copy", kRows); }
void BM_Computed(benchmark::State& state) { RunCase(state, Case::Computed, "computed", kRows); }
void BM_Sort(benchmark::State& state) { RunCase(state, Case::Sort, "sort", kRows); }
// A table under 1000 rows can't hold all 1000 codes, so the count is not checked there.
void BM_Distinct(benchmark::State& state) { RunCase(state, Case::Distinct, "distinct", kRows >= 1000 ? 1000 : -1); }
void BM_Top(benchmark::State& state) { RunCase(state, Case::Top, "top", 10); }

// The lexer has to be advanced to its first command before the condition can be parsed from it. ID
// 38 gives the text "ID = 38".
std::unique_ptr<TABSExpression> IdCondition(int32_t id) {
  auto expression = std::make_unique<TABSExpression>();
  const std::string text = "ID = " + std::to_string(id);
  TABSLexer lexer(text, nullptr);
  if (!lexer.GetNextCommand()) Fail("lexer");
  expression->ParseBooleanCondition(nullptr, lexer);
  return expression;
}

void BM_Small(benchmark::State& state) {
  Data();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int32_t i = 1; i <= kSmallPlans; ++i) {
      auto table = Data().TableOp();
      // The remainder plus 1 stays within 1..kRows, so each ID exists: i = 1 looks up 38, and with
      // 100000 rows i = 10000 looks up 370000 % 100000 + 1 = 70001.
      table->AddCondition(IdCondition(static_cast<int32_t>((static_cast<int64_t>(i) * 37) % kRows + 1)));
      TABSAOTableExpr plan(std::move(table));
      std::vector<TABSSelectListItem> items = AllColumns(false);
      plan.SetResultFields(items, false);
      if (RunAndCount(plan) != 1) Fail("small: not one row");
    }
    // Read before the temporary tables are listed, so the time covers building, parsing, running
    // and destroying the plans but not the check that follows.
    const auto us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    Results()["small"] = us / kSmallPlans;
    // Each plan went out of scope at the end of its pass, so what this session still lists was
    // left behind after the plans were destroyed.
    TABSLocalSession session;
    session.DatabaseName = std::string(TABSTable::kTemporaryDatabaseName);
    session.SetConnected(true);
    std::vector<std::string> list;
    session.GetTablesList(list);
    TempLeft() = list.size();
  }
}

// One iteration per case, as a single pass already handles the whole table, or kSmallPlans plans
// in BM_Small.
BENCHMARK(BM_Copy)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Computed)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Sort)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Distinct)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Top)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Small)->Unit(benchmark::kMillisecond)->Iterations(1);

// A case excluded by a benchmark filter has no entry in Results, and its line is left out.
void PrintLines() {
  for (const char* name : {"copy", "computed", "sort", "distinct", "top"}) {
    const auto found = Results().find(name);
    if (found == Results().end()) continue;
    std::printf("%s rows=%d ns_per_row=%.0f\n", name, kRows, found->second);
  }
  const auto small = Results().find("small");
  if (small != Results().end()) std::printf("small us_per_plan=%.1f temp_left=%zu\n", small->second, TempLeft());
}

}  // namespace
}  // namespace roz::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Returns before anything has called Data(), so no folder or database exists yet.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  roz::bench::PrintLines();
  std::filesystem::remove_all(roz::bench::Folder());
  return 0;
}
