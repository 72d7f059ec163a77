// Temporary tables: N appends of 64-byte records with the memory limit set
// so that most of them spill, then two sequential scans; bytes per second
// and the peak resident size; N = 10k, 100k, 1M.
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <memory>

#include "engine/core/memory/memory_manager.h"
#include "engine/storage/temporary/temporary_database_data.h"
#include "engine/storage/temporary/temporary_table_data.h"
#include "tests/core/fixtures/fake_session.h"
#include "tests/storage/engine_cursor.h"
#include "tests/storage/test_engine/test_table.h"

namespace {

void BM_TemporaryTable(benchmark::State& state) {
  const int64_t n = state.range(0);
  roz::test::BlobSQLServices services;
  roz::ScopedSQLServices scope(services);
  for (auto _ : state) {
    roz::TABSTemporaryDatabaseData database;
    roz::testing::FakeSession session;
    database.ConnectSession(session);
    roz::test::EngineCursor cursor(session, "BENCH");
    roz::TABSFieldDefs fields;
    roz::test::MakeFieldDefs({{"N", roz::atInteger}, {"PAD", roz::atBytes, 58}}, fields);  // 64-byte buffer
    roz::TABSIndexDefs indexes;
    roz::TABSConstraintDefs constraints;
    auto& table = static_cast<roz::TABSTemporaryTableData&>(database.GetTableData(cursor));
    // A tenth of the limit holds about 10% of the records.
    roz::MemoryManager().Limit = roz::MemoryManager().AllocatedMemory.load() + n * 64 + (4 << 20);
    table.CreateTable(cursor, fields, indexes, constraints);
    cursor.Bind(table);
    for (int64_t i = 0; i < n; ++i) {
      cursor.ClearRecord();
      cursor.SetInt(0, i);
      table.InsertRecord(cursor);
    }
    int64_t checksum = 0;
    for (int pass = 0; pass < 2; ++pass) {
      roz::TABSNavigationInfo info;
      info.Mode = roz::grmNext;
      info.Bof = true;
      info.Buffer = cursor.CurrentRecordBuffer;
      for (;;) {
        table.RecordManager->GetRecordByMode(0, info);
        if (info.Result != roz::grOK) break;
        checksum += cursor.CurrentRecordBuffer[1];
      }
    }
    benchmark::DoNotOptimize(checksum);
    state.counters["in_file"] = static_cast<double>(table.Records()->RecordsInFile());
    cursor.Unbind();
    roz::MemoryManager().Limit = 0;
  }
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mib"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.SetBytesProcessed(state.iterations() * n * 64 * 3);  // one append and two reads each
}

BENCHMARK(BM_TemporaryTable)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
