// The statements a quotation program runs, through SQL, against SQLite on
// the same rows: point lookups, the cost of one specification and of all of
// them, a table read in storage order, joins with filters (one listed from
// its largest table while the filter is on its smallest), ordered and
// grouped reads, an IN subquery, long IN lists, joins on an expression or
// a range of the outer row, an OR of two indexed equalities, a LEFT JOIN
// whose WHERE drops its NULL rows, a value of subqueries nested three deep
// read by a SELECT and set by an UPDATE of one row, and UPDATE, INSERT (of
// values and of a SELECT) and DELETE in one transaction. Then shapes the
// planner answers through indexes, seeks or sets rather than row by row:
// an IN list, a BETWEEN and ORs over unique keys, grouping by a column no
// index serves, existence tests and IN subqueries correlated in chains or
// through a derived table, subqueries in UPDATE's SET, outer joins on an
// expression or a range, and a join through a descending index.
//
// The data is shaped like the program's: materials with prices, models,
// specifications of models, consumption norms (six materials per
// specification), quotes and their lines, with primary keys and indexes on
// the columns that point at other tables. Ours is a disk file opened
// through TABSDatabase and read and written through TABSQuery with bound
// parameters (one query per statement kind, its text set once); SQLite runs
// prepared statements, 4 KiB pages, journal_mode=DELETE, synchronous=FULL,
// locking_mode=EXCLUSIVE and case_sensitive_like=ON (so LIKE matches the
// same rows in both). Amounts and prices are multiples of 1/4 and 1/8, so
// every sum is exact in either engine whatever order it adds in.
//
// Each case runs once untimed on both engines and their row counts and sums
// (numbers, and text bytes) must be equal; then ours and SQLite alternate,
// --repeat times each, and the median processor time of each is kept.
// Loading is untimed (ours through the table component); the insert case
// measures SQL INSERT itself.
//
//   sql_workload_vs_sqlite_bench [--large] [--repeat=N] [--only=<case>] [--scale=F]
//
// --large adds the data at twice the size and the growth lines; --only runs
// that case (or those of a comma-separated list); --scale multiplies the
// sizes (a profiler's reduced run).
// A case's timed unit is a batch of its statement with different bound
// values (1,000 point lookups, 200 costs, ...) or one transaction of
// changes. Output, one line per case and size: the rows (or changed rows)
// of the whole unit, and ms per statement (per transaction for the
// changes):
//   <case> rows=<n> ours_ms=<ms> sqlite_ms=<ms> ratio=<ours/sqlite>
// and with --large:
//   <case> growth=<ours at 2x / ours at 1x> sqlite_growth=<the same for SQLite>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/sqlite_bench_support.h"
#include "engine/core/errors/exception.h"
#include "engine/core/values/data_types.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/query/query.h"
#include "engine/datasets/runtime/engine_runtime.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/sql_startup.h"
#include "platform/db/field.h"

namespace roz::bench {
namespace {

// ---- the data ----

struct Sizes {
  int32_t Materials = 2000;
  int32_t Models = 5000;
  int32_t Specs = 100000;  // six norms each
  int32_t Quotes = 20000;  // ten lines each
  int32_t NormsPerSpec = 6;
  int32_t LinesPerQuote = 10;
  int32_t Norms() const { return Specs * NormsPerSpec; }
  int32_t Lines() const { return Quotes * LinesPerQuote; }
};

Sizes Scaled(double factor) {
  Sizes sizes;
  const auto scale = [factor](int32_t& value, int32_t least) {
    value = std::max(least, static_cast<int32_t>(static_cast<double>(value) * factor));
  };
  scale(sizes.Materials, 100);
  scale(sizes.Models, 100);
  scale(sizes.Specs, 1000);
  scale(sizes.Quotes, 1100);
  return sizes;
}

// A fixed mix of the row number: the same data in every run and engine.
uint32_t Mix(uint32_t value, uint32_t salt) {
  uint32_t x = value * 2654435761U + salt * 40503U + 0x9e3779b9U;
  x ^= x >> 15;
  x *= 2246822519U;
  x ^= x >> 13;
  return x;
}

constexpr const char* kModelPrefixes[] = {"YJV", "YJV22", "VV", "KVV", "BV", "RVV", "YJLV", "ZR-YJV"};
constexpr const char* kLikePrefix = "YJV22";

std::string MaterialName(int32_t id) { return "电缆材料" + std::to_string(id); }
double MaterialPrice(int32_t id) { return static_cast<double>(1 + Mix(id, 1) % 5000) / 8.0; }
int32_t ModelClass(int32_t id) { return 1 + id % 50; }
std::string ModelName(int32_t id) { return std::string(kModelPrefixes[id % 8]) + "-" + std::to_string(id); }
int32_t SpecModel(int32_t id, const Sizes& s) { return 1 + static_cast<int32_t>(Mix(id, 2) % s.Models); }
// Unique codes of ten digits in no particular order: digits sort alike in
// both engines, where Chinese names do not (ours sorts them by pinyin).
std::string SpecCode(int32_t id) {
  char code[16];
  std::snprintf(code, sizeof code, "%010lld", static_cast<long long>(int64_t{id} * 48271 % 2147483647));
  return code;
}
double SpecFixedCost(int32_t id) { return static_cast<double>(id % 100) / 4.0; }
int32_t NormSpec(int32_t id, const Sizes& s) { return (id - 1) / s.NormsPerSpec + 1; }
int32_t NormMaterial(int32_t id, const Sizes& s) { return 1 + static_cast<int32_t>(Mix(id, 3) % s.Materials); }
double NormAmount(int32_t id) { return static_cast<double>(1 + Mix(id, 4) % 400) / 4.0; }
std::string Customer(int32_t id) { return "客户" + std::to_string(1 + Mix(id, 5) % 500); }
double QuoteTotal(int32_t id) { return static_cast<double>(Mix(id, 6) % 100000) / 4.0; }
int32_t LineQuote(int32_t id, const Sizes& s) { return (id - 1) / s.LinesPerQuote + 1; }
int32_t LineSpec(int32_t id, const Sizes& s) { return 1 + static_cast<int32_t>(Mix(id, 7) % s.Specs); }
double LineQty(int32_t id) { return static_cast<double>(1 + id % 100); }
double LinePrice(int32_t id) { return static_cast<double>(Mix(id, 8) % 4000) / 4.0; }
// Three small tables of 500 rows whose K points at an ID now and then, for
// subqueries nested in one another; the same size at every scale.
constexpr int32_t kNestRows = 500;
int32_t NestKey(int32_t id, uint32_t salt) { return 1 + static_cast<int32_t>(Mix(id, salt) % kNestRows); }
// A table of 2,000 rows whose K (each value about once) has a descending
// index, made after the load.
constexpr int32_t kRankRows = 2000;
constexpr const char* kRankIndex = "create index RANK_D_K on RANK_D (K desc)";
int32_t RankKey(int32_t id) { return 1 + static_cast<int32_t>(Mix(id, 24) % kRankRows); }

// ---- what a statement gave ----

struct Outcome {
  int64_t Rows = 0;
  double Numbers = 0;
  int64_t TextBytes = 0;
  bool operator==(const Outcome&) const = default;
  void Add(const Outcome& other) {
    Rows += other.Rows;
    Numbers += other.Numbers;
    TextBytes += other.TextBytes;
  }
};

// A bound value: integer or float.
struct Value {
  bool IsFloat = false;
  int64_t Integer = 0;
  double Float = 0;
};
Value Int(int64_t value) { return {false, value, 0}; }
Value Real(double value) { return {true, 0, value}; }

// One engine's side of the work: statements by case-local number, each
// given its parameters; the case decides what one timed unit is.
class Engine {
 public:
  virtual ~Engine() = default;
  virtual Outcome Read(int32_t statement, const std::vector<Value>& values) = 0;
  virtual int64_t Change(int32_t statement, const std::vector<Value>& values) = 0;
  virtual void Begin() = 0;
  virtual void Commit() = 0;
};

// ---- the cases ----

struct Texts {
  std::string Ours;
  std::string Lite;
};

struct Case {
  std::string Name;
  std::vector<Texts> Statements;
  // Runs the timed unit on an engine and reports what it gave.
  std::function<Outcome(Engine&, const Sizes&)> Run;
  // Untimed work after each unit (puts changed rows back).
  std::function<void(int32_t engine, const Sizes&)> Restore;
  int32_t Units = 1;  // statements in one unit: the figure is per statement
};

constexpr int32_t kPointRuns = 1000;
constexpr int32_t kSpecCostRuns = 200;
constexpr int32_t kTopRuns = 50;
constexpr int32_t kInRuns = 10;
constexpr int32_t kJoinDriverRuns = 10;
constexpr int32_t kUpdateRows = 200;
constexpr int32_t kInsertRows = 10000;
constexpr int32_t kDeleteQuotes = 1000;

// ---- ours ----

class Ours final : public Engine {
 public:
  Ours(const std::string& name, const std::string& file) {
    database_.SetDatabaseName(name);
    database_.SetDatabaseFileName(file);
    database_.SetExclusive(false);
    database_.SetMultiUser(false);
    std::filesystem::remove(file);
    database_.CreateDatabase();
    database_.Open();
  }

