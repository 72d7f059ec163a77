// The local cursor against SQLite on the same 100,000 rows, both files in
// one folder: bulk insert in one transaction into a fresh file, 10,000 point
// lookups by ID in a fixed random order, and a full scan, each reading every
// column. SQLite runs with journal_mode=DELETE and synchronous=FULL to match
// our journal and barriers.
//
// After Google Benchmark's output, one line per case:
//   <case> ours=<ns per row> sqlite=<ns per row> ratio=<ours/sqlite>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/schema/constraint_def.h"
#include "engine/core/values/data_types.h"
#include "engine/core/schema/field_def.h"
#include "engine/core/schema/index_def.h"
#include "engine/core/memory/memory_manager.h"
#include "engine/core/values/variant.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/local/local_engine.h"
#include "engine/datasets/local/local_session.h"
#include "platform/text/date_time.h"

namespace roz::bench {
namespace {

// Both scans throw unless they visit exactly this many rows, and the insert and scan times are
// divided by it.
constexpr int32_t kRows = 100000;
constexpr int32_t kLookups = 10000;
// Fixes the shuffled insert order; LookupIds() seeds with kSeed + 1, so the lookups repeat from
// run to run but do not follow the insert order.
constexpr uint32_t kSeed = 20240611;

// One source row, shared by both engines. The date stays in parts because one side hands them to
// EncodeDate() and the other formats them as text.
struct Row {
  int32_t Id;
  std::string Code;
  std::string Name;
  double Price;
  int32_t Qty;
  int Year, Month, Day;
};

// The same rows for both engines: IDs a fixed permutation of 1..kRows.
const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = [] {
    std::vector<int32_t> ids(kRows);
    std::iota(ids.begin(), ids.end(), 1);
    std::mt19937 random(kSeed);
    std::shuffle(ids.begin(), ids.end(), random);
    std::vector<Row> made;
    made.reserve(kRows);
    for (int32_t id : ids) {
      // Each column is derived from the ID, so its content does not depend on its place in the
      // shuffle. ID 12345 gives C2372, price 2345 / 4 = 586.25, quantity 345 and the date
      // 2020-10-26. The day stops at 28, which exists in every month.
      made.push_back({id, "C" + std::to_string(id % 9973), "Name of item " + std::to_string(id),
                      static_cast<double>(id % 10000) / 4.0, id % 1000, 2000 + id % 25, 1 + id % 12, 1 + id % 28});
    }
    return made;
  }();
  return rows;
}

// Draws with replacement, so an ID may come up twice. The range 1..kRows is exactly the set of IDs
// in Rows(), so each lookup has to find a row and both engines treat a miss as an error.
const std::vector<int32_t>& LookupIds() {
  static const std::vector<int32_t> ids = [] {
    std::mt19937 random(kSeed + 1);
    std::uniform_int_distribution<int32_t> pick(1, kRows);
    std::vector<int32_t> made(kLookups);
    for (int32_t& id : made) id = pick(random);
    return made;
  }();
  return ids;
}

// SQLite has no date type, so its day column holds text: 2020, 10, 26 becomes 2020-10-26. Those
// ten characters and the terminator fit the buffer.
std::string IsoDate(const Row& row) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", row.Year, row.Month, row.Day);
  return text;
}

