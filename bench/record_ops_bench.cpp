// Inserts into a test-engine table with two indexes, inside one transaction
// and auto-committed: time per row at 10k, 50k and 100k rows. The record
// operation's guard must keep this linear.
#include <benchmark/benchmark.h>

#include "tests/core/fixtures/fake_session.h"
#include "tests/storage/test_engine/test_index.h"
#include "tests/storage/test_engine/test_table.h"

namespace roz::test {
namespace {

enum class Commit { Transaction, EveryRow };

// Creating the database and the table is kept off the clock. What is timed is the insert loop and,
// in Transaction mode, the one commit that ends it; in EveryRow mode no transaction is started, so
// each insert stands alone.
void InsertRows(benchmark::State& state, Commit commit) {
  const auto rows = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    ScopedTestIndexFactory factory;
    TestDatabaseData db({16384, kDiskPageHeaderSize});
    db.Store().SetCapacity(1000);
    roz::testing::FakeSession session(1);
    TestCursor cursor(session, "T");
    TestTableData& table =
        CreateTestTable(db, cursor, {{"ID", atInteger}, {"NAME", atString, 12}}, {{"IX_ID", {"ID"}}, {"IX_NAME", {"NAME"}}});
    if (commit == Commit::Transaction) session.StartTransaction();
    state.ResumeTiming();
    for (int64_t i = 0; i < rows; ++i) {
      cursor.ClearRecord();
      // 7919 shares no factor with the row counts used here, so each ID from 0 to rows - 1 occurs
      // once, in scattered order: 0, 7919, 5838 for 10000 rows.
      cursor.SetInt(0, (i * 7919) % rows);
      cursor.SetText(1, "n" + std::to_string(i));
      table.InsertRecord(cursor);
    }
    if (commit == Commit::Transaction) db.Commit(1, TFlushOnCommit::No);
    state.PauseTiming();
    // Detaches the cursor while the table it points to still exists.
    cursor.Unbind();
    state.ResumeTiming();
  }
  // The rate is rows per second over all iterations, and kInvert turns it into seconds per row:
  // 10000 rows in 0.5 s show as 50 microseconds.
  state.counters["per_row"] =
      benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void BM_InsertInTransaction(benchmark::State& state) { InsertRows(state, Commit::Transaction); }
void BM_InsertAutoCommit(benchmark::State& state) { InsertRows(state, Commit::EveryRow); }

BENCHMARK(BM_InsertInTransaction)->Arg(10000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_InsertAutoCommit)->Arg(10000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace roz::test