  TABSDatabase& Database() { return database_; }

  void Prepare(const std::vector<Texts>& statements) {
    queries_.clear();
    for (const Texts& text : statements) {
      auto query = std::make_unique<TABSQuery>();
      query->SetDatabaseName(database_.DatabaseName());
      query->SQL().SetText(text.Ours);
      queries_.push_back(std::move(query));
    }
  }

  Outcome Read(int32_t statement, const std::vector<Value>& values) override {
    TABSQuery& query = Bind(statement, values);
    query.Open();
    Outcome outcome;
    const int32_t count = query.FieldCount();
    for (; !query.Eof(); query.MoveNext()) {
      for (int32_t i = 0; i < count; ++i) {
        const platform::Field& field = query.Fields(i);
        if (field.IsNull()) continue;
        switch (field.DataType()) {
          case platform::FieldType::ftSmallint:
          case platform::FieldType::ftWord:
          case platform::FieldType::ftInteger: outcome.Numbers += field.AsInteger(); break;
          case platform::FieldType::ftLargeint: outcome.Numbers += static_cast<double>(field.AsLargeInt()); break;
          case platform::FieldType::ftFloat: outcome.Numbers += field.AsFloat(); break;
          default: outcome.TextBytes += static_cast<int64_t>(field.AsString().size()); break;
        }
      }
      ++outcome.Rows;
    }
    query.Close();
    return outcome;
  }

  int64_t Change(int32_t statement, const std::vector<Value>& values) override {
    TABSQuery& query = Bind(statement, values);
    query.ExecSQL();
    return query.RowsAffected();
  }

  void Begin() override { database_.StartTransaction(); }
  void Commit() override { database_.Commit(); }

 private:
  TABSQuery& Bind(int32_t statement, const std::vector<Value>& values) {
    TABSQuery& query = *queries_.at(static_cast<size_t>(statement));
    if (static_cast<size_t>(query.Params().Count()) != values.size()) Fail("parameter count of " + query.SQL().Text());
    for (size_t i = 0; i < values.size(); ++i) {
      platform::Param& param = query.Params()[static_cast<int32_t>(i)];
      if (values[i].IsFloat) {
        param.SetAsFloat(values[i].Float);
      } else {
        param.SetAsInteger(static_cast<int32_t>(values[i].Integer));
      }
    }
    return query;
  }

  TABSDatabase database_;
  std::vector<std::unique_ptr<TABSQuery>> queries_;
};

// ---- SQLite ----

class Lite final : public Engine {
 public:
  explicit Lite(const std::string& file) {
    file_.Create(file, {"PRAGMA page_size=4096", "PRAGMA locking_mode=EXCLUSIVE", "PRAGMA case_sensitive_like=ON"});
  }

  SqliteFile& File() { return file_; }

