// SELECT through the query component against SQLite, on the same rows at
// two sizes: an indexed point lookup, an indexed range sorted by another
// column, and a LIKE scan over every row.
//
// Ours runs one read-only TABSQuery per case whose SQL is set once; only
// its parameters change, and every open parses the text anew. A run is
// open, read every column of every row through the typed field access,
// close. SQLite runs one prepared statement per case, bound, stepped and
// reset per run. Both files live in one temporary folder; ours has a
// primary index on ID, SQLite a unique index on id, journal_mode=DELETE,
// synchronous=FULL and case_sensitive_like=ON (so LIKE matches the same
// rows in both). Every run of every case first runs once untimed on both
// engines, and the row counts must agree in every run.
//
// Output, after Google Benchmark's own, one line per case and size:
//   <case> rows=<N> ours=<µs per run> sqlite=<µs per run> ratio=<ours/sqlite>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "bench/sqlite_bench_support.h"
#include "engine/core/values/data_types.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/local/local_engine.h"
#include "engine/datasets/local/local_session.h"
#include "engine/datasets/query/query.h"
#include "engine/datasets/runtime/engine_runtime.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/sql_startup.h"
#include "platform/db/field.h"
#include "platform/text/code_page.h"
#include "platform/text/date_time.h"

namespace roz::bench {
namespace {

// A fixed seed gives the same rows and parameters for a given size in each run of the program, so
// figures can be compared between runs.
constexpr uint32_t kSeed = 20261214;
constexpr std::array<int32_t, 2> kSizes = {10000, 100000};
constexpr int32_t kPointRuns = 1000;
constexpr int32_t kRangeRuns = 100;
// Width of the ID range; as IDs have no gaps, a range that lies within the table holds exactly
// this many rows.
constexpr int32_t kRangeRows = 1000;
constexpr int32_t kLikeRuns = 10;
// The Chinese marker word about 1% of the names hold.
constexpr const char* kMarker = "阻燃";

constexpr std::array<const char*, 8> kAsciiWords = {"YJV", "VV22", "RVV", "KVVP", "BVR", "3x2.5", "4x16+1x10",
                                                    "0.6/1kV"};
constexpr std::array<const char*, 8> kChineseWords = {"电力电缆", "控制电缆", "铜芯", "铝芯",
                                                      "屏蔽",     "铠装",     "交联聚乙烯", "聚氯乙烯"};

// The date is kept as three numbers because each engine stores it in its own form, a date field in
// ours and text in SQLite.
struct Row {
  int32_t Id = 0;
  std::string Code;
  std::string Name;  // UTF-8
  double Price = 0;
  int32_t Qty = 0;
  int32_t Year = 0;
  int32_t Month = 0;
  int32_t Day = 0;
};

// A run number indexes PointIds or RangeStarts, so the same run asks both engines for the same
// rows.
struct Data {
  std::vector<Row> Rows;  // IDs a fixed permutation of 1..N
  std::vector<int32_t> PointIds;
  std::vector<int32_t> RangeStarts;
};

// Builds everything from one generator in a fixed sequence; an added or moved draw changes all the
// values after it.
Data MakeData(int32_t size) {
  Data data;
  std::vector<int32_t> ids(static_cast<size_t>(size));
  // IDs are dense, 1..size, and only their order is shuffled. Rows thus arrive out of key order,
  // yet each ID drawn for a lookup exists.
  std::iota(ids.begin(), ids.end(), 1);
  std::mt19937 random(kSeed);
  std::shuffle(ids.begin(), ids.end(), random);
  std::uniform_int_distribution<size_t> word(0, kAsciiWords.size() - 1);
  std::uniform_int_distribution<int32_t> percent(0, 99);
  data.Rows.reserve(ids.size());
  for (const int32_t id : ids) {
    Row row;
    row.Id = id;
    char code[24];
    std::snprintf(code, sizeof code, "C%07d", id);
    row.Code = code;
    row.Name = std::string(kAsciiWords[word(random)]) + " " + kChineseWords[word(random)] + kChineseWords[word(random)] +
               " " + kAsciiWords[word(random)];
    // About one row in a hundred gets the marker. None of the words above contains it, so the LIKE
    // scan finds just these rows, around 100 of 10000.
    if (percent(random) == 0) row.Name += std::string(" ") + kMarker;
    // The length is checked after conversion because the NAME column is 60 wide in the engine's
    // encoding, not in UTF-8. Stopping here avoids loading names that would not fit the column.
    if (platform::Utf8ToEngine(row.Name).size() > 60) Fail("name longer than its column: " + row.Name);
    // Prices run from 0.00 to 999.99 in steps of a hundredth.
    row.Price = static_cast<double>(random() % 100000) / 100.0;
    row.Qty = static_cast<int32_t>(random() % 1000);
    row.Year = 2020 + static_cast<int32_t>(random() % 5);
    row.Month = 1 + static_cast<int32_t>(random() % 12);
    // Stopping at 28 keeps the date valid in each month, February included.
    row.Day = 1 + static_cast<int32_t>(random() % 28);
    data.Rows.push_back(std::move(row));
  }
  std::uniform_int_distribution<int32_t> any_id(1, size);
  for (int32_t i = 0; i < kPointRuns; ++i) data.PointIds.push_back(any_id(random));
  // The last start still leaves a full range: for 10000 rows it is 9001, which covers 9001..10000.
  std::uniform_int_distribution<int32_t> any_start(1, size - kRangeRows + 1);
  for (int32_t i = 0; i < kRangeRuns; ++i) data.RangeStarts.push_back(any_start(random));
  return data;
}

// The values index kCaseNames, the query arrays and the counts, so their order has to match; a new
// case goes before kCaseCount, which sizes the arrays and ends the loops.
enum Case { kPoint, kRangeOrder, kLikeScan, kCaseCount };
constexpr std::array<const char*, kCaseCount> kCaseNames = {"point", "range_order", "like_scan"};

// Number of different parameter sets of a case, not the number of timed iterations. LIKE takes no
// parameters and simply repeats the same query.
int32_t RunsOf(Case c) {
  switch (c) {
    case kPoint: return kPointRuns;
    case kRangeOrder: return kRangeRuns;
    case kLikeScan: return kLikeRuns;
    case kCaseCount: break;
  }
  return 0;
}

// ---- ours ----

class Ours {
 public:
  // Removes a leftover file before creating the new one. The size is part of the database name
  // because both sizes are open under one runtime at the same time.
  Ours(const std::string& file, int32_t size) {
    database_.SetDatabaseName("BENCH" + std::to_string(size));
    database_.SetDatabaseFileName(file);
    std::filesystem::remove(file);
    database_.CreateDatabase();
    database_.Open();
  }
  Ours(const Ours&) = delete;
  Ours& operator=(const Ours&) = delete;