// Made on first use and named after the process ID, so that two runs at the same time keep their
// files apart. main() removes it at the very end.
std::filesystem::path& Folder() {
  static std::filesystem::path folder = [] {
    auto path = std::filesystem::temp_directory_path() / ("roz_cursor_vs_sqlite_" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    return path;
  }();
  return folder;
}

// Nanoseconds per row of each case and engine.
std::map<std::string, std::map<std::string, double>>& Results() {
  static std::map<std::string, std::map<std::string, double>> results;
  return results;
}

// Expects the mean seconds of one iteration, so callers divide by the iteration count first: 0.5 s
// for 100,000 rows is stored as 5000 ns. Recording a case and engine again replaces the earlier
// figure.
void Record(benchmark::State& state, const char* case_name, const char* engine, double seconds, int64_t rows) {
  const double ns = seconds * 1e9 / static_cast<double>(rows);
  Results()[case_name][engine] = ns;
  state.counters["ns_per_row"] = ns;
}

// ---- ours ----

class Ours {
 public:
  explicit Ours(const std::string& file) {
    session_.DatabaseName = "BENCH";
    session_.DatabaseFileName = file;
  }
  // The open cursor points into buffer_, which as a later member would be freed before it, so the
  // cursor is destroyed here while the buffers still exist.
  ~Ours() { cursor_.reset(); }

  // Builds the file, the table and its primary index, then leaves cursor_ open, so InsertAll() can
  // follow directly. Any old file is removed first; a file that is not there is no error.
  void Create() {
    std::filesystem::remove(session_.DatabaseFileName);
    session_.CreateDatabase();
    session_.SetConnected(true);
    TABSFieldDefs fields;
    auto add = [&fields](const char* name, TABSAdvancedType type, int32_t size) {
      TABSFieldDef& field = fields.AddCreated();
      field.SetName(name);
      field.SetDataType(type, size);
    };
    // The order of these calls gives the column numbers 0 to 5 that InsertAll(), ReadColumns() and
    // Lookups() rely on; a new column also changes their loops.
    add("ID", atInteger, 0);
    add("CODE", atString, 20);
    add("NAME", atString, 60);
    add("PRICE", atFloat, 0);
    add("QTY", atInteger, 0);
    add("DAY", atDate, 0);
    TABSIndexDefs indexes;
    TABSIndexDef& primary = indexes.AddCreated();
    primary.SetName("PK_ID");
    primary.Primary = 1;
    primary.Unique = 1;
    primary.SetColumnsFromLists({"ID"}, {""}, {""});
    TABSConstraintDefs constraints;
    TABSConstraintDefPrimary& key = constraints.AddPrimary();
    key.SetName("C_PK$ID");
    // Ties the constraint to the index defined above by name, so the two strings have to stay
    // equal.
    key.TargetName = "PK_ID";
    key.Columns.push_back({.FieldName = "ID", .FieldObjectID = 0});
    TABSLocalCursor creator;
    creator.Session = &session_;
    creator.TableName = "ITEMS";
    creator.CreateTable(fields, indexes, constraints);
    Open();
  }

  // Replaces cursor_ with a new one on ITEMS. Create() arrives with the session already connected,
  // hence the test. The buffers come last because their sizes are read from the opened cursor.
  void Open() {
    if (!session_.GetConnected()) session_.SetConnected(true);
    cursor_ = std::make_unique<TABSLocalCursor>();
    cursor_->Session = &session_;
    cursor_->TableName = "ITEMS";
    TABSFieldDefs fields;
    TABSIndexDefs indexes;
    TABSConstraintDefs constraints;
    cursor_->OpenTable(fields, indexes, constraints);
    cursor_->InitFieldDefs();
    buffer_ = MakeMemBlock(cursor_->RecordBufferSize);
    // Lookups() treats this buffer as a whole record, not just a key, so it is made as large as
    // the greater of the two record sizes.
    key_ = MakeMemBlock(std::max(cursor_->RecordBufferSize, cursor_->DataSetRecordSize));
    // The cursor gets only a raw pointer; buffer_ keeps ownership and must not be reallocated
    // while this cursor is in use.
    cursor_->CurrentRecordBuffer = buffer_.get();
  }

  // Reuses one record buffer for all rows and commits once, which spreads the cost of the commit
  // over 100,000 rows. A failed post throws, so Commit() is then not reached.
  void InsertAll() {
    TABSLocalCursor& cursor = *cursor_;
    session_.StartTransaction();
    // One value per column: a typed value casts what it is given to its type.
    TABSVariant values[6];
    for (const Row& row : Rows()) {
      // The buffer still holds the previous row at this point, so it is set up anew before the
      // columns are filled.
      cursor.InitRecord(buffer_.get(), TApplyDefaults::Yes);
      values[0].SetAsInt32(row.Id);
      values[1].SetAsString(row.Code);
      values[2].SetAsString(row.Name);
      values[3].SetAsDouble(row.Price);
      values[4].SetAsInt32(row.Qty);
      values[5].SetAsDate(platform::EncodeDate(row.Year, row.Month, row.Day));
      for (int32_t i = 0; i < 6; ++i) cursor.SetFieldValue(values[i], i, TFieldNumbering::Visible);
      cursor.PostRecord(TRecordEdit::Insert);
      // A failed post is reported through ResultCode, so it has to be tested after each row.
      if (cursor.ResultCode != 0) throw std::runtime_error("insert failed: " + cursor.ErrorText);
    }
    // The flush belongs to the measured work, as SQLite's COMMIT does under synchronous=FULL.
    session_.Commit(TFlushOnCommit::Yes);
  }

  // Reads every column of the current record; the sum keeps the reads.
  int64_t ReadColumns() {
    int64_t sum = 0;
    for (int32_t i = 0; i < 6; ++i) {
      cursor_->GetFieldValue(value_, i, TFieldNumbering::Visible);
      sum += value_.IsNull() ? 0 : value_.DataSize();
    }
    return sum;
  }

  // For each ID, puts the value into column 0 of the key record, has FindKey() position the cursor
  // through PK_ID, fetches that record and reads its columns.
  int64_t Lookups() {
    TABSLocalCursor& cursor = *cursor_;
    cursor.SetIndexName("PK_ID");
    // Set up once, without defaults; the loop then overwrites only the ID column.
    cursor.InitRecord(key_.get(), TApplyDefaults::No);
    cursor.SearchKeyBuffer = key_.get();
    cursor.SearchKeyFieldCount = 1;
    int64_t sum = 0;
    TABSVariant id;
    for (int32_t wanted : LookupIds()) {
      id.SetAsInt32(wanted);
      cursor.SetFieldValue(id, 0, TFieldNumbering::Visible, key_.get());
      // Only an exact match counts, and the fetch is skipped when the key was not found.
      if (!cursor.FindKey(TFindNearest::No) || cursor.GetRecord(grmCurrent) != grOK) {
        throw std::runtime_error("lookup failed");
      }
      sum += ReadColumns();
    }
    // The same cursor goes on to serve Scan(), so the key buffer is detached once the lookups are
    // done.
    cursor.SearchKeyBuffer = nullptr;
    return sum;
  }

  int64_t Scan() {
    TABSLocalCursor& cursor = *cursor_;
    // Table order, as SQLite's scan reads it, whatever index a lookup left set.
    cursor.SetIndexName("");
    int64_t sum = 0;
    int64_t rows = 0;
    // First() has to leave the cursor ahead of the first row, since the first grmNext in the loop
    // must return that row. The count check below would show a row skipped here.
    cursor.First();
    while (cursor.GetRecord(grmNext) == grOK) {
      sum += ReadColumns();
      ++rows;
    }
    if (rows != kRows) throw std::runtime_error("scan saw " + std::to_string(rows) + " rows");
    return sum;
  }

 private:
  // Declared before cursor_, which holds a pointer to it, so that it is destroyed after the
  // cursor.
  TABSLocalSession session_;
  std::unique_ptr<TABSLocalCursor> cursor_;
  MemBlock buffer_;
  MemBlock key_;
  TABSVariant value_;
};

// ---- SQLite ----

void Check(int code, sqlite3* db, const char* what) {
  // A step answers SQLITE_ROW or SQLITE_DONE on success, so accepting them lets one check serve
  // open, exec, prepare and step.
  if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) {
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
  }
}