  void Prepare(const std::vector<Texts>& statements) {
    for (sqlite3_stmt* statement : statements_) sqlite3_finalize(statement);
    statements_.clear();
    for (const Texts& text : statements) {
      sqlite3_stmt* statement = nullptr;
      if (sqlite3_prepare_v2(file_.Handle(), text.Lite.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        Fail(text.Lite + ": " + sqlite3_errmsg(file_.Handle()));
      }
      statements_.push_back(statement);
    }
  }

  ~Lite() override {
    for (sqlite3_stmt* statement : statements_) sqlite3_finalize(statement);
  }
  Lite(const Lite&) = delete;
  Lite& operator=(const Lite&) = delete;

  Outcome Read(int32_t statement, const std::vector<Value>& values) override {
    sqlite3_stmt* s = Bind(statement, values);
    Outcome outcome;
    const int count = sqlite3_column_count(s);
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(s)) == SQLITE_ROW) {
      for (int i = 0; i < count; ++i) {
        switch (sqlite3_column_type(s, i)) {
          case SQLITE_INTEGER: outcome.Numbers += static_cast<double>(sqlite3_column_int64(s, i)); break;
          case SQLITE_FLOAT: outcome.Numbers += sqlite3_column_double(s, i); break;
          case SQLITE_TEXT: outcome.TextBytes += sqlite3_column_bytes(s, i); break;
          default: break;
        }
      }
      ++outcome.Rows;
    }
    if (step != SQLITE_DONE) Fail(std::string("sqlite step: ") + sqlite3_errmsg(file_.Handle()));
    sqlite3_reset(s);
    return outcome;
  }

  int64_t Change(int32_t statement, const std::vector<Value>& values) override {
    sqlite3_stmt* s = Bind(statement, values);
    if (sqlite3_step(s) != SQLITE_DONE) Fail(std::string("sqlite change: ") + sqlite3_errmsg(file_.Handle()));
    sqlite3_reset(s);
    return sqlite3_changes(file_.Handle());
  }

  void Begin() override { file_.Exec("BEGIN"); }
  void Commit() override { file_.Exec("COMMIT"); }

 private:
  sqlite3_stmt* Bind(int32_t statement, const std::vector<Value>& values) {
    sqlite3_stmt* s = statements_.at(static_cast<size_t>(statement));
    for (size_t i = 0; i < values.size(); ++i) {
      const int at = static_cast<int>(i) + 1;
      if (values[i].IsFloat) {
        sqlite3_bind_double(s, at, values[i].Float);
      } else {
        sqlite3_bind_int64(s, at, values[i].Integer);
      }
    }
    return s;
  }

  SqliteFile file_;
  std::vector<sqlite3_stmt*> statements_;
};

// ---- loading ----

struct Table {
  const char* Name;
  std::vector<BenchField> Fields;
  std::vector<std::pair<std::string, std::string>> Indexes;  // index name, field
};

std::vector<Table> Schema() {
  return {
      {"MATERIAL", {{"ID", atInteger}, {"NAME", atString, 40}, {"UNIT", atString, 8}, {"PRICE", atFloat}}, {}},
      {"NEST_T", {{"ID", atInteger}, {"K", atInteger}, {"V", atInteger}}, {}},
      {"NEST_U", {{"ID", atInteger}, {"K", atInteger}, {"V", atInteger}}, {}},
      {"NEST_W", {{"ID", atInteger}, {"K", atInteger}, {"V", atInteger}}, {}},
      {"RANK_D", {{"ID", atInteger}, {"K", atInteger}}, {}},
      {"MODEL",
       {{"ID", atInteger}, {"CLASSID", atInteger}, {"NAME", atString, 40}},
       {{"MODEL_CLASS", "CLASSID"}, {"MODEL_NAME", "NAME"}}},
      {"SPEC",
       {{"ID", atInteger}, {"MODELID", atInteger}, {"CODE", atString, 12}, {"NAME", atString, 60}, {"FIXCOST", atFloat}},
       {{"SPEC_MODEL", "MODELID"}, {"SPEC_CODE", "CODE"}}},
      {"NORM",
       {{"ID", atInteger}, {"SPECID", atInteger}, {"MATERIALID", atInteger}, {"AMOUNT", atFloat}},
       {{"NORM_SPEC", "SPECID"}, {"NORM_MATERIAL", "MATERIALID"}}},
      {"QUOTE", {{"ID", atInteger}, {"CUSTOMER", atString, 40}, {"TOTAL", atFloat}}, {}},
      {"QLINE",
       {{"ID", atInteger}, {"QUOTEID", atInteger}, {"SPECID", atInteger}, {"QTY", atFloat}, {"PRICE", atFloat}},
       {{"QLINE_QUOTE", "QUOTEID"}, {"QLINE_SPEC", "SPECID"}}},
      {"QSAVE",
       {{"ID", atInteger}, {"QUOTEID", atInteger}, {"SPECID", atInteger}, {"QTY", atFloat}, {"PRICE", atFloat}},
       {{"QSAVE_QUOTE", "QUOTEID"}, {"QSAVE_SPEC", "SPECID"}}},
  };
}

// The row `id` of a table as values in field order: what both loaders
// store.
struct Cell {
  bool IsText = false;
  Value Number;
  std::string Text;
};
using RowMaker = std::function<std::vector<Cell>(int32_t id)>;

Cell N(int64_t v) { return {false, Int(v), {}}; }
Cell F(double v) { return {false, Real(v), {}}; }
Cell T(std::string v) { return {true, {}, std::move(v)}; }

std::vector<Cell> LineRow(int32_t id, const Sizes& s) {
  return {N(id), N(LineQuote(id, s)), N(LineSpec(id, s)), F(LineQty(id)), F(LinePrice(id))};
}

struct Filler {
  const char* Table;
  int32_t First;
  int32_t Last;
  RowMaker Row;
};

std::vector<Filler> Fillers(const Sizes& s) {
  return {
      {"MATERIAL", 1, s.Materials,
       [](int32_t id) { return std::vector<Cell>{N(id), T(MaterialName(id)), T(id % 3 == 0 ? "m" : "kg"),
                                                 F(MaterialPrice(id))}; }},
      {"NEST_T", 1, kNestRows, [](int32_t id) { return std::vector<Cell>{N(id), N(NestKey(id, 21)), N(id % 10)}; }},
      {"NEST_U", 1, kNestRows, [](int32_t id) { return std::vector<Cell>{N(id), N(NestKey(id, 22)), N(id % 10)}; }},
      {"NEST_W", 1, kNestRows, [](int32_t id) { return std::vector<Cell>{N(id), N(NestKey(id, 23)), N(id % 10)}; }},
      {"RANK_D", 1, kRankRows, [](int32_t id) { return std::vector<Cell>{N(id), N(RankKey(id))}; }},
      {"MODEL", 1, s.Models,
       [](int32_t id) { return std::vector<Cell>{N(id), N(ModelClass(id)), T(ModelName(id))}; }},
      {"SPEC", 1, s.Specs,
       [s](int32_t id) {
         return std::vector<Cell>{N(id), N(SpecModel(id, s)), T(SpecCode(id)), T(CableName(id)), F(SpecFixedCost(id))};
       }},
      {"NORM", 1, s.Norms(),
       [s](int32_t id) {
         return std::vector<Cell>{N(id), N(NormSpec(id, s)), N(NormMaterial(id, s)), F(NormAmount(id))};
       }},
      {"QUOTE", 1, s.Quotes, [](int32_t id) { return std::vector<Cell>{N(id), T(Customer(id)), F(QuoteTotal(id))}; }},
      {"QLINE", 1, s.Lines(), [s](int32_t id) { return LineRow(id, s); }},
  };
}

void AppendOurs(TABSDatabase& database, const char* table_name, int32_t first, int32_t last, const RowMaker& row) {
  TABSTable table;
  table.SetDatabaseName(database.DatabaseName());
  table.SetTableName(table_name);
  table.Open();
  std::vector<platform::Field*> fields;
  for (int32_t i = 0; i < table.FieldCount(); ++i) fields.push_back(&table.Fields(i));
  database.StartTransaction();
  for (int32_t id = first; id <= last; ++id) {
    const std::vector<Cell> cells = row(id);
    table.Append();
    for (size_t i = 0; i < cells.size(); ++i) {
      if (cells[i].IsText) {
        fields[i]->SetAsString(cells[i].Text);
      } else if (cells[i].Number.IsFloat) {
        fields[i]->SetAsFloat(cells[i].Number.Float);
      } else {
        fields[i]->SetAsInteger(static_cast<int32_t>(cells[i].Number.Integer));
      }
    }
    table.Post();
  }
  database.Commit();
  table.Close();
}

void AppendLite(SqliteFile& file, const char* table_name, int32_t first, int32_t last, const RowMaker& row) {
  const size_t count = row(first).size();
  std::string insert = std::string("INSERT INTO ") + table_name + " VALUES (";
  for (size_t i = 0; i < count; ++i) insert += i > 0 ? ", ?" : "?";
  insert += ")";
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(file.Handle(), insert.c_str(), -1, &statement, nullptr) != SQLITE_OK) Fail(insert);
  file.Exec("BEGIN");
  for (int32_t id = first; id <= last; ++id) {
    const std::vector<Cell> cells = row(id);
    for (size_t i = 0; i < cells.size(); ++i) {
      const int at = static_cast<int>(i) + 1;
      if (cells[i].IsText) {
        sqlite3_bind_text(statement, at, cells[i].Text.c_str(), static_cast<int>(cells[i].Text.size()),
                          SQLITE_TRANSIENT);
      } else if (cells[i].Number.IsFloat) {
        sqlite3_bind_double(statement, at, cells[i].Number.Float);
      } else {
        sqlite3_bind_int64(statement, at, cells[i].Number.Integer);
      }
    }
    if (sqlite3_step(statement) != SQLITE_DONE) Fail(std::string("sqlite load: ") + sqlite3_errmsg(file.Handle()));
    sqlite3_reset(statement);
  }
  file.Exec("COMMIT");
  sqlite3_finalize(statement);
}