  // Fills the table in one transaction, so a commit per row doesn't stretch the load. Field
  // references are looked up once and reused for each appended row.
  void Load(const std::vector<Row>& rows) {
    CreateKeyedTable(*database_.Handle(), "ITEMS",
                     {{"ID", atInteger}, {"CODE", atString, 20}, {"NAME", atString, 60}, {"PRICE", atFloat},
                      {"QTY", atInteger}, {"DAY", atDate}});
    TABSTable table;
    table.SetDatabaseName(database_.DatabaseName());
    table.SetTableName("ITEMS");
    table.Open();
    platform::Field& id = table.FieldByNameOrFail("ID");
    platform::Field& code = table.FieldByNameOrFail("CODE");
    platform::Field& name = table.FieldByNameOrFail("NAME");
    platform::Field& price = table.FieldByNameOrFail("PRICE");
    platform::Field& qty = table.FieldByNameOrFail("QTY");
    platform::Field& day = table.FieldByNameOrFail("DAY");
    database_.StartTransaction();
    for (const Row& row : rows) {
      table.Append();
      id.SetAsInteger(row.Id);
      code.SetAsString(row.Code);
      name.SetAsString(row.Name);
      price.SetAsFloat(row.Price);
      qty.SetAsInteger(row.Qty);
      day.SetAsDateTime(platform::EncodeDate(row.Year, row.Month, row.Day));
      table.Post();
    }
    database_.Commit();
  }