// The SQLite side with the same call order as Ours: Create(), then InsertAll(), then Lookups() or
// Scan(). It owns the connection, and a null db_ means it has not been opened.
class Lite {
 public:
  explicit Lite(const std::string& file) : file_(file) {}
  ~Lite() {
    if (db_ != nullptr) sqlite3_close(db_);
  }

  void Create() {
    std::filesystem::remove(file_);
    // Comes after the removal because sqlite3_open() would keep an existing database, and CREATE
    // TABLE would then fail on the old table.
    Open();
    Exec("CREATE TABLE items(id INTEGER, code TEXT, name TEXT, price REAL, qty INTEGER, day TEXT)");
    // Declared as INTEGER PRIMARY KEY, id would be the rowid itself and need no index. Here a
    // lookup goes through items_id and then to the table row, and the inserts maintain the index
    // as they go.
    Exec("CREATE UNIQUE INDEX items_id ON items(id)");
  }

  void Open() {
    // A second call keeps the open handle rather than overwriting and losing it.
    if (db_ != nullptr) return;
    Check(sqlite3_open(file_.c_str(), &db_), db_, "open");
    // The synchronous setting belongs to the connection, not the file, so it is set on each open,
    // and before BEGIN because it cannot change inside a transaction.
    Exec("PRAGMA journal_mode=DELETE");
    Exec("PRAGMA synchronous=FULL");
  }