void CreateLite(SqliteFile& file) {
  for (const Table& table : Schema()) {
    std::string create = std::string("CREATE TABLE ") + table.Name + " (";
    for (size_t i = 0; i < table.Fields.size(); ++i) {
      const BenchField& field = table.Fields[i];
      create += i > 0 ? ", " : "";
      create += field.Name;
      create += field.Type == atFloat ? " REAL" : field.Type == atString ? " TEXT" : " INTEGER";
      if (i == 0) create += " PRIMARY KEY";
    }
    file.Exec(create + ")");
    for (const auto& [index, field] : table.Indexes) {
      file.Exec("CREATE INDEX " + index + " ON " + table.Name + " (" + field + ")");
    }
  }
}

// ---- one size: both engines loaded ----

struct World {
  World(const Sizes& sizes, const std::string& tag)
      : TheSizes(sizes),
        TheOurs("BENCH" + tag, (BenchFolder() / ("ours_" + tag + ".abs")).string()),
        TheLite((BenchFolder() / ("lite_" + tag + ".db")).string()) {
    for (const Table& table : Schema()) CreateKeyedTable(*TheOurs.Database().Handle(), table.Name, table.Fields,
                                                         table.Indexes);
    CreateLite(TheLite.File());
    for (const Filler& filler : Fillers(sizes)) {
      AppendOurs(TheOurs.Database(), filler.Table, filler.First, filler.Last, filler.Row);
      AppendLite(TheLite.File(), filler.Table, filler.First, filler.Last, filler.Row);
    }
    TABSQuery index;
    index.SetDatabaseName(TheOurs.Database().DatabaseName());
    index.SQL().SetText(kRankIndex);
    index.ExecSQL();
    TheLite.File().Exec(kRankIndex);
    TheLite.File().Exec("ANALYZE");
  }

  Engine& Of(int32_t engine) { return engine == 0 ? static_cast<Engine&>(TheOurs) : TheLite; }

  Sizes TheSizes;
  Ours TheOurs;
  Lite TheLite;
};

World* g_world = nullptr;