  // Needs the table from Load only once the queries run; here the texts are just assigned. The
  // null entry stands for the LIKE query, whose text is put together at run time from the marker.
  void Prepare() {
    const std::array<const char*, kCaseCount> texts = {
        "SELECT * FROM ITEMS WHERE ID = :id",
        "SELECT ID, CODE, NAME, PRICE FROM ITEMS WHERE ID >= :lo AND ID < :hi ORDER BY NAME",
        nullptr,
    };
    const std::string like = std::string("SELECT ID, NAME FROM ITEMS WHERE NAME LIKE '%") + kMarker + "%'";
    for (int32_t c = 0; c < kCaseCount; ++c) {
      auto query = std::make_unique<TABSQuery>();
      query->SetDatabaseName(database_.DatabaseName());
      query->SQL().SetText(texts[static_cast<size_t>(c)] != nullptr ? texts[static_cast<size_t>(c)] : like);
      queries_[static_cast<size_t>(c)] = std::move(query);
    }
  }

  // Parameters are set by position, in the order they appear in the text, so changing a query in
  // Prepare means changing this too. The run number must be below RunsOf(c), as it indexes the
  // parameter lists directly.
  int64_t Run(Case c, const Data& data, int32_t run) {
    TABSQuery& query = *queries_[static_cast<size_t>(c)];
    if (c == kPoint) {
      query.Params()[0].SetAsInteger(data.PointIds[static_cast<size_t>(run)]);
    } else if (c == kRangeOrder) {
      const int32_t lo = data.RangeStarts[static_cast<size_t>(run)];
      query.Params()[0].SetAsInteger(lo);
      // The upper bound is exclusive: lo = 9001 gives ID < 10001 and therefore 1000 rows.
      query.Params()[1].SetAsInteger(lo + kRangeRows);
    }
    query.Open();
    int64_t rows = 0;
    const int32_t count = query.FieldCount();
    for (; !query.Eof(); query.MoveNext()) {
      for (int32_t i = 0; i < count; ++i) {
        const platform::Field& field = query.Fields(i);
        // Reads each column through the accessor for its type and adds it to a running sum, so the
        // reads have a use. Text adds its length, floats and dates only their whole part.
        switch (field.DataType()) {
          case platform::FieldType::ftInteger: checksum_ += field.AsInteger(); break;
          case platform::FieldType::ftFloat: checksum_ += static_cast<int64_t>(field.AsFloat()); break;
          case platform::FieldType::ftDate: checksum_ += static_cast<int64_t>(field.AsDateTime()); break;
          default: checksum_ += static_cast<int64_t>(field.AsString().size()); break;
        }
      }
      ++rows;
    }
    // Closing lets the next run set new parameters and open the query from the start.
    query.Close();
    return rows;
  }

  int64_t Checksum() const { return checksum_; }

 private:
  TABSDatabase database_;
  std::array<std::unique_ptr<TABSQuery>, kCaseCount> queries_;
  int64_t checksum_ = 0;
};

// ---- SQLite ----

class Lite {
 public:
  // Loads the rows in the order ours got them, then prepares the three queries. The unique index
  // exists before the inserts, so it is kept up to date during the load.
  Lite(const std::string& file, const std::vector<Row>& rows) {
    file_.Create(file, {"PRAGMA case_sensitive_like=ON"});
    file_.Exec(
        "CREATE TABLE items(id INTEGER, code VARCHAR(20), name VARCHAR(60), price REAL, qty INTEGER, day TEXT)");
    file_.Exec("CREATE UNIQUE INDEX items_id ON items(id)");
    sqlite3_stmt* insert = file_.Prepare("INSERT INTO items VALUES(?, ?, ?, ?, ?, ?)");
    file_.Exec("BEGIN");
    for (const Row& row : rows) {
      char day[16];
      std::snprintf(day, sizeof day, "%04d-%02d-%02d", row.Year, row.Month, row.Day);
      sqlite3_bind_int(insert, 1, row.Id);
      // SQLITE_STATIC spares a copy and is allowed because the rows outlive the insert loop.
      sqlite3_bind_text(insert, 2, row.Code.data(), static_cast<int>(row.Code.size()), SQLITE_STATIC);
      sqlite3_bind_text(insert, 3, row.Name.data(), static_cast<int>(row.Name.size()), SQLITE_STATIC);
      sqlite3_bind_double(insert, 4, row.Price);
      sqlite3_bind_int(insert, 5, row.Qty);
      // SQLite has to copy this text: the buffer ends with the loop pass, while a binding survives
      // sqlite3_reset.
      sqlite3_bind_text(insert, 6, day, -1, SQLITE_TRANSIENT);
      if (sqlite3_step(insert) != SQLITE_DONE) Fail(std::string("sqlite insert: ") + sqlite3_errmsg(file_.Handle()));
      sqlite3_reset(insert);
    }
    file_.Exec("COMMIT");
    statements_[kPoint] = file_.Prepare("SELECT * FROM items WHERE id = ?");
    statements_[kRangeOrder] =
        file_.Prepare("SELECT id, code, name, price FROM items WHERE id >= ? AND id < ? ORDER BY name");
    const std::string like = std::string("SELECT id, name FROM items WHERE name LIKE '%") + kMarker + "%'";
    statements_[kLikeScan] = file_.Prepare(like.c_str());
  }