  void InsertAll() {
    Exec("BEGIN");
    sqlite3_stmt* insert = Prepare("INSERT INTO items VALUES(?, ?, ?, ?, ?, ?)");
    for (const Row& row : Rows()) {
      const std::string day = IsoDate(row);
      sqlite3_bind_int(insert, 1, row.Id);
      // SQLITE_STATIC makes SQLite read the string in place, which holds because Rows() keeps its
      // strings for the whole process. Parameters count from 1, while result columns count from 0.
      sqlite3_bind_text(insert, 2, row.Code.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(insert, 3, row.Name.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_double(insert, 4, row.Price);
      sqlite3_bind_int(insert, 5, row.Qty);
      // This string dies at the end of the pass while the binding outlives the reset, so SQLite is
      // told to take its own copy.
      sqlite3_bind_text(insert, 6, day.c_str(), -1, SQLITE_TRANSIENT);
      Check(sqlite3_step(insert), db_, "insert");
      // A stepped statement accepts new bindings only after a reset.
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("COMMIT");
  }

  // Touches all six columns, text by its length and numbers by value. Ours adds up data sizes
  // instead, so the two sums differ and are not meant to be compared.
  static int64_t ReadColumns(sqlite3_stmt* statement) {
    int64_t sum = sqlite3_column_int(statement, 0);
    sum += sqlite3_column_bytes(statement, 1);
    sum += sqlite3_column_bytes(statement, 2);
    sum += static_cast<int64_t>(sqlite3_column_double(statement, 3));
    sum += sqlite3_column_int(statement, 4);
    sum += sqlite3_column_bytes(statement, 5);
    return sum;
  }

  int64_t Lookups() {
    sqlite3_stmt* select = Prepare("SELECT * FROM items WHERE id = ?");
    int64_t sum = 0;
    for (int32_t wanted : LookupIds()) {
      sqlite3_bind_int(select, 1, wanted);
      // The index makes id unique, so a single step yields the whole result and the reset can
      // follow at once.
      if (sqlite3_step(select) != SQLITE_ROW) throw std::runtime_error("lookup failed");
      sum += ReadColumns(select);
      sqlite3_reset(select);
    }
    sqlite3_finalize(select);
    return sum;
  }

  int64_t Scan() {
    sqlite3_stmt* select = Prepare("SELECT * FROM items");
    int64_t sum = 0;
    int64_t rows = 0;
    // An error ends this loop just as the end of the data does; the row count afterwards tells the
    // two apart.
    while (sqlite3_step(select) == SQLITE_ROW) {
      sum += ReadColumns(select);
      ++rows;
    }
    sqlite3_finalize(select);
    if (rows != kRows) throw std::runtime_error("scan saw " + std::to_string(rows) + " rows");
    return sum;
  }

 private:
  void Exec(const char* sql) { Check(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), db_, sql); }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr), db_, sql);
    return statement;
  }

  std::string file_;
  sqlite3* db_ = nullptr;
};

// The filled files of the lookup and scan cases, made on first use; they
// live while the engine runs.
struct Filled {
  // Constructing the two members only stores names and paths. The files appear when FilledOurs()
  // or FilledLite() is first called, so a filter that picks one engine does not fill the other's
  // file.
  Ours OursFile{(Folder() / "ours_filled.db").string()};
  Lite LiteFile{(Folder() / "sqlite_filled.db").string()};
  // Set only after InsertAll() has returned, so a fill that threw is not taken for a finished one.
  bool OursMade = false;
  bool LiteMade = false;
};
// Holds an object only between the two points in main() that set and reset it; FilledOurs() and
// FilledLite() may be called only in that span.
std::unique_ptr<Filled>& TheFilled() {
  static std::unique_ptr<Filled> filled;
  return filled;
}

// The lookup and scan cases share this file. Whichever runs first fills it, before its own timed
// loop starts.
Ours& FilledOurs() {
  Filled& filled = *TheFilled();
  if (!filled.OursMade) {
    filled.OursFile.Create();
    filled.OursFile.InsertAll();
    filled.OursMade = true;
  }
  return filled.OursFile;
}

Lite& FilledLite() {
  Filled& filled = *TheFilled();
  if (!filled.LiteMade) {
    filled.LiteFile.Create();
    filled.LiteFile.InsertAll();
    filled.LiteMade = true;
  }
  return filled.LiteFile;
}

using Clock = std::chrono::steady_clock;