// Shapes the planner answers through indexes or sets rather than row by
// row: long IN lists over a column no index serves, joins on an expression
// or a range of the outer row, an OR of two indexed equalities, and a LEFT
// JOIN whose WHERE drops its NULL rows.
void AddPlannerShapeCases(std::vector<Case>& cases) {
  const auto once = [](Engine& engine, const Sizes&) { return engine.Read(0, {}); };
  std::string quarters;  // 2,000 odd quarters: half the costs are among them
  for (int32_t k = 0; k < 2000; ++k) {
    char value[32];
    std::snprintf(value, sizeof value, "%s%.2f", k > 0 ? ", " : "", static_cast<double>(2 * k + 1) / 4.0);
    quarters += value;
  }
  const std::string in_2000 = "select count(*) from SPEC where FIXCOST in (" + quarters + ")";
  cases.push_back({"in_list_2000", {{in_2000, in_2000}}, once, nullptr, 1});
  std::string integers;
  for (int32_t k = 0; k < 50; ++k) integers += (k > 0 ? ", " : "") + std::to_string(k);
  const std::string in_50 = "select count(*) from SPEC where FIXCOST in (" + integers + ")";
  cases.push_back({"in_list_50", {{in_50, in_50}}, once, nullptr, 1});
  const std::string join_eq =
      "select count(*), sum(md.CLASSID) from MATERIAL m join MODEL md on md.ID = m.ID + 1 where m.ID <= 1000";
  cases.push_back({"join_expression", {{join_eq, join_eq}}, once, nullptr, 1});
  const std::string join_range = "select count(*), sum(md.CLASSID) from MATERIAL m join MODEL md "
                                 "on md.ID between m.ID and m.ID + 1 where m.ID <= 1000";
  cases.push_back({"join_range", {{join_range, join_range}}, once, nullptr, 1});
  constexpr int32_t kOrRuns = 100;
  cases.push_back({"or_two_indexes",
                   {{"select ID, NAME from SPEC where MODELID = :model or ID = :id",
                     "select ID, NAME from SPEC where MODELID = ? or ID = ?"}},
                   [](Engine& engine, const Sizes& s) {
                     Outcome total;
                     for (int32_t run = 0; run < kOrRuns; ++run) {
                       total.Add(engine.Read(0, {Int(1 + Mix(run, 14) % s.Models), Int(1 + Mix(run, 15) % s.Specs)}));
                     }
                     return total;
                   },
                   nullptr,
                   kOrRuns});
  constexpr int32_t kLeftJoinRuns = 10;
  cases.push_back({"left_join_where",
                   {{"select s.ID, s.CODE from SPEC s left join MODEL md on s.MODELID = md.ID where md.CLASSID = :class",
                     "select s.ID, s.CODE from SPEC s left join MODEL md on s.MODELID = md.ID where md.CLASSID = ?"}},
                   [](Engine& engine, const Sizes&) {
                     Outcome total;
                     for (int32_t run = 0; run < kLeftJoinRuns; ++run) {
                       total.Add(engine.Read(0, {Int(1 + run * 7 % 50)}));
                     }
                     return total;
                   },
                   nullptr,
                   kLeftJoinRuns});
}

// A statement read `runs` times, the same text in both engines.
Case ReadRepeated(const std::string& name, const std::string& text, int32_t runs) {
  return {name,
          {{text, text}},
          [runs](Engine& engine, const Sizes&) {
            Outcome total;
            for (int32_t run = 0; run < runs; ++run) total.Add(engine.Read(0, {}));
            return total;
          },
          nullptr,
          runs};
}

// A statement read once, the same text in both engines.
Case ReadOnce(const std::string& name, const std::string& text) { return ReadRepeated(name, text, 1); }

// An UPDATE in one transaction, checked by the changed table read back
// (the second statement).
Case ChangeOnce(const std::string& name, const std::string& update, const std::string& check) {
  return {name,
          {{update, update}, {check, check}},
          [](Engine& engine, const Sizes&) {
            Outcome outcome;
            engine.Begin();
            outcome.Rows += engine.Change(0, {});
            engine.Commit();
            return outcome;
          },
          nullptr,
          1};
}

// Key lists and ranges over indexes: an IN list of 2,000 values on the
// unique ID of SPEC (100,000 rows), a BETWEEN on it, and ORs of an indexed
// equality with a range or a list. The last three read a few dozen records
// at most, so each is timed as a batch of 1,000 runs: one run is a few
// microseconds, near what reading the processor clock costs.
void AddIndexRangeCases(std::vector<Case>& cases) {
  constexpr int32_t kShortRuns = 1000;
  std::string ids;  // every 50th specification
  for (int32_t k = 0; k < 2000; ++k) ids += (k > 0 ? ", " : "") + std::to_string(1 + k * 50);
  cases.push_back(ReadOnce("in_list_unique_2000", "select count(*), sum(MODELID) from SPEC where ID in (" + ids + ")"));
  cases.push_back(ReadRepeated("between_unique", "select count(*) from SPEC where ID between 7 and 9", kShortRuns));
  cases.push_back(ReadRepeated("or_equal_between",
                               "select count(*) from SPEC where MODELID = 5 or MODELID between 7 and 9", kShortRuns));
  cases.push_back(ReadRepeated("or_equal_in_list", "select count(*) from SPEC where MODELID = 5 or ID in (7, 8, 9)",
                               kShortRuns));
}

// Grouping by a column no index serves: the customer's name of 20,000
// quotes, the quantity of 200,000 quote lines.
void AddUnindexedGroupCases(std::vector<Case>& cases) {
  cases.push_back(ReadOnce("group_unindexed_text",
                           "select CUSTOMER, count(*), sum(TOTAL) from QUOTE group by CUSTOMER"));
  cases.push_back(ReadOnce("group_unindexed_float", "select QTY, count(*), sum(PRICE) from QLINE group by QTY"));
}

// Existence tests and subqueries over the 500-row NEST tables, whose K and
// V no index serves.
void AddSubqueryShapeCases(std::vector<Case>& cases) {
  cases.push_back(ReadOnce("not_exists_unindexed",
                           "select count(*), sum(t.K) from NEST_T t where not exists "
                           "(select * from NEST_U u where u.K = t.ID)"));
  cases.push_back(ReadOnce("not_exists_two_ranges",
                           "select count(*) from NEST_T t where exists (select * from NEST_U x where x.K = t.K "
                           "and not exists (select * from NEST_U y where y.ID >= x.ID and y.ID >= t.ID))"));
  cases.push_back(ReadOnce("constant_in_chain",
                           "select count(*) from NEST_T t where exists (select * from NEST_U x where x.K = t.ID "
                           "and exists (select * from NEST_W y where y.K = x.ID and 9 in (-1, 13)))"));
  // Of the first 64 rows of NEST_T only: it took seconds over all 500.
  cases.push_back(ReadOnce("exists_derived_in",
                           "select count(*) from NEST_T o where o.ID <= 64 and exists (select * from "
                           "(select * from NEST_U x where 14 in (select y.ID from NEST_W y where y.ID < o.ID "
                           "and y.K >= x.ID)) d where d.ID = o.K)"));
  cases.push_back(ReadOnce("exists_in",
                           "select count(*) from NEST_T o where exists (select * from NEST_U x "
                           "where 14 in (select y.ID from NEST_W y where y.ID < o.ID and y.K >= x.ID) "
                           "and x.ID = o.K)"));
  // Of the first 10 rows of NEST_T only (it took seconds over 300): each
  // row asks a derived table of a correlated count.
  cases.push_back(ChangeOnce("update_derived_max",
                             "update NEST_T set V = (select max(d.ID) from (select * from NEST_U x where x.K > "
                             "(select count(*) from NEST_U y where y.ID < x.ID)) d where d.K = NEST_T.K) "
                             "where ID <= 10",
                             "select count(*), sum(V) from NEST_T"));
  cases.push_back(ChangeOnce("update_in_union",
                             "update NEST_T set V = case when 5 in (select y.V from NEST_U y where y.K = NEST_T.ID "
                             "union select w.V from NEST_W w where w.K = NEST_T.ID) then 1 else 0 end "
                             "where ID <= 300",
                             "select count(*), sum(V) from NEST_T"));
}

