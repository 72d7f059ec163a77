// Expressions: parsing deep and long conditions, evaluating a five-conjunct
// condition over record buffers, and a filtered scan through the local
// cursor with and without an index that serves the condition, beside SQLite
// running the same condition as SELECT ... WHERE with the same index.
//
// After Google Benchmark's output, one line per scan case:
//   <case> ours=<ns per row> sqlite=<ns per row> ratio=<ours/sqlite>
// where a row is a row of the table (100,000), matched or not.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/schema/constraint_def.h"
#include "engine/core/schema/field_def.h"
#include "engine/core/schema/index_def.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/local/local_engine.h"
#include "engine/datasets/local/local_session.h"
#include "engine/sql/expressions/expression.h"
#include "engine/sql/expressions/sql_expression_services.h"
#include "engine/sql/lexer/lexer.h"

namespace {

using namespace roz;  // NOLINT: the engine's names throughout

// Table size shared by the evaluation benchmark, both scan tables and the per-row divisor in
// NsPerRow, so a change here moves all of them together.
constexpr int32_t kRows = 100'000;
// GRP is i % kGroups, so with 100,000 rows each group holds 100 of them, evenly spread through the
// insert order.
constexpr int32_t kGroups = 1000;

// Depth 2 gives ((a = 'x')): one comparison whatever the depth, so only the nesting grows.
std::string Nested(int depth) {
  return std::string(static_cast<size_t>(depth), '(') + "a = 'x'" + std::string(static_cast<size_t>(depth), ')');
}

// Three terms give a = 0 OR a = 1 OR a = 2. A count below 1 still yields the first comparison.
std::string OrChain(int terms) {
  std::string text = "a = 0";
  for (int i = 1; i < terms; ++i) text += " OR a = " + std::to_string(i);
  return text;
}

// The lexer and the expression are built anew in each iteration, so the time covers tokenizing and
// parsing together, and no state carries over from the pass before.
void Parse(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    TABSLexer lexer(text, nullptr);
    lexer.GetNextCommand();
    TABSExpression expression;
    expression.ParseBooleanCondition(nullptr, lexer);
    // Nothing else reads the parsed tree; this keeps the compiler from dropping work whose result
    // is unused.
    benchmark::DoNotOptimize(expression.Root());
  }
  // Counted after the timed loop with a lexer of its own, since those of the loop are gone by now.
  state.counters["tokens"] = static_cast<double>(TABSLexer(text, nullptr).Commands(0).TokenCount());
}

