// The dataset over the local cursor on a disk file of 100,000 rows (the
// rows of the bridge's cursor benchmark, with a float column): a full scan
// reading every field by name, Append/Post of all rows in one transaction,
// and CopyRecords of all rows into a fresh table in one transaction. The
// scan and the inserts also run at cursor level with the bridge
// benchmark's code, for the ratio.
//
// After Google Benchmark's output, one line per case:
//   <case> dataset=<ns per row> cursor=<ns per row or -> ratio=<dataset/cursor or -> allocs_per_row=<n>
// where allocations count every malloc, calloc and realloc of the process
// (operator new and the memory manager's record buffers come through malloc).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/sqlite_bench_support.h"
#include "engine/core/memory/memory_manager.h"
#include "engine/core/schema/constraint_def.h"
#include "engine/core/schema/field_def.h"
#include "engine/core/schema/index_def.h"
#include "engine/core/values/data_types.h"
#include "engine/core/values/variant.h"
#include "engine/datasets/database/database.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/local/local_session.h"
#include "engine/datasets/runtime/engine_runtime.h"
#include "platform/text/code_page.h"
#include "tests/support/table_dataset.h"

namespace {
// Only differences of the total are used, so relaxed increments are enough. It is initialised at
// compile time and so is ready for allocations made before main().
std::atomic<int64_t> g_allocations{0};
}  // namespace

// glibc's own entry points. The replacements below forward to these, since calling malloc from
// within malloc would recurse; this binds the benchmark to glibc.
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* pointer, size_t size);