// Outer joins on an expression or a range of the other row (2,000 x 2,000
// materials), and an inner join through a descending index.
void AddOuterJoinCases(std::vector<Case>& cases) {
  cases.push_back(ReadOnce("left_join_expression",
                           "select count(*), sum(a.ID) from MATERIAL b left join MATERIAL a on a.ID = b.ID + 1"));
  cases.push_back(ReadOnce("left_join_between", "select count(*), sum(a.ID) from MATERIAL b left join MATERIAL a "
                                                "on a.ID between b.ID + 1 and b.ID + 2"));
  cases.push_back(ReadOnce("right_join_expression",
                           "select count(*), sum(a.ID) from MATERIAL a right join MATERIAL b on a.ID = b.ID + 1"));
  cases.push_back(ReadOnce("join_descending_index",
                           "select count(*), sum(r.ID) from MATERIAL m join RANK_D r on r.K = m.ID "
                           "where m.ID <= 1000"));
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  AddPlannerShapeCases(cases);
  AddIndexRangeCases(cases);
  AddUnindexedGroupCases(cases);
  AddSubqueryShapeCases(cases);
  AddOuterJoinCases(cases);
  const auto read_many = [](int32_t runs, const std::function<std::vector<Value>(int32_t run, const Sizes&)>& values) {
    return [runs, values](Engine& engine, const Sizes& sizes) {
      Outcome total;
      for (int32_t run = 0; run < runs; ++run) total.Add(engine.Read(0, values(run, sizes)));
      return total;
    };
  };
  cases.push_back({"point_lookup",
                   {{"select * from SPEC where ID = :id", "select * from SPEC where ID = ?"}},
                   read_many(kPointRuns,
                             [](int32_t run, const Sizes& s) {
                               return std::vector<Value>{Int(1 + Mix(run, 11) % s.Specs)};
                             }),
                   nullptr,
                   kPointRuns});
  cases.push_back(
      {"spec_cost",
       {{"select sum(n.AMOUNT * m.PRICE) as COST from NORM n join MATERIAL m on n.MATERIALID = m.ID "
         "where n.SPECID = :spec",
         "select sum(n.AMOUNT * m.PRICE) as COST from NORM n join MATERIAL m on n.MATERIALID = m.ID "
         "where n.SPECID = ?"}},
       read_many(kSpecCostRuns,
                 [](int32_t run, const Sizes& s) { return std::vector<Value>{Int(1 + Mix(run, 12) % s.Specs)}; }),
       nullptr,
       kSpecCostRuns});
  cases.push_back({"all_costs",
                   {{"select n.SPECID, sum(n.AMOUNT * m.PRICE) as COST from NORM n join MATERIAL m "
                     "on n.MATERIALID = m.ID group by n.SPECID",
                     "select n.SPECID, sum(n.AMOUNT * m.PRICE) as COST from NORM n join MATERIAL m "
                     "on n.MATERIALID = m.ID group by n.SPECID"}},
                   read_many(1, [](int32_t, const Sizes&) { return std::vector<Value>{}; }),
                   nullptr,
                   1});
  const std::string like = std::string("'") + kLikePrefix + "%'";
  cases.push_back({"join3_like",
                   {{"select s.ID, s.NAME, n.MATERIALID, n.AMOUNT from MODEL md join SPEC s on s.MODELID = md.ID "
                     "join NORM n on n.SPECID = s.ID where md.NAME like " + like,
                     "select s.ID, s.NAME, n.MATERIALID, n.AMOUNT from MODEL md join SPEC s on s.MODELID = md.ID "
                     "join NORM n on n.SPECID = s.ID where md.NAME like " + like}},
                   read_many(1, [](int32_t, const Sizes&) { return std::vector<Value>{}; }),
                   nullptr,
                   1});
  // The selective condition is on the smallest table, listed last: the
  // join is driven from the few models of one class, not from the norms.
  const std::string join3_small =
      "select s.ID, s.CODE, n.MATERIALID, n.AMOUNT from NORM n join SPEC s on n.SPECID = s.ID "
      "join MODEL md on s.MODELID = md.ID where md.CLASSID = ";
  cases.push_back({"join3_small_driver",
                   {{join3_small + ":class", join3_small + "?"}},
                   read_many(kJoinDriverRuns,
                             [](int32_t run, const Sizes&) { return std::vector<Value>{Int(1 + run * 7 % 50)}; }),
                   nullptr,
                   kJoinDriverRuns});
  // One table read whole in the order its records are stored: the row loop
  // and the field reads alone, no index, no condition.
  cases.push_back({"scan_10k",
                   {{"select top 10000 ID, MODELID, CODE, NAME, FIXCOST from SPEC",
                     "select ID, MODELID, CODE, NAME, FIXCOST from SPEC limit 10000"}},
                   read_many(1, [](int32_t, const Sizes&) { return std::vector<Value>{}; }),
                   nullptr,
                   1});
  cases.push_back({"order_top",
                   {{"select top 50 ID, CODE, NAME from SPEC order by CODE",
                     "select ID, CODE, NAME from SPEC order by CODE limit 50"}},
                   read_many(kTopRuns, [](int32_t, const Sizes&) { return std::vector<Value>{}; }),
                   nullptr,
                   kTopRuns});
  cases.push_back({"group_count",
                   {{"select MODELID, count(*) as N from SPEC group by MODELID",
                     "select MODELID, count(*) as N from SPEC group by MODELID"}},
                   read_many(1, [](int32_t, const Sizes&) { return std::vector<Value>{}; }),
                   nullptr,
                   1});
  cases.push_back({"in_subquery",
                   {{"select ID, NAME from SPEC where MODELID in (select ID from MODEL where CLASSID = :class)",
                     "select ID, NAME from SPEC where MODELID in (select ID from MODEL where CLASSID = ?)"}},
                   read_many(kInRuns,
                             [](int32_t run, const Sizes&) { return std::vector<Value>{Int(1 + run * 5 % 50)}; }),
                   nullptr,
                   kInRuns});
  // A value of subqueries three deep, each correlated with the one around
  // it: read by a SELECT, then set by an UPDATE of one row, which is to
  // cost what the SELECT of its value costs.
  const std::string nested_value =
      "(select count(*) from NEST_U q5 where q5.K = (select sum(q6.K) from NEST_W q6 where exists "
      "(select * from NEST_W q8 where q8.ID = q6.K) and q6.K = q5.ID))";
  cases.push_back({"nested_value_select",
                   {{"select " + nested_value + " as N from NEST_T where ID = :id",
                     "select " + nested_value + " as N from NEST_T where ID = ?"}},
                   read_many(1, [](int32_t, const Sizes&) { return std::vector<Value>{Int(1)}; }),
                   nullptr,
                   1});
  cases.push_back({"nested_value_update",
                   {{"update NEST_T set V = " + nested_value + " where ID = :id",
                     "update NEST_T set V = " + nested_value + " where ID = ?"},
                    {"select sum(V) from NEST_T", "select sum(V) from NEST_T"}},
                   [](Engine& engine, const Sizes&) {
                     Outcome outcome;
                     engine.Begin();
                     outcome.Rows += engine.Change(0, {Int(1)});
                     engine.Commit();
                     return outcome;
                   },
                   nullptr,
                   1});
  cases.push_back({"update_200",
                   {{"update QLINE set QTY = :qty, PRICE = :price where ID = :id",
                     "update QLINE set QTY = ?, PRICE = ? where ID = ?"},
                    {"select sum(QTY), sum(PRICE) from QLINE", "select sum(QTY), sum(PRICE) from QLINE"}},
                   [](Engine& engine, const Sizes& s) {
                     // Each unit of an engine writes other values than its
                     // last one, so every update really changes its row.
                     static std::map<const Engine*, int32_t> units;
                     const int32_t turn = units[&engine]++;
                     Outcome outcome;
                     engine.Begin();
                     for (int32_t i = 0; i < kUpdateRows; ++i) {
                       const int32_t id = 1 + static_cast<int32_t>(Mix(i, 13) % s.Lines());
                       outcome.Rows += engine.Change(
                           0, {Real(500 + (id + turn) % 7), Real(LinePrice(id) + 0.25 * (1 + turn % 2)), Int(id)});
                     }
                     engine.Commit();
                     return outcome;
                   },
                   nullptr,
                   1});
  cases.push_back({"insert_10k",
                   {{"insert into QSAVE (ID, QUOTEID, SPECID, QTY, PRICE) values (:id, :quote, :spec, :qty, :price)",
                     "insert into QSAVE (ID, QUOTEID, SPECID, QTY, PRICE) values (?, ?, ?, ?, ?)"},
                    {"delete from QSAVE", "delete from QSAVE"}},
                   [](Engine& engine, const Sizes& s) {
                     Outcome outcome;
                     engine.Begin();
                     for (int32_t id = 1; id <= kInsertRows; ++id) {
                       outcome.Rows += engine.Change(0, {Int(id), Int(LineQuote(id, s)), Int(LineSpec(id, s)),
                                                         Real(LineQty(id)), Real(LinePrice(id))});
                     }
                     engine.Commit();
                     return outcome;
                   },
                   [](int32_t engine, const Sizes&) { g_world->Of(engine).Change(1, {}); },
                   1});
  // A saved quote copied from its lines: the SELECT's result (a join) goes
  // into the table once.
  cases.push_back(
      {"insert_select",
       {{"insert into QSAVE (ID, QUOTEID, SPECID, QTY, PRICE) select l.ID, l.QUOTEID, l.SPECID, l.QTY, l.PRICE "
         "from QUOTE q join QLINE l on l.QUOTEID = q.ID where q.ID >= :lo and q.ID < :hi",
         "insert into QSAVE (ID, QUOTEID, SPECID, QTY, PRICE) select l.ID, l.QUOTEID, l.SPECID, l.QTY, l.PRICE "
         "from QUOTE q join QLINE l on l.QUOTEID = q.ID where q.ID >= ? and q.ID < ?"},
        {"delete from QSAVE", "delete from QSAVE"},
        {"select count(*), sum(QTY), sum(PRICE), sum(SPECID) from QSAVE",
         "select count(*), sum(QTY), sum(PRICE), sum(SPECID) from QSAVE"}},
       [](Engine& engine, const Sizes& s) {
         const int32_t lo = s.Quotes / 4;
         Outcome outcome;
         engine.Begin();
         outcome.Rows += engine.Change(0, {Int(lo), Int(lo + kDeleteQuotes)});
         engine.Commit();
         return outcome;
       },
       [](int32_t engine, const Sizes&) { g_world->Of(engine).Change(1, {}); },
       1});
  cases.push_back(
      {"delete_1k_quotes",
       {{"delete from QLINE where QUOTEID >= :lo and QUOTEID < :hi", "delete from QLINE where QUOTEID >= ? and QUOTEID < ?"},
        {"delete from QUOTE where ID >= :lo and ID < :hi", "delete from QUOTE where ID >= ? and ID < ?"}},
       [](Engine& engine, const Sizes& s) {
         const int32_t lo = s.Quotes / 2;
         Outcome outcome;
         engine.Begin();
         outcome.Rows += engine.Change(0, {Int(lo), Int(lo + kDeleteQuotes)});
         outcome.Rows += engine.Change(1, {Int(lo), Int(lo + kDeleteQuotes)});
         engine.Commit();
         return outcome;
       },
       [](int32_t engine, const Sizes& s) {
         const int32_t lo = s.Quotes / 2;
         const int32_t hi = lo + kDeleteQuotes - 1;
         const RowMaker quote = [](int32_t id) {
           return std::vector<Cell>{N(id), T(Customer(id)), F(QuoteTotal(id))};
         };
         const RowMaker line = [s](int32_t id) { return LineRow(id, s); };
         const int32_t first_line = (lo - 1) * s.LinesPerQuote + 1;
         const int32_t last_line = hi * s.LinesPerQuote;
         if (engine == 0) {
           AppendOurs(g_world->TheOurs.Database(), "QUOTE", lo, hi, quote);
           AppendOurs(g_world->TheOurs.Database(), "QLINE", first_line, last_line, line);
         } else {
           AppendLite(g_world->TheLite.File(), "QUOTE", lo, hi, quote);
           AppendLite(g_world->TheLite.File(), "QLINE", first_line, last_line, line);
         }
       },
       1});
  return cases;
}

