// Joins, GROUP BY, UNION and IN (subquery) against SQLite on the same rows,
// made by the generators of "probe data fill" (tests/datafill).
//
// Ours reads a disk file without encryption or BLOB compression through
// TABSQuery Open and Next; SQLite steps a prepared statement, its file in
// journal_mode=DELETE with synchronous=FULL (its defaults, every commit
// durable as ours). Each table is loaded in one transaction, untimed; both files
// sit in one temporary folder. Every case reads every field of every row.
// One untimed run of each engine comes first and the two row counts must
// agree; a case our engine cannot run yet is reported as skipped. Times
// are processor time of the process (--benchmark_* options pass through).
//
// After Google Benchmark's own output:
//   <case> rows=<result rows> ours=<ms per run> sqlite=<ms per run> ratio=<ours/sqlite>
//   <case> growth=<time at f 100,000 / time at f 50,000>
//   <case> growth_10x=<time at f 100,000 / time at f 10,000>
// A growth near 2 (near 10 for growth_10x) means the path is not
// quadratic; near 4 (near 100) means it is.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/sqlite_bench_support.h"
#include "engine/core/errors/exception.h"
#include "engine/core/values/variant.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/query/query.h"
#include "engine/datasets/runtime/engine_runtime.h"
#include "engine/sql/sql_startup.h"
#include "tests/datafill/data_fill.h"

namespace roz::bench {
namespace {

using datafill::ParseColumn;
using datafill::TableSpec;

std::vector<TableSpec> Tables() {
  const auto f = [](const std::string& name, int64_t rows) {
    return TableSpec{name,
                     rows,
                     {ParseColumn("ID:INTEGER:seq"), ParseColumn("K:INTEGER:mix10000"),
                      ParseColumn("K2:INTEGER:mix10000+20000"), ParseColumn("V:FLOAT:mix1000"),
                      ParseColumn("S:STRING(20):mix50000")},
                     {"ID"},
                     {}};
  };
  return {f("f", 100000),
          f("f50", 50000),
          f("f10", 10000),
          {"d", 10000, {ParseColumn("K:INTEGER:seq"), ParseColumn("NAME:STRING(30):seq")}, {"K"}, {}},
          {"dh", 10000, {ParseColumn("K:INTEGER:seq+5000"), ParseColumn("NAME:STRING(30):seq")}, {"K"}, {}},
          {"a", 50000, {ParseColumn("X:INTEGER:seq"), ParseColumn("S:STRING(20):seq")}, {}, {}},
          {"b", 50000, {ParseColumn("X:INTEGER:seq+25000"), ParseColumn("S:STRING(20):seq+25000")}, {}, {}}};
}

struct Case {
  std::string Name;
  std::string Sql;
  bool Growth = false;    // also run with f at 50,000 rows
  bool Growth10 = false;  // also run with f at 10,000 rows
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"join_inner", "select f.ID, d.NAME from f, d where f.K = d.K"},
      {"join_left_half", "select f.ID, dh.NAME from f left join dh on f.K = dh.K", true, true},
      {"join_left_above", "select f.ID, d.NAME from f left join d on f.K2 = d.K", true, true},
      {"group_by", "select K, count(*), sum(V), avg(V), min(S), max(S) from f group by K", false, true},
      {"union", "select X, S from a union select X, S from b"},
      // dh.K has a unique index on both engines.
      {"in_subquery", "select ID from f where K in (select K from dh)", true, true},
  };
  return cases;
}

// The text with the table f read as `table` (a smaller f).
std::string OnFact(std::string sql, const std::string& table) {
  for (const std::string& from : {std::string("from f "), std::string("from f,")}) {
    const size_t at = sql.find(from);
    if (at != std::string::npos) sql.replace(at, from.size(), from.substr(0, 5) + table + from.substr(6));
  }
  // Qualified columns follow the table.
  for (size_t at = sql.find("f."); at != std::string::npos; at = sql.find("f.", at + table.size() + 1)) {
    if (at == 0 || sql[at - 1] == ' ' || sql[at - 1] == '(' || sql[at - 1] == ',') sql.replace(at, 2, table + ".");
  }
  return sql;
}