// Uses the steady clock, which is not moved by changes to the system time, and returns seconds as
// a fraction.
template <typename Work>
double Timed(Work work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_BulkInsertOurs(benchmark::State& state) {
  double seconds = 0;
  for (auto _ : state) {
    // Keeps making the empty file out of Google Benchmark's own time. Timed() measures InsertAll()
    // separately for the comparison, so closing the object at the end of the pass is not in that
    // figure.
    state.PauseTiming();
    Ours ours((Folder() / "ours_bulk.db").string());
    ours.Create();
    state.ResumeTiming();
    seconds += Timed([&] { ours.InsertAll(); });
  }
  Record(state, "bulk_insert", "ours", seconds / static_cast<double>(state.iterations()), kRows);
}

void BM_BulkInsertSqlite(benchmark::State& state) {
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Lite lite((Folder() / "sqlite_bulk.db").string());
    lite.Create();
    state.ResumeTiming();
    seconds += Timed([&] { lite.InsertAll(); });
  }
  Record(state, "bulk_insert", "sqlite", seconds / static_cast<double>(state.iterations()), kRows);
}

void BM_PointLookupOurs(benchmark::State& state) {
  Ours& ours = FilledOurs();
  double seconds = 0;
  // DoNotOptimize() makes the sum count as used, so the compiler cannot drop the reads behind it.
  for (auto _ : state) seconds += Timed([&] { benchmark::DoNotOptimize(ours.Lookups()); });
  // One iteration performs kLookups searches, so the time is divided by that and not by the
  // table's row count.
  Record(state, "point_lookup", "ours", seconds / static_cast<double>(state.iterations()), kLookups);
}

void BM_PointLookupSqlite(benchmark::State& state) {
  Lite& lite = FilledLite();
  double seconds = 0;
  for (auto _ : state) seconds += Timed([&] { benchmark::DoNotOptimize(lite.Lookups()); });
  Record(state, "point_lookup", "sqlite", seconds / static_cast<double>(state.iterations()), kLookups);
}

void BM_FullScanOurs(benchmark::State& state) {
  Ours& ours = FilledOurs();
  double seconds = 0;
  for (auto _ : state) seconds += Timed([&] { benchmark::DoNotOptimize(ours.Scan()); });
  Record(state, "full_scan", "ours", seconds / static_cast<double>(state.iterations()), kRows);
}

void BM_FullScanSqlite(benchmark::State& state) {
  Lite& lite = FilledLite();
  double seconds = 0;
  for (auto _ : state) seconds += Timed([&] { benchmark::DoNotOptimize(lite.Scan()); });
  Record(state, "full_scan", "sqlite", seconds / static_cast<double>(state.iterations()), kRows);
}

// Fixed counts give both engines the same number of passes: one for an insert, which builds its
// own file, and five for the reads, which share a filled one.
BENCHMARK(BM_BulkInsertOurs)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BulkInsertSqlite)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PointLookupOurs)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PointLookupSqlite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FullScanOurs)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FullScanSqlite)->Unit(benchmark::kMillisecond)->Iterations(5);

void PrintComparison() {
  for (const char* case_name : {"bulk_insert", "point_lookup", "full_scan"}) {
    const auto found = Results().find(case_name);
    // A case that only one engine recorded, because of a filter or an error, is left out. With
    // ours at 5000 and SQLite at 2500 the ratio is 2.00; below 1 the local cursor is faster.
    if (found == Results().end() || found->second.size() != 2) continue;
    const double ours = found->second["ours"];
    const double sqlite = found->second["sqlite"];
    std::printf("%s ours=%.0f sqlite=%.0f ratio=%.2f\n", case_name, ours, sqlite, ours / sqlite);
  }
}

}  // namespace
}  // namespace roz::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  int exit_code = 0;
  {
    // This inner scope makes the engine outlive the filled files and ends it before the folder is
    // removed.
    const roz::TABSLocalEngine engine{roz::TABSLocalEngineOptions{}};
    roz::bench::TheFilled() = std::make_unique<roz::bench::Filled>();
    // An exception from a case ends the run but not the cleanup: the files are still closed, the
    // cases already recorded are printed, the folder is removed and the exit code is 1.
    try {
      benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s\n", error.what());
      exit_code = 1;
    }
    roz::bench::TheFilled().reset();
  }
  benchmark::Shutdown();
  roz::bench::PrintComparison();
  std::filesystem::remove_all(roz::bench::Folder());
  return exit_code;
}