// ---- running ----

struct Figure {
  int64_t Rows = 0;
  double OursMs = 0;
  double LiteMs = 0;
};

// What a change left behind, for the check: the changed table read back.
Outcome AfterChange(const Case& c, Engine& engine) {
  if (c.Name == "nested_value_update" || c.Name.rfind("update_", 0) == 0) {
    return engine.Read(1, {});
  }
  if (c.Name == "insert_select") return engine.Read(2, {});
  return {};
}

Figure Measure(const Case& c, int32_t repeat) {
  World& world = *g_world;
  world.TheOurs.Prepare(c.Statements);
  world.TheLite.Prepare(c.Statements);
  // Untimed: the two must agree, on what the unit gave and on what a change
  // left in its table.
  std::array<Outcome, 2> unit;
  std::array<Outcome, 2> check;
  for (int32_t engine = 0; engine < 2; ++engine) {
    Engine& it = world.Of(engine);
    unit[static_cast<size_t>(engine)] = c.Run(it, world.TheSizes);
    check[static_cast<size_t>(engine)] = unit[static_cast<size_t>(engine)];
    check[static_cast<size_t>(engine)].Add(AfterChange(c, it));
    if (c.Restore) c.Restore(engine, world.TheSizes);
  }
  if (!(check[0] == check[1])) {
    char text[512];
    std::snprintf(text, sizeof text, "%s: ours rows=%lld sum=%.17g text=%lld, sqlite rows=%lld sum=%.17g text=%lld",
                  c.Name.c_str(), static_cast<long long>(check[0].Rows), check[0].Numbers,
                  static_cast<long long>(check[0].TextBytes), static_cast<long long>(check[1].Rows),
                  check[1].Numbers, static_cast<long long>(check[1].TextBytes));
    Fail(text);
  }
  std::array<std::vector<double>, 2> times;
  for (int32_t round = 0; round < repeat; ++round) {
    for (int32_t engine = 0; engine < 2; ++engine) {
      Outcome outcome;
      const double seconds = SecondsOf([&] { outcome = c.Run(world.Of(engine), world.TheSizes); }, true);
      if (c.Restore) c.Restore(engine, world.TheSizes);
      if (!(outcome == unit[0])) Fail(c.Name + ": the outcome changed between runs");
      times[static_cast<size_t>(engine)].push_back(seconds * 1e3 / c.Units);
    }
  }
  return {unit[0].Rows, Median(times[0]), Median(times[1])};
}