// ---- our engine ----

struct Ours {
  std::unique_ptr<TABSEngineRuntime> Runtime;
  std::unique_ptr<TABSDatabase> Database;

  void Load() {
    RegisterSQLLayer();
    Runtime = std::make_unique<TABSEngineRuntime>();
    Database = std::make_unique<TABSDatabase>();
    Database->SetDatabaseName("BENCH");
    Database->SetDatabaseFileName((BenchFolder() / "ours.db").string());
    Database->CreateDatabase();
    Database->Open();
    for (const TableSpec& spec : Tables()) datafill::FillTable(*Database, spec);
  }

  int64_t Run(const std::string& sql) {
    TABSQuery query;
    query.SetDatabaseName("BENCH");
    query.SQL().SetText(sql);
    query.Open();
    TABSVariant value;
    int64_t rows = 0;
    const int32_t fields = query.FieldCount();
    for (; !query.Eof(); query.MoveNext()) {
      for (int32_t i = 0; i < fields; ++i) query.GetFieldValue(value, i, TFieldNumbering::Visible);
      ++rows;
    }
    query.Close();
    return rows;
  }
};

// ---- SQLite ----

struct Lite {
  SqliteFile File;

  void Load() {
    File.Create((BenchFolder() / "sqlite.db").string());
    for (const TableSpec& spec : Tables()) {
      std::string create = "create table " + spec.Name + " (";
      std::string insert = "insert into " + spec.Name + " values (";
      for (size_t i = 0; i < spec.Columns.size(); ++i) {
        const datafill::ColumnSpec& column = spec.Columns[i];
        const char* type = column.Type == datafill::ColumnType::Float    ? "REAL"
                           : column.Type == datafill::ColumnType::String ? "TEXT"
                                                                         : "INTEGER";
        create += (i > 0 ? ", " : "") + column.Name + " " + type;
        insert += i > 0 ? ", ?" : "?";
      }
      File.Exec(create + ")");
      for (const std::string& name : spec.UniqueIndexes) {
        File.Exec("create unique index " + spec.Name + "_" + name + " on " + spec.Name + " (" + name + ")");
      }
      File.Exec("begin");
      sqlite3_stmt* statement = File.Prepare(insert + ")");
      for (int64_t row = 1; row <= spec.Rows; ++row) {
        for (size_t i = 0; i < spec.Columns.size(); ++i) {
          const datafill::ColumnSpec& column = spec.Columns[i];
          const int at = static_cast<int>(i) + 1;
          switch (column.Type) {
            case datafill::ColumnType::Integer:
            case datafill::ColumnType::LargeInt: sqlite3_bind_int64(statement, at, column.IntegerValue(row)); break;
            case datafill::ColumnType::Float: sqlite3_bind_double(statement, at, column.FloatValue(row)); break;
            case datafill::ColumnType::String: {
              const std::string text = column.StringValue(row);
              sqlite3_bind_text(statement, at, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
              break;
            }
          }
        }
        File.Step(statement, SQLITE_DONE, "sqlite insert");
      }
      File.Exec("commit");
    }
  }

  int64_t Run(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(File.Handle(), sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      Fail("sqlite prepare: " + sql);
    }
    int64_t rows = 0;
    int64_t sink = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      const int columns = sqlite3_column_count(statement);
      for (int i = 0; i < columns; ++i) {
        switch (sqlite3_column_type(statement, i)) {
          case SQLITE_INTEGER: sink += sqlite3_column_int64(statement, i); break;
          case SQLITE_FLOAT: sink += static_cast<int64_t>(sqlite3_column_double(statement, i)); break;
          case SQLITE_TEXT: sink += sqlite3_column_bytes(statement, i); break;
          default: break;
        }
      }
      ++rows;
    }
    sqlite3_finalize(statement);
    benchmark::DoNotOptimize(sink);
    return rows;
  }
};

Ours& OurEngine() {
  static Ours ours;
  return ours;
}

Lite& SqliteEngine() {
  static Lite lite;
  return lite;
}