void BM_ParseNested(benchmark::State& state) { Parse(state, Nested(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_ParseNested)->Arg(8)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

void BM_ParseOrChain(benchmark::State& state) { Parse(state, OrChain(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_ParseOrChain)->Arg(100)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);

// A table of the memory database, open on a cursor: ID, NAME, QTY, PRICE,
// GRP (indexed in the indexed variant).
class Table {
 public:
  // Creates the table and then opens it on the same cursor. The record buffer is sized only after
  // that, from the layout of the open table.
  Table(TABSLocalSession& session, const std::string& name, bool indexed) {
    TABSFieldDefs fields;
    const auto add = [&fields](const char* field_name, TABSAdvancedType type, int32_t size) {
      TABSFieldDef& field = fields.AddCreated();
      field.SetName(field_name);
      field.SetDataType(type, size);
    };
    add("ID", atInteger, 0);
    add("NAME", atString, 30);
    add("QTY", atInteger, 0);
    add("PRICE", atFloat, 0);
    add("GRP", atInteger, 0);
    TABSIndexDefs indexes;
    if (indexed) {
      TABSIndexDef& index = indexes.AddCreated();
      index.SetName(name + "_GRP");
      index.SetColumnsFromLists({"GRP"}, {""}, {""});
    }
    cursor.Session = &session;
    cursor.TableName = name;
    cursor.CreateTable(fields, indexes, TABSConstraintDefs());
    TABSFieldDefs none;
    cursor.OpenTable(none, TABSIndexDefs(), TABSConstraintDefs());
    cursor.InitFieldDefs();
    buffer.resize(static_cast<size_t>(cursor.RecordBufferSize));
    // The cursor keeps a raw pointer into the vector, so buffer must not be resized while the
    // cursor is in use.
    cursor.CurrentRecordBuffer = buffer.data();
  }

  // Gives 97 distinct names; row 100 is cable-3. Lite::Create calls this too, so both engines
  // store the same texts.
  static std::string NameOf(int32_t i) { return "cable-" + std::to_string(i % 97); }

  // Fills `record` (a buffer of the cursor's layout) with row i.
  void FillRecord(int32_t i, uint8_t* record) {
    // No defaults are applied because all five fields are set below. Their numbers, 0 to 4, follow
    // the order of the add calls in the constructor.
    cursor.InitRecord(record, TApplyDefaults::No);
    TABSVariant id;
    id.SetAsInt32(i);
    cursor.SetFieldValue(id, 0, TFieldNumbering::Table, record);
    TABSVariant name;
    name.SetAsString(NameOf(i));
    cursor.SetFieldValue(name, 1, TFieldNumbering::Table, record);
    TABSVariant qty;
    qty.SetAsInt32(i % 50);
    cursor.SetFieldValue(qty, 2, TFieldNumbering::Table, record);
    TABSVariant price;
    // Runs from 0 to 249.75 in quarters, which a double holds exactly, so neither engine sees
    // rounding.
    price.SetAsDouble((i % 1000) * 0.25);
    cursor.SetFieldValue(price, 3, TFieldNumbering::Table, record);
    TABSVariant group;
    group.SetAsInt32(i % kGroups);
    cursor.SetFieldValue(group, 4, TFieldNumbering::Table, record);
  }

  // Starts no transaction of its own; CompareScans wraps the calls for both tables in one. Each
  // row is built in the buffer the cursor already points to, which is why PostRecord is given
  // none.
  void Insert(int32_t rows) {
    for (int32_t i = 0; i < rows; ++i) {
      FillRecord(i, buffer.data());
      cursor.PostRecord(TRecordEdit::Insert);
      if (cursor.ResultCode != 0) throw std::runtime_error("insert failed");
    }
  }

  TABSLocalCursor cursor;
  std::vector<uint8_t> buffer;
};

// Measures evaluation alone: the table stays empty and only supplies the record layout and the
// fields to bind to. The rows lie back to back in one array, row i at offset size * i.
void BM_EvaluateFiveConjuncts(benchmark::State& state) {
  const TABSLocalEngine engine{WithSQLExpressions()};
  TABSLocalSession session;
  session.DatabaseName = "MEMORY";
  session.SetConnected(true);
  Table table(session, "EVAL", false);
  const auto size = static_cast<size_t>(table.cursor.RecordBufferSize);
  std::vector<uint8_t> records(size * kRows);
  for (int32_t i = 0; i < kRows; ++i) table.FillRecord(i, records.data() + size * static_cast<size_t>(i));
  TABSExpression expression;
  // Parsed once, outside the timing. Row 11 passes all five tests: QTY 11, NAME cable-11, GRP 11,
  // PRICE 2.75. Row 5 already fails the first, with QTY 5.
  expression.ParseFilter(table.cursor,
                         "QTY > 10 AND NAME <> 'cable-3' AND NAME LIKE '%le-1_' AND GRP IN (1, 5, 7, 11, 13) "
                         "AND PRICE BETWEEN 1 AND 200",
                         {});
  int64_t rows = 0;
  int64_t matched = 0;
  for (auto _ : state) {
    for (int32_t i = 0; i < kRows; ++i) {
      // Points the parsed condition at the next record, so a row costs no new parse.
      expression.AssignRecordBuffer(records.data() + size * static_cast<size_t>(i), 0);
      matched += expression.GetBooleanValue() ? 1 : 0;
    }
    // Three iterations make 300,000 rows; if they took 0.03 s in total, the counter below would
    // show 100 ns per row.
    rows += kRows;
  }
  benchmark::DoNotOptimize(matched);
  // Seconds per (row / 1e9): nanoseconds per row.
  state.counters["ns_per_row"] =
      benchmark::Counter(static_cast<double>(rows) / 1e9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EvaluateFiveConjuncts)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- filtered scans against SQLite ----

double NsPerRow(std::chrono::steady_clock::duration elapsed, int32_t repeats) {
  // Divides by the rows of the table, not the matches: 1 ms for one scan is 10 ns per row.
  return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) /
         (static_cast<double>(kRows) * repeats);
}

// Owns one SQLite connection. Copying is deleted because two objects would close the same handle.
class Lite {
 public:
  explicit Lite(const std::string& file) {
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("sqlite open");
    // Has to come before the first table, since SQLite fixes the page size when it first writes
    // the database.
    Exec("PRAGMA page_size=4096");
    Exec("PRAGMA journal_mode=DELETE");
    Exec("PRAGMA synchronous=FULL");
    Exec("PRAGMA locking_mode=EXCLUSIVE");
  }
  ~Lite() { sqlite3_close(db_); }
  Lite(const Lite&) = delete;
  Lite& operator=(const Lite&) = delete;

  void Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      // The text belongs to SQLite, so it is copied before being freed and then thrown.
      const std::string message = error != nullptr ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error(message);
    }
  }

  // Writes the same values as Table::FillRecord; a change to one formula must be made in both. The
  // single transaction spares a journal cycle and its syncs for every row.
  void Create(const std::string& table, bool indexed) {
    Exec("CREATE TABLE " + table + " (ID INTEGER, NAME VARCHAR(30), QTY INTEGER, PRICE REAL, GRP INTEGER)");
    if (indexed) Exec("CREATE INDEX " + table + "_GRP ON " + table + " (GRP)");
    Exec("BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db_, ("INSERT INTO " + table + " VALUES (?, ?, ?, ?, ?)").c_str(), -1, &insert, nullptr);
    for (int32_t i = 0; i < kRows; ++i) {
      const std::string name = Table::NameOf(i);
      sqlite3_bind_int(insert, 1, i);
      // SQLITE_TRANSIENT makes SQLite take its own copy of the text.
      sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 3, i % 50);
      sqlite3_bind_double(insert, 4, (i % 1000) * 0.25);
      sqlite3_bind_int(insert, 5, i % kGroups);
      sqlite3_step(insert);
      // A statement that has been stepped must be reset before new values can be bound to it.
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("COMMIT");
  }

  // Preparing the statement is part of the measured time, as opening the cursor and parsing the
  // filter are in OurScan.
  int64_t Select(const std::string& table, const std::string& condition) {
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db_, ("SELECT ID, NAME, QTY, PRICE, GRP FROM " + table + " WHERE " + condition).c_str(), -1,
                       &select, nullptr);
    int64_t rows = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
      // Reads a column of every match, and as IDs start at 0 each one counts as a row.
      rows += sqlite3_column_int(select, 0) >= 0 ? 1 : 0;
    }
    // sqlite3_close refuses to close a connection that still has open statements.
    sqlite3_finalize(select);
    return rows;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Opens a fresh cursor for each call, so no position or filter is left from the previous scan. The
// result is the number of matching rows, which CompareScans checks against Select.
int64_t OurScan(TABSLocalSession& session, const std::string& table, const std::string& condition) {
  TABSLocalCursor cursor;
  cursor.Session = &session;
  cursor.TableName = table;
  TABSFieldDefs fields;
  cursor.OpenTable(fields, TABSIndexDefs(), TABSConstraintDefs());
  cursor.InitFieldDefs();
  std::vector<uint8_t> buffer(static_cast<size_t>(cursor.RecordBufferSize));
  cursor.CurrentRecordBuffer = buffer.data();
  // Set before First, so that the scan is filtered from its first row.
  cursor.SetFilter(condition, {});
  int64_t rows = 0;
  cursor.First();
  while (cursor.GetRecord(grmNext) == grOK) ++rows;
  return rows;
}

void CompareScans() {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("roz_expr_bench_" + std::to_string(::getpid()));
  // Clears what an earlier process with the same id may have left behind.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  {
    // Declared before the session and so destroyed after it.
    const TABSLocalEngine engine{WithSQLExpressions()};
    TABSLocalSession session;
    session.DatabaseName = "EXPRBENCH";
    session.DatabaseFileName = (dir / "ours.abs").string();
    session.CreateDatabase();
    session.SetConnected(true);
    // One transaction covers creating and filling both tables, 200,000 rows in all.
    session.StartTransaction();
    for (const bool indexed : {true, false}) {
      Table table(session, indexed ? "INDEXED" : "PLAIN", indexed);
      table.Insert(kRows);
    }
    session.Commit(TFlushOnCommit::Yes);
    Lite lite((dir / "lite.db").string());
    lite.Create("INDEXED", true);
    lite.Create("PLAIN", false);

    // Matches rows 17, 1017 and so on up to 99017: 100 of 100,000, few enough for the index to
    // matter.
    const std::string condition = "GRP = 17";
    for (const bool indexed : {true, false}) {
      const std::string table = indexed ? "INDEXED" : "PLAIN";
      constexpr int32_t kRepeats = 5;
      std::vector<double> ours;
      std::vector<double> theirs;
      int64_t our_rows = 0;
      int64_t lite_rows = 0;
      // The engines take turns within each round, so a slow spell of the machine tends to touch
      // both.
      for (int32_t r = 0; r < kRepeats; ++r) {
        auto start = std::chrono::steady_clock::now();
        our_rows = OurScan(session, table, condition);
        ours.push_back(NsPerRow(std::chrono::steady_clock::now() - start, 1));
        start = std::chrono::steady_clock::now();
        lite_rows = lite.Select(table, condition);
        theirs.push_back(NsPerRow(std::chrono::steady_clock::now() - start, 1));
      }
      // Compares the counts of the last round only, not the contents of the rows.
      if (our_rows != lite_rows) throw std::runtime_error("the engines found different rows");
      std::sort(ours.begin(), ours.end());
      std::sort(theirs.begin(), theirs.end());
      // With five sorted times, index 2 is the median; an even kRepeats would pick the upper of
      // the two middle values.
      const double our_median = ours[kRepeats / 2];
      const double their_median = theirs[kRepeats / 2];
      std::printf("filtered_scan_%s ours=%.2f sqlite=%.2f ratio=%.2f\n", indexed ? "indexed" : "unindexed",
                  our_median, their_median, our_median / their_median);
    }
  }
  // The block above has ended, so the session and the SQLite connection are closed before their
  // files go.
  std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  // Removes the flags it knows from argv; whatever remains is rejected on the next line.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  try {
    // Runs after the benchmarks whatever filter was given to them, which puts its lines below
    // their output.
    CompareScans();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "scan comparison failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