  // Mirrors Ours::Run with the same parameters, except that SQLite counts bind positions from 1
  // and columns from 0.
  int64_t Run(Case c, const Data& data, int32_t run) {
    sqlite3_stmt* statement = statements_[static_cast<size_t>(c)];
    if (c == kPoint) {
      sqlite3_bind_int(statement, 1, data.PointIds[static_cast<size_t>(run)]);
    } else if (c == kRangeOrder) {
      const int32_t lo = data.RangeStarts[static_cast<size_t>(run)];
      sqlite3_bind_int(statement, 1, lo);
      sqlite3_bind_int(statement, 2, lo + kRangeRows);
    }
    int64_t rows = 0;
    const int count = sqlite3_column_count(statement);
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
      for (int i = 0; i < count; ++i) {
        // Dates are stored as text here, so they add their byte length like other strings. The
        // sums of the two engines are therefore not comparable; only the row counts are.
        switch (sqlite3_column_type(statement, i)) {
          case SQLITE_INTEGER: checksum_ += sqlite3_column_int(statement, i); break;
          case SQLITE_FLOAT: checksum_ += static_cast<int64_t>(sqlite3_column_double(statement, i)); break;
          default: checksum_ += sqlite3_column_bytes(statement, i); break;
        }
      }
      ++rows;
    }
    // The loop ends on anything that is not a row, so an error has to be told apart from a normal
    // end here.
    if (step != SQLITE_DONE) Fail(std::string("sqlite step: ") + sqlite3_errmsg(file_.Handle()));
    // A statement that has been stepped must be reset before new values can be bound to it.
    sqlite3_reset(statement);
    return rows;
  }

  int64_t Checksum() const { return checksum_; }

 private:
  SqliteFile file_;
  std::array<sqlite3_stmt*, kCaseCount> statements_{};
  int64_t checksum_ = 0;
};

// ---- one size ----

struct Size {
  // Members are initialised in the order they are declared, so TheData has to come before TheLite,
  // which reads its rows while being constructed. SQLite is filled there, ours by the Load call in
  // the body.
  explicit Size(int32_t size)
      : Rows(size),
        TheData(MakeData(size)),
        TheOurs((BenchFolder() / ("ours_" + std::to_string(size) + ".abs")).string(), size),
        TheLite((BenchFolder() / ("lite_" + std::to_string(size) + ".db")).string(), TheData.Rows) {
    TheOurs.Load(TheData.Rows);
    TheOurs.Prepare();
    // Every run once, untimed, on both engines: the counts must agree.
    for (int32_t c = 0; c < kCaseCount; ++c) {
      auto& counts = Counts[static_cast<size_t>(c)];
      for (int32_t run = 0; run < RunsOf(static_cast<Case>(c)); ++run) {
        const int64_t ours = TheOurs.Run(static_cast<Case>(c), TheData, run);
        const int64_t lite = TheLite.Run(static_cast<Case>(c), TheData, run);
        if (ours != lite) {
          Fail(std::string(kCaseNames[static_cast<size_t>(c)]) + " rows=" + std::to_string(size) + " run " +
               std::to_string(run) + ": ours gave " + std::to_string(ours) + " rows, sqlite " + std::to_string(lite));
        }
        // Kept as the expected count for the same run in the timed loops.
        counts.push_back(ours);
      }
    }
  }