struct Options {
  bool Large = false;
  int32_t Repeat = 3;
  std::string Only;
  double Scale = 1.0;
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--large") {
      options.Large = true;
    } else if (arg.rfind("--repeat=", 0) == 0) {
      options.Repeat = std::max(1, std::atoi(arg.c_str() + 9));
    } else if (arg.rfind("--only=", 0) == 0) {
      options.Only = arg.substr(7);
    } else if (arg.rfind("--scale=", 0) == 0) {
      options.Scale = std::atof(arg.c_str() + 8);
      if (options.Scale <= 0) Fail("--scale wants a positive factor");
    } else {
      Fail("unknown option " + arg + " (--large, --repeat=N, --only=<case>, --scale=F)");
    }
  }
  return options;
}

}  // namespace
}  // namespace roz::bench

int main(int argc, char** argv) {
  using namespace roz::bench;  // NOLINT(google-build-using-namespace): the program's own names
  int status = 0;
  try {
    const Options options = ParseOptions(argc, argv);
    roz::RegisterSQLLayer();
    roz::TABSEngineRuntime runtime;
    std::vector<double> factors = {options.Scale};
    if (options.Large) factors.push_back(options.Scale * 2);
    // Figures by size, then case.
    std::vector<std::vector<std::pair<std::string, Figure>>> figures;
    for (size_t size = 0; size < factors.size(); ++size) {
      const Sizes sizes = Scaled(factors[size]);
      std::fprintf(stderr, "loading %d specifications, %d norms, %d quote lines...\n", sizes.Specs, sizes.Norms(),
                   sizes.Lines());
      auto world = std::make_unique<World>(sizes, std::to_string(size + 1) + "x");
      g_world = world.get();
      figures.emplace_back();
      for (const Case& c : Cases()) {
        if (!options.Only.empty() && ("," + options.Only + ",").find("," + c.Name + ",") == std::string::npos) continue;
        const Figure figure = Measure(c, options.Repeat);
        std::printf("%s rows=%lld ours_ms=%.4f sqlite_ms=%.4f ratio=%.2f%s\n", c.Name.c_str(),
                    static_cast<long long>(figure.Rows), figure.OursMs, figure.LiteMs, Ratio(figure.OursMs, figure.LiteMs),
                    size > 0 ? " (2x)" : "");
        std::fflush(stdout);
        figures.back().emplace_back(c.Name, figure);
      }
      g_world = nullptr;
    }
    if (figures.size() == 2) {
      for (size_t i = 0; i < figures[0].size(); ++i) {
        const Figure& one = figures[0][i].second;
        const Figure& two = figures[1][i].second;
        std::printf("%s growth=%.2f sqlite_growth=%.2f\n", figures[0][i].first.c_str(), Ratio(two.OursMs, one.OursMs),
                    Ratio(two.LiteMs, one.LiteMs));
      }
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    status = 1;
  }
  RemoveBenchFolder();
  return status;
}