// Defined in the program itself, this takes the place of the library's malloc for the whole
// process. free needs no counterpart, because the memory still comes from glibc's heap.
extern "C" void* malloc(size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
// Each call counts as one, even when the block grows in place.
extern "C" void* realloc(void* pointer, size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(pointer, size);
}

namespace roz::bench {
namespace {

constexpr int32_t kRows = 100'000;
constexpr uint32_t kSeed = 20240611;

struct Row {
  int32_t Id;
  int32_t K;
  int32_t V;
  double Price;
  std::string Utf8Name;
  std::string EngineName;
};

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = [] {
    std::vector<int32_t> ids(kRows);
    std::iota(ids.begin(), ids.end(), 1);
    std::mt19937 random(kSeed);
    std::shuffle(ids.begin(), ids.end(), random);
    std::vector<Row> made;
    made.reserve(ids.size());
    for (int32_t id : ids) {
      // The product needs 64 bits: ID 100,000 gives 4,827,100,000, beyond int32_t, and the
      // remainder 532,132,706 fits again. V and Price come from the same remainder, so ID 12345
      // has V 345 and Price 86.25.
      Row row{id, static_cast<int32_t>((static_cast<int64_t>(id) * 48271) % 2147483647), id % 1000, (id % 1000) * 0.25,
              CableName(id), {}};
      // Stored beside the original, so that neither insert path converts text inside its loop.
      row.EngineName = platform::Utf8ToEngine(row.Utf8Name);
      made.push_back(std::move(row));
    }
    return made;
  }();
  return rows;
}

// A time of -1 means not measured: Figure() prints it as a dash and PrintLines() then gives no
// ratio. The copy case keeps it for the cursor, having no cursor run.
struct Figures {
  double DatasetNs = -1;
  double CursorNs = -1;
  double AllocsPerRow = 0;
};
std::map<std::string, Figures>& Results() {
  static std::map<std::string, Figures> results;
  return results;
}

// The engine, one database component on a fresh file, and tables made on it.
class Bench {
 public:
  // Each case builds its own Bench under the same file name, so what an earlier one left is
  // removed first. DataSet() refers to the database by the name BENCH set here.
  Bench() {
    const std::string file = (BenchFolder() / "bench.db").string();
    std::filesystem::remove(file);
    database_ = std::make_unique<TABSDatabase>();
    database_->SetDatabaseName("BENCH");
    database_->SetDatabaseFileName(file);
    database_->CreateDatabase();
    database_->Open();
  }
  ~Bench() { database_.reset(); }

  TABSDatabase& Database() { return *database_; }
  TABSLocalSession& Session() { return *database_->Handle(); }

  // The column order matters: CursorLevel addresses these columns by number, 0 to 4, while the
  // dataset code goes by name.
  void CreateTable(const std::string& name) {
    CreateKeyedTable(Session(), name,
                     {{"ID", atInteger}, {"K", atInteger}, {"NAME", atString, 40}, {"V", atInteger}, {"PRICE", atFloat}});
  }

  // The caller owns the returned dataset and must release it before the Bench. The cases do so by
  // declaring it after the Bench, as locals are destroyed in reverse order.
  std::unique_ptr<test::TableDataSet> DataSet(const std::string& table) {
    auto dataset = std::make_unique<test::TableDataSet>();
    dataset->SetDatabaseName("BENCH");
    dataset->SetTableName(table);
    dataset->Open();
    return dataset;
  }

 private:
  // Declared first, so it exists before the database is made and is still there when the database
  // goes.
  TABSEngineRuntime runtime_;
  std::unique_ptr<TABSDatabase> database_;
};

// The bridge benchmark's cursor-level code.
class CursorLevel {
 public:
  CursorLevel(TABSLocalSession& session, const std::string& table) {
    cursor_.Session = &session;
    cursor_.TableName = table;
    TABSFieldDefs fields;
    TABSIndexDefs indexes;
    TABSConstraintDefs constraints;
    cursor_.OpenTable(fields, indexes, constraints);
    cursor_.InitFieldDefs();
    // The record size is read from the cursor only after the table has been opened. The cursor
    // then borrows this buffer for both inserts and reads.
    buffer_ = MakeMemBlock(cursor_.RecordBufferSize);
    cursor_.CurrentRecordBuffer = buffer_.get();
  }
  // Opens no transaction of its own; BM_Append wraps all the calls in one, as the dataset path
  // does.
  void InsertOne(const Row& row) {
    cursor_.InitRecord(buffer_.get(), TApplyDefaults::Yes);
    values_[0].SetAsInt32(row.Id);
    values_[1].SetAsInt32(row.K);
    values_[2].SetAsString(row.EngineName);
    values_[3].SetAsInt32(row.V);
    values_[4].SetAsDouble(row.Price);
    for (int32_t i = 0; i < 5; ++i) cursor_.SetFieldValue(values_[i], i, TFieldNumbering::Visible);
    cursor_.PostRecord(TRecordEdit::Insert);
    if (cursor_.ResultCode != 0) Fail("insert failed: " + cursor_.ErrorText);
  }
  int64_t Scan() {
    int64_t sum = 0;
    int32_t rows = 0;
    cursor_.First();
    while (cursor_.GetRecord(grmNext) == grOK) {
      for (int32_t i = 0; i < 5; ++i) {
        cursor_.GetFieldValue(value_, i, TFieldNumbering::Visible);
        sum += value_.IsNull() ? 0 : value_.DataSize();
      }
      ++rows;
    }
    // A scan that stopped early would look fast, so a wrong row count is a failure.
    if (rows != kRows) Fail("cursor scan saw " + std::to_string(rows) + " rows");
    return sum;
  }

 private:
  TABSLocalCursor cursor_;
  MemBlock buffer_;
  TABSVariant value_;
  // Kept between rows, so that InsertOne() does not construct five values each time.
  TABSVariant values_[5];
};

// Writes to a volatile are observable, so the compiler has to carry out the scans whose sums end
// up here.
volatile int64_t g_sink = 0;

// Times one run of the work and counts its allocations; ns and allocations
// per row.
std::pair<double, double> Measure(const std::function<void()>& work) {
  // The count covers the whole process, so allocations of other threads during the work are
  // included. Both results are divided by kRows, so the work must handle exactly that many rows:
  // 250,000 allocations come out as 2.5.
  const int64_t allocations = g_allocations.load();
  const double ns = SecondsOf(work, false) * 1e9;
  return {ns / kRows, static_cast<double>(g_allocations.load() - allocations) / kRows};
}

void AppendThroughDataSet(test::TableDataSet& dataset, TABSDatabase& database) {
  // The fields are looked up once, ahead of the loop, so the cost per row is setting and posting,
  // without any search by name.
  platform::Field& id = dataset.FieldByNameOrFail("ID");
  platform::Field& k = dataset.FieldByNameOrFail("K");
  platform::Field& name = dataset.FieldByNameOrFail("NAME");
  platform::Field& v = dataset.FieldByNameOrFail("V");
  platform::Field& price = dataset.FieldByNameOrFail("PRICE");
  database.StartTransaction();
  for (const Row& row : Rows()) {
    dataset.Append();
    id.SetAsInteger(row.Id);
    k.SetAsInteger(row.K);
    name.SetAsEngineString(row.EngineName);
    v.SetAsInteger(row.V);
    price.SetAsFloat(row.Price);
    dataset.Post();
  }
  database.Commit();
}

void BM_Append(benchmark::State& state) {
  for (auto _ : state) {
    Bench bench;
    // Two tables of the same shape let both paths start from an empty one: D for the dataset, C
    // for the cursor.
    bench.CreateTable("D");
    bench.CreateTable("C");
    auto dataset = bench.DataSet("D");
    // References into a std::map stay valid when other entries are added, so this one can be held
    // across the whole case.
    Figures& figures = Results()["append"];
    std::tie(figures.DatasetNs, figures.AllocsPerRow) =
        Measure([&] { AppendThroughDataSet(*dataset, bench.Database()); });
    CursorLevel cursor(bench.Session(), "C");
    figures.CursorNs = Measure([&] {
                         bench.Database().StartTransaction();
                         for (const Row& row : Rows()) cursor.InsertOne(row);
                         bench.Database().Commit();
                       }).first;
  }
}

void BM_Scan(benchmark::State& state) {
  for (auto _ : state) {
    Bench bench;
    bench.CreateTable("T");
    {
      // Confined to this block, so the filling dataset is gone before the measured one is opened
      // on the committed rows.
      auto filler = bench.DataSet("T");
      AppendThroughDataSet(*filler, bench.Database());
    }
    auto dataset = bench.DataSet("T");
    const std::array<const char*, 4> text_fields = {"ID", "K", "NAME", "V"};
    Figures& figures = Results()["scan"];
    std::tie(figures.DatasetNs, figures.AllocsPerRow) = Measure([&] {
      int64_t sum = 0;
      int32_t rows = 0;
      for (dataset->MoveFirst(); !dataset->Eof(); dataset->MoveNext()) {
        // The search by name happens again for each row and is part of the measured cost, whereas
        // the cursor scan reads by column number.
        for (const char* field : text_fields) sum += static_cast<int64_t>(dataset->FieldByNameOrFail(field).AsString().size());
        sum += static_cast<int64_t>(dataset->FieldByNameOrFail("PRICE").AsFloat());
        ++rows;
      }
      if (rows != kRows) Fail("dataset scan saw " + std::to_string(rows) + " rows");
      g_sink = g_sink + sum;
    });
    CursorLevel cursor(bench.Session(), "T");
    // Only the time is kept; the reported allocations are those of the dataset run.
    figures.CursorNs = Measure([&] { g_sink = g_sink + cursor.Scan(); }).first;
  }
}

void BM_CopyRecords(benchmark::State& state) {
  for (auto _ : state) {
    Bench bench;
    bench.CreateTable("S");
    bench.CreateTable("D");
    auto source = bench.DataSet("S");
    AppendThroughDataSet(*source, bench.Database());
    auto dest = bench.DataSet("D");
    Figures& figures = Results()["copy"];
    std::tie(figures.DatasetNs, figures.AllocsPerRow) = Measure([&] {
      bool continue_ = true;
      std::string log;
      bench.Database().StartTransaction();
      const bool copied = dest->CopyRecords(*source, *dest, 0, 100, nullptr, false, false, continue_, log);
      bench.Database().Commit();
      // Checks the row count as well as the returned flag, after the commit and within the
      // measured work.
      if (!copied || dest->RecordCount() != kRows) Fail("copy failed: " + log);
    });
  }
}

// Each pass stores its figures over those of the pass before, so one pass is run per case.
BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Append)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CopyRecords)->Unit(benchmark::kMillisecond)->Iterations(1);

std::string Figure(double value) {
  if (value < 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", value);
  return text;
}

void PrintLines() {
  for (const char* name : {"scan", "append", "copy"}) {
    auto found = Results().find(name);
    if (found == Results().end()) continue;
    const Figures& figures = found->second;
    char ratio[32] = "-";
    // The test also keeps the unmeasured -1 out of the division. A dataset time of 600 against a
    // cursor time of 200 prints 3.00.
    if (figures.CursorNs > 0) std::snprintf(ratio, sizeof ratio, "%.2f", figures.DatasetNs / figures.CursorNs);
    char allocs[32];
    std::snprintf(allocs, sizeof allocs, "%.2f", figures.AllocsPerRow);
    std::printf("%s dataset=%s cursor=%s ratio=%s allocs_per_row=%s\n", name, Figure(figures.DatasetNs).c_str(),
                Figure(figures.CursorNs).c_str(), ratio, allocs);
  }
}

}  // namespace
}  // namespace roz::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  roz::bench::PrintLines();
  // Each Bench lives for a single pass, so by now the databases are closed and the folder can go.
  roz::bench::RemoveBenchFolder();
  return 0;
}