  int32_t Rows;
  Data TheData;
  Ours TheOurs;
  Lite TheLite;
  std::array<std::vector<int64_t>, kCaseCount> Counts;
};

// The loaded sizes; main owns them, inside the engine runtime's lifetime.
std::map<int32_t, std::unique_ptr<Size>>* g_sizes = nullptr;

// Usable only after main has set g_sizes; the registered benchmarks call it when they run, not
// when they are registered.
std::map<int32_t, std::unique_ptr<Size>>& Sizes() { return *g_sizes; }

// Microseconds per run, by case, size and engine (0 ours, 1 SQLite).
std::map<std::tuple<int32_t, int32_t, int32_t>, double>& Figures() {
  static std::map<std::tuple<int32_t, int32_t, int32_t>, double> figures;
  return figures;
}

// Engine is Ours or Lite, which share the same Run signature. Google Benchmark can call this
// several times while it looks for a suitable iteration count; each call starts again at run 0 and
// overwrites the figure, so the last call's average remains.
template <typename Engine>
void RunCase(benchmark::State& state, Size& size, Engine& engine, Case c, int32_t engine_index) {
  const int32_t runs = RunsOf(c);
  const auto& counts = size.Counts[static_cast<size_t>(c)];
  int32_t run = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // The comparison is part of the timed loop for both engines alike.
    if (engine.Run(c, size.TheData, run) != counts[static_cast<size_t>(run)]) {
      Fail(std::string(kCaseNames[static_cast<size_t>(c)]) + ": the row count changed between runs");
    }
    // Wraps around when there are more iterations than parameter sets: after point run 999 comes
    // run 0 again.
    if (++run == runs) run = 0;
  }
  const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
  Figures()[{c, size.Rows, engine_index}] = elapsed.count() / static_cast<double>(state.iterations());
}

// Registers at run time because the names depend on kSizes, for example point/10000/ours. The
// lambdas run after this function has returned, so they copy rows and c and look the loaded size
// up when called.
void Register() {
  for (const int32_t rows : kSizes) {
    for (int32_t c = 0; c < kCaseCount; ++c) {
      const std::string name = std::string(kCaseNames[static_cast<size_t>(c)]) + "/" + std::to_string(rows);
      benchmark::RegisterBenchmark((name + "/ours").c_str(), [rows, c](benchmark::State& state) {
        Size& size = *Sizes().at(rows);
        RunCase(state, size, size.TheOurs, static_cast<Case>(c), 0);
      })->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark((name + "/sqlite").c_str(), [rows, c](benchmark::State& state) {
        Size& size = *Sizes().at(rows);
        RunCase(state, size, size.TheLite, static_cast<Case>(c), 1);
      })->Unit(benchmark::kMicrosecond);
    }
  }
}

// A ratio needs both figures; if a filter ran just one engine for a case and size, or neither,
// that line is skipped.
void PrintRatios() {
  for (int32_t c = 0; c < kCaseCount; ++c) {
    for (const int32_t rows : kSizes) {
      const auto ours = Figures().find({c, rows, 0});
      const auto lite = Figures().find({c, rows, 1});
      if (ours == Figures().end() || lite == Figures().end()) continue;
      std::printf("%s rows=%d ours=%.1f sqlite=%.1f ratio=%.2f\n", kCaseNames[static_cast<size_t>(c)], rows,
                  ours->second, lite->second, Ratio(ours->second, lite->second));
    }
  }
}

}  // namespace
}  // namespace roz::bench

// Returns 2 for unknown arguments, 1 when an exception ended the run and 0 otherwise.
int main(int argc, char** argv) {
  using roz::bench::RemoveBenchFolder;
  using roz::bench::g_sizes;
  using roz::bench::kSizes;
  using roz::bench::PrintRatios;
  using roz::bench::Register;
  using roz::bench::Size;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  int status = 0;
  try {
    roz::RegisterSQLLayer();
    // Declared before sizes, so the databases held there are closed while the runtime still
    // exists.
    roz::TABSEngineRuntime runtime;
    std::map<int32_t, std::unique_ptr<Size>> sizes;
    // Points at a local of this block, so it may be used only until the block ends; the benchmarks
    // and PrintRatios both run inside it.
    g_sizes = &sizes;
    // Loads both engines and does the untimed comparison for each size up front, even if a filter
    // later selects just one benchmark.
    for (const int32_t rows : kSizes) sizes[rows] = std::make_unique<Size>(rows);
    Register();
    benchmark::RunSpecifiedBenchmarks();
    PrintRatios();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    status = 1;
  }
  benchmark::Shutdown();
  // Runs after the try block has destroyed the sizes and the runtime, so the files are no longer
  // held by those objects, and it is reached after an exception as well.
  RemoveBenchFolder();
  return status;
}
