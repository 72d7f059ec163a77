// Disk tables with a B-tree index on 100-byte records: inserts in one
// transaction, auto-committed inserts, deleting every other record then
// inserting as many again, the table check of the 100,000 rows and a read
// of them in storage order. Each case reports the time per row, the bytes
// written to the file and its journal, the data syncs per commit and the
// final file size.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/btree/btree_record_index.h"
#include "engine/storage/disk/disk_database_data.h"
#include "platform/os/write_hooks.h"
#include "tests/storage/test_engine/disk_test_cursor.h"

namespace {

namespace hooks = platform::write_hooks;
using roz::test::DiskTestCursor;
using roz::test::DiskTestSession;

constexpr int64_t kBulkRows = 100000;
constexpr int64_t kAutoCommitRows = 2000;

// A fresh database file in a folder of its own, removed at the end.
class BenchFile {
 public:
  BenchFile() : folder_(std::filesystem::temp_directory_path() / ("roz_disk_table_bench_" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  ~BenchFile() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::string Path() const { return (folder_ / "bench.abs").string(); }

 private:
  std::filesystem::path folder_;
};

// One single-user session on a new file with one table: an integer key
// with a B-tree index and text that brings the record to 100 bytes.
struct BenchTable {
  explicit BenchTable(const std::string& path, bool create = true) : data(Settings(path)) {
    if (create) data.CreateDatabase();
    session = std::make_unique<DiskTestSession>(data);
    session->Connect();
    cursor = std::make_unique<DiskTestCursor>(*session, "bench");
    if (create) {
      cursor->Create({{"ID", roz::atInteger, 0}, {"NAME", roz::atString, kTextSize}},
                     {{"BYID", {"ID"}, false, false}});
    }
    cursor->Open();
  }
  ~BenchTable() {
    cursor.reset();
    session.reset();
  }
  static roz::TABSDiskDatabaseSettings Settings(const std::string& path) {
    roz::TABSDiskDatabaseSettings settings;
    settings.FileName = path;
    settings.MaxConnections = 8;
    return settings;
  }
  void Insert(int64_t id) {
    cursor->ClearRecord();
    cursor->SetInt(0, id);
    cursor->SetText(1, text_);
    cursor->Insert();
  }
  // IDs 1 to `rows` in one transaction.
  void InsertInOneTransaction(int64_t rows) {
    session->StartTransaction();
    for (int64_t id = 1; id <= rows; ++id) Insert(id);
    session->Commit(roz::TFlushOnCommit::No);
  }

  // Null bitmap (1) + integer (4) + text with its terminator: 100 bytes.
  static constexpr int32_t kTextSize = 94;
  roz::ScopedBTreeRecordIndex index;
  roz::TABSDiskDatabaseData data;
  std::unique_ptr<DiskTestSession> session;
  std::unique_ptr<DiskTestCursor> cursor;

 private:
  std::string text_ = std::string(kTextSize - 6, 'r');
};

// Sums the bytes written and the data syncs the file layer reports.
class WriteTally {
 public:
  WriteTally() { hooks::SetRecorder(&log_); }
  ~WriteTally() { hooks::SetRecorder(nullptr); }
  WriteTally(const WriteTally&) = delete;
  WriteTally& operator=(const WriteTally&) = delete;
  // Counts what was logged since the last call, and forgets it.
  void Drain() {
    for (const hooks::Event& event : log_) {
      if (event.kind == hooks::Event::Kind::Write) Bytes += static_cast<int64_t>(event.bytes.size());
      if (event.kind == hooks::Event::Kind::Sync) ++Syncs;
    }
    log_.clear();
  }
  int64_t Bytes = 0;
  int64_t Syncs = 0;

 private:
  std::vector<hooks::Event> log_;
};

// A table on a file made anew for each run.
std::unique_ptr<BenchTable> NewTable(const BenchFile& file) {
  std::filesystem::remove(file.Path());
  return std::make_unique<BenchTable>(file.Path());
}

struct Totals {
  int64_t Rows = 0;
  int64_t Commits = 0;
  int64_t Bytes = 0;
  int64_t Syncs = 0;
  int64_t FileSize = 0;

  // Closes the table first, so that the size counts what the close writes.
  void AddClosedFile(std::unique_ptr<BenchTable>& table, const BenchFile& file) {
    table.reset();
    FileSize += static_cast<int64_t>(std::filesystem::file_size(file.Path()));
  }

  void Add(const WriteTally& tally, int64_t rows, int64_t commits) {
    Rows += rows;
    Commits += commits;
    Bytes += tally.Bytes;
    Syncs += tally.Syncs;
  }
  void Report(benchmark::State& state) const {
    using benchmark::Counter;
    state.counters["time_per_row"] = Counter(static_cast<double>(Rows), Counter::kIsRate | Counter::kInvert);
    state.counters["bytes_written"] = Counter(static_cast<double>(Bytes), Counter::kAvgIterations);
    state.counters["syncs_per_commit"] = Commits > 0 ? static_cast<double>(Syncs) / static_cast<double>(Commits) : 0.0;
    state.counters["file_size"] = Counter(static_cast<double>(FileSize), Counter::kAvgIterations);
  }
};

void BM_InsertInOneTransaction(benchmark::State& state) {
  BenchFile file;
  Totals totals;
  for (auto _ : state) {
    state.PauseTiming();
    auto table = NewTable(file);
    WriteTally tally;
    state.ResumeTiming();
    table->InsertInOneTransaction(kBulkRows);
    state.PauseTiming();
    tally.Drain();
    totals.Add(tally, kBulkRows, 1);
    totals.AddClosedFile(table, file);
    state.ResumeTiming();
  }
  totals.Report(state);
}
BENCHMARK(BM_InsertInOneTransaction)->Unit(benchmark::kMillisecond)->UseRealTime();

// The table check of the 100,000-row table, each run on a file opened anew
// (an empty page cache): every record page read once, the index walked and
// held against the records.
void BM_CheckTable(benchmark::State& state) {
  BenchFile file;
  {
    auto table = NewTable(file);
    table->InsertInOneTransaction(kBulkRows);
  }
  int64_t rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto table = std::make_unique<BenchTable>(file.Path(), false);
    state.ResumeTiming();
    table->cursor->Table->CheckTable(*table->cursor);
    state.PauseTiming();
    rows += kBulkRows;
    table.reset();
    state.ResumeTiming();
  }
  using benchmark::Counter;
  state.counters["time_per_row"] = Counter(static_cast<double>(rows), Counter::kIsRate | Counter::kInvert);
}
BENCHMARK(BM_CheckTable)->Unit(benchmark::kMillisecond)->UseRealTime();

// A read of the 100,000-row table in storage order through the cursor's
// physical moves, on a warm page cache: the record pages in the order the
// record-page tree names them, 40 records to a page.
void BM_ScanInStorageOrder(benchmark::State& state) {
  BenchFile file;
  auto table = NewTable(file);
  table->InsertInOneTransaction(kBulkRows);
  int64_t rows = 0;
  for (auto _ : state) {
    int64_t read = 0;
    for (bool found = table->cursor->FirstRecord(); found; found = table->cursor->NextRecord()) ++read;
    if (read != kBulkRows) state.SkipWithError("the scan did not read every row");
    rows += read;
  }
  using benchmark::Counter;
  state.counters["time_per_row"] = Counter(static_cast<double>(rows), Counter::kIsRate | Counter::kInvert);
}
BENCHMARK(BM_ScanInStorageOrder)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AutoCommittedInserts(benchmark::State& state) {
  BenchFile file;
  Totals totals;
  for (auto _ : state) {
    state.PauseTiming();
    auto table = NewTable(file);
    WriteTally tally;
    state.ResumeTiming();
    for (int64_t id = 1; id <= kAutoCommitRows; ++id) {
      table->Insert(id);
      // The log of one commit is small; counting it keeps memory flat.
      tally.Drain();
    }
    state.PauseTiming();
    totals.Add(tally, kAutoCommitRows, kAutoCommitRows);
    totals.AddClosedFile(table, file);
    state.ResumeTiming();
  }
  totals.Report(state);
}
BENCHMARK(BM_AutoCommittedInserts)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DeleteEveryOtherThenRefill(benchmark::State& state) {
  BenchFile file;
  Totals totals;
  for (auto _ : state) {
    state.PauseTiming();
    auto table = NewTable(file);
    DiskTestCursor& cursor = *table->cursor;
    table->InsertInOneTransaction(kBulkRows);
    WriteTally tally;
    state.ResumeTiming();
    table->session->StartTransaction();
    // A delete leaves the cursor on the neighbouring record.
    for (bool found = cursor.FirstRecord(); found;) {
      if (cursor.GetInt(0) % 2 != 0) {
        found = cursor.NextRecord();
        continue;
      }
      cursor.KeepOldRecord();
      cursor.Delete();
      found = !cursor.Bof && !cursor.Eof && cursor.Move(roz::grmCurrent) == roz::grOK;
    }
    table->session->Commit(roz::TFlushOnCommit::No);
    table->session->StartTransaction();
    for (int64_t id = 1; id <= kBulkRows / 2; ++id) table->Insert(kBulkRows + 2 * id);
    table->session->Commit(roz::TFlushOnCommit::No);
    state.PauseTiming();
    if (cursor.Table->RecordCount() != kBulkRows) state.SkipWithError("the refill did not restore the row count");
    tally.Drain();
    totals.Add(tally, kBulkRows, 2);
    totals.AddClosedFile(table, file);
    state.ResumeTiming();
  }
  totals.Report(state);
}
BENCHMARK(BM_DeleteEveryOtherThenRefill)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
