// In-memory tables: N inserts of 100-byte records with an INTEGER index,
// deletion of every other record, 10k random physical record-number
// round trips, then a full scan in index order; N = 10k, 100k, 1M.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "engine/storage/btree/btree_record_index.h"
#include "engine/storage/memory/memory_database_data.h"
#include "engine/storage/memory/memory_table_data.h"
#include "tests/core/fixtures/fake_session.h"
#include "tests/storage/engine_cursor.h"
#include "tests/storage/test_engine/test_table.h"

namespace {

// Each pass starts from an empty database, so table creation, inserts, deletes, lookups and the
// scan all fall into one timed figure; the item count reflects only the n inserts.
void BM_MemoryTable(benchmark::State& state) {
  const int64_t n = state.range(0);
  roz::test::BlobSQLServices services;
  roz::ScopedSQLServices scope(services);
  roz::ScopedBTreeRecordIndex btree_index;
  for (auto _ : state) {
    roz::TABSMemoryDatabaseData database;
    roz::testing::FakeSession session;
    database.ConnectSession(session);
    roz::test::EngineCursor cursor(session, "BENCH");
    roz::TABSFieldDefs fields;
    roz::test::MakeFieldDefs({{"ID", roz::atInteger}, {"PAD", roz::atBytes, 94}}, fields);  // 100-byte buffer
    roz::TABSIndexDefs indexes;
    roz::test::MakeIndexDefs({{"IX_ID", {"ID"}}}, indexes);
    roz::TABSConstraintDefs constraints;
    auto& table = static_cast<roz::TABSMemoryTableData&>(database.GetTableData(cursor));
    table.CreateTable(cursor, fields, indexes, constraints);
    cursor.Bind(table);
    std::mt19937 random(1);
    for (int64_t i = 0; i < n; ++i) {
      cursor.ClearRecord();
      // Keys come from 0..4n-1, 0..39999 for n = 10000, so they arrive unordered and can repeat.
      cursor.SetInt(0, static_cast<int64_t>(random() % (n * 4)));
      table.InsertRecord(cursor);
    }
    // Removes slots 0, 2, 4 and so on, which leaves n/2 records with gaps between them; the record
    // numbers below are therefore drawn from n/2, not n.
    for (int64_t slot = 0; slot < n; slot += 2) {
      cursor.Read(roz::RecordID{static_cast<uint32_t>(slot), 0});
      table.DeleteRecord(cursor);
    }
    int64_t checksum = 0;
    for (int i = 0; i < 10000; ++i) {
      // The + 1 shifts the draw to 1..n/2, so for n = 10000 the numbers run from 1 to 5000.
      table.SetRecNoPhysical(cursor, static_cast<int64_t>(random() % (n / 2)) + 1);
      checksum += table.GetRecNoPhysical(cursor);
    }
    // Selecting the index and setting Bof makes the scan start ahead of its first entry; the loop
    // ends at the first result other than grOK.
    cursor.IndexID = table.IndexManager->IndexDefs.GetItem(0).ObjectID;
    cursor.Bof = true;
    cursor.Eof = false;
    while (table.GetRecord(cursor, roz::grmNext) == roz::grOK) checksum += cursor.GetInt(0);
    benchmark::DoNotOptimize(checksum);
    cursor.Unbind();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_MemoryTable)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