struct Measured {
  int64_t Rows = 0;
  double OursMs = 0;
  double SqliteMs = 0;
  int64_t OursRuns = 0;
  int64_t SqliteRuns = 0;
  std::string Skipped;
};

std::map<std::string, Measured>& Results() {
  static std::map<std::string, Measured> results;
  return results;
}

template <typename Engine>
void Timed(benchmark::State& state, Engine& engine, const std::string& sql, double& total_ms, int64_t& runs) {
  for (auto _ : state) {
    const double start = CpuSeconds();
    benchmark::DoNotOptimize(engine.Run(sql));
    total_ms += (CpuSeconds() - start) * 1e3;
    ++runs;
  }
}

void Register(const std::string& name, const std::string& sql) {
  Measured& measured = Results()[name];
  // The untimed first run of each engine; the counts must agree.
  try {
    measured.Rows = OurEngine().Run(sql);
  } catch (const EABSException& error) {
    measured.Skipped = error.Message();
    return;
  }
  const int64_t lite_rows = SqliteEngine().Run(sql);
  if (lite_rows != measured.Rows) {
    Fail(name + ": ours gives " + std::to_string(measured.Rows) + " rows, SQLite " +
                             std::to_string(lite_rows));
  }
  benchmark::RegisterBenchmark((name + "/ours").c_str(), [name, sql](benchmark::State& state) {
    Measured& m = Results()[name];
    Timed(state, OurEngine(), sql, m.OursMs, m.OursRuns);
  })->Unit(benchmark::kMillisecond)->Iterations(3);
  benchmark::RegisterBenchmark((name + "/sqlite").c_str(), [name, sql](benchmark::State& state) {
    Measured& m = Results()[name];
    Timed(state, SqliteEngine(), sql, m.SqliteMs, m.SqliteRuns);
  })->Unit(benchmark::kMillisecond)->Iterations(3);
}

double PerRun(double total, int64_t runs) { return runs > 0 ? total / static_cast<double>(runs) : 0; }

void PrintLines() {
  for (const Case& c : Cases()) {
    const Measured& m = Results()[c.Name];
    if (!m.Skipped.empty()) {
      std::printf("%s skipped: %s\n", c.Name.c_str(), m.Skipped.c_str());
      continue;
    }
    const double ours = PerRun(m.OursMs, m.OursRuns);
    const double lite = PerRun(m.SqliteMs, m.SqliteRuns);
    std::printf("%s rows=%lld ours=%.2f sqlite=%.2f ratio=%.2f\n", c.Name.c_str(), static_cast<long long>(m.Rows), ours,
                lite, Ratio(ours, lite));
  }
  const auto growth = [](const Case& c, const char* smaller, const char* label) {
    const Measured& full = Results()[c.Name];
    const Measured& small = Results()[c.Name + smaller];
    if (!full.Skipped.empty() || !small.Skipped.empty()) return;
    std::printf("%s %s=%.2f\n", c.Name.c_str(), label,
                Ratio(PerRun(full.OursMs, full.OursRuns), PerRun(small.OursMs, small.OursRuns)));
  };
  for (const Case& c : Cases()) {
    if (c.Growth) growth(c, "@50k", "growth");
  }
  for (const Case& c : Cases()) {
    if (c.Growth10) growth(c, "@10k", "growth_10x");
  }
}

}  // namespace
}  // namespace roz::bench

int main(int argc, char** argv) {
  using namespace roz::bench;  // NOLINT(google-build-using-namespace): the program's own names
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  int status = 0;
  try {
    OurEngine().Load();
    SqliteEngine().Load();
    for (const Case& c : Cases()) {
      Register(c.Name, c.Sql);
      if (c.Growth) Register(c.Name + "@50k", OnFact(c.Sql, "f50"));
      if (c.Growth10) Register(c.Name + "@10k", OnFact(c.Sql, "f10"));
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintLines();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    status = 1;
  }
  OurEngine().Database.reset();
  OurEngine().Runtime.reset();
  RemoveBenchFolder();
  return status;
}
