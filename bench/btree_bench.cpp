// B-tree benchmark on a table of the test engine in disk geometry (4096-byte
// pages with a 40-byte header), through the table data and a cursor as the
// engine's callers go: N inserts in random order, N random point lookups by
// FindKey, and range scans (FindKey to the start, then the cursor's next
// steps). INTEGER keys, and STRING(60) keys sharing a 25-character prefix
// (MaxIndexedSize 20), whose ties are broken by reading records; record
// reads per operation are a counter.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/values/little_endian.h"
#include "engine/storage/btree/btree_record_index.h"
#include "engine/storage/table/field_manager.h"
#include "tests/core/fixtures/fake_session.h"
#include "tests/storage/test_engine/test_filter.h"
#include "tests/storage/test_engine/test_record_manager.h"
#include "tests/storage/test_engine/test_table.h"

namespace {

using roz::test::TestCursor;

// Times inserts, point look-ups and range scans through one B-tree index. Table owns the engine
// objects, a cursor and a shuffled list of the keys 0 to n - 1; its constructor creates the table
// and index but no rows, so InsertAll must come before Find, and Find before Next. Insert times
// the filling itself, while Lookup and Scan fill the table before their timed loops. Table's
// running count of record reads becomes a per-operation counter.
enum class KeyKind { Integer, String60 };

constexpr uint8_t kEqual = 1;
constexpr uint8_t kGreaterOrEqual = 5;

// Zero padding makes text order equal number order, so a scan meets the same rows for both key
// kinds. 42 gives 25 letters and "000000042", 34 characters in all.
std::string TextOf(int32_t i) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%09d", i);
  return std::string(25, 'k') + digits;
}

// One indexed table with N rows inserted in random order.
class Table {
 public:
  Table(KeyKind kind, int32_t n) : kind_(kind), db_({4096, roz::kDiskPageHeaderSize}), session_(1), cursor_(session_, "T") {
    const roz::TABSAdvancedType type = kind == KeyKind::Integer ? roz::atInteger : roz::atString;
    table_ = &roz::test::CreateTestTable(db_, cursor_, {{"X", type, kind == KeyKind::Integer ? 0 : 60}}, {});
    roz::TABSIndexDefs defs;
    roz::test::MakeIndexDefs({{"IX", {"X"}}}, defs);
    // Shorter than the shared prefix, so the indexed parts of the string keys are all equal. It
    // must be set before AddIndex receives the definition.
    defs.GetItem(0).GetColumn(0).MaxIndexedSize = 20;
    table_->AddIndex(defs.GetItem(0), cursor_);
    index_id_ = table_->IndexManager->IndexDefs.FindByName("IX")->ObjectID;
    // Sized like a whole record buffer, because the search key sits at its field's offset, just as
    // in a record.
    key_.assign(static_cast<size_t>(table_->FieldManager->FieldDefs.GetRecordBufferSize()) +
                    roz::TABSCursor::kRecordBufferTrailer,
                0);
    offset_ = table_->FieldManager->FieldDefs.GetItem(0).BufferOffset;
    for (int32_t i = 0; i < n; ++i) order_.push_back(i);
    std::mt19937 random(1);
    std::shuffle(order_.begin(), order_.end(), random);
  }
  // Runs before the members are destroyed, so the cursor lets go while the table and database
  // still exist.
  ~Table() { cursor_.Unbind(); }

  void InsertAll() {
    for (const int32_t i : order_) {
      cursor_.ClearRecord();
      if (kind_ == KeyKind::Integer) {
        cursor_.SetInt(0, i);
      } else {
        cursor_.SetText(0, TextOf(i));
      }
      if (!table_->InsertRecord(cursor_)) throw std::runtime_error("insert refused");
    }
  }
  // The cursor on the first record whose key meets the kind against i.
  bool Find(int32_t i, uint8_t kind) {
    if (kind_ == KeyKind::Integer) {
      roz::StoreLE<int32_t>(key_.data() + offset_, i);
    } else {
      const std::string text = TextOf(i);
      // Copies the terminating zero too. The texts have equal length, so nothing of an earlier key
      // remains behind it.
      std::memcpy(key_.data() + offset_, text.c_str(), text.size() + 1);
    }
    cursor_.IndexID = index_id_;
    // The cursor gets a pointer into key_, which is therefore never resized after the constructor.
    cursor_.SearchKeyBuffer = key_.data();
    cursor_.SearchKeyFieldCount = 1;
    return table_->FindKey(cursor_, kind);
  }
  bool Next() { return table_->GetRecord(cursor_, roz::grmNext) == roz::grOK; }
  int64_t Reads() { return table_->Records().RecordReads; }
  int32_t Size() const { return static_cast<int32_t>(order_.size()); }

 private:
  // Members are built in this order and destroyed in reverse: the index and SQL services are in
  // place before the database and outlive it.
  roz::ScopedBTreeRecordIndex btree_index_;
  roz::test::SearchSQLServices services_;
  roz::ScopedSQLServices scoped_services_{services_};
  KeyKind kind_;
  roz::test::TestDatabaseData db_;
  roz::testing::FakeSession session_;
  TestCursor cursor_;
  roz::test::TestTableData* table_ = nullptr;
  int32_t index_id_ = -1;
  int32_t offset_ = 0;
  std::vector<uint8_t> key_;
  std::vector<int32_t> order_;
};

void ReadsPerOp(benchmark::State& state, int64_t reads, int64_t ops) {
  // The lower bound of 1 avoids dividing by zero when no operation ran.
  state.counters["reads/op"] = static_cast<double>(reads) / static_cast<double>(std::max<int64_t>(ops, 1));
}

void Insert(benchmark::State& state, KeyKind kind) {
  const auto n = static_cast<int32_t>(state.range(0));
  int64_t reads = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh table for each iteration, since the inserts need an empty one; building and
    // destroying it stay outside the timing.
    auto table = std::make_unique<Table>(kind, n);
    state.ResumeTiming();
    table->InsertAll();
    state.PauseTiming();
    reads += table->Reads();
    table.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
  ReadsPerOp(state, reads, state.iterations() * n);
}

void Lookup(benchmark::State& state, KeyKind kind) {
  Table table(kind, static_cast<int32_t>(state.range(0)));
  table.InsertAll();
  std::mt19937 random(2);
  // The counter also includes reads made while filling, so only the difference is reported.
  const int64_t reads_before = table.Reads();
  int64_t ops = 0;
  for (auto _ : state) {
    const auto i = static_cast<int32_t>(random() % static_cast<uint32_t>(table.Size()));
    if (!table.Find(i, kEqual)) state.SkipWithError("a key was not found");
    ++ops;
  }
  state.SetItemsProcessed(ops);
  ReadsPerOp(state, table.Reads() - reads_before, ops);
}

void Scan(benchmark::State& state, KeyKind kind, bool percent) {
  Table table(kind, static_cast<int32_t>(state.range(0)));
  table.InsertAll();
  // One percent of 1,000,000 rows is 10,000; for 10,000 rows it is 100, the same as the fixed
  // length.
  const int32_t length = percent ? std::max(table.Size() / 100, 1) : 100;
  std::mt19937 random(3);
  const int64_t reads_before = table.Reads();
  int64_t ops = 0;
  for (auto _ : state) {
    // Keeps the scan inside the table: with 10,000 rows and length 100, the start is at most 9899.
    const auto start = static_cast<int32_t>(random() % static_cast<uint32_t>(std::max(table.Size() - length, 1)));
    bool more = table.Find(start, kGreaterOrEqual);
    // Starts at 1 because Find already stands on the first row.
    for (int32_t k = 1; k < length && more; ++k) more = table.Next();
    ++ops;
  }
  state.SetItemsProcessed(ops * length);
  ReadsPerOp(state, table.Reads() - reads_before, ops);
}

void Sizes(benchmark::internal::Benchmark* b) { b->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond); }

// A single iteration, as each one fills a whole table of up to a million rows.
BENCHMARK_CAPTURE(Insert, integer, KeyKind::Integer)->Apply(Sizes)->Iterations(1);
BENCHMARK_CAPTURE(Insert, string60, KeyKind::String60)->Apply(Sizes)->Iterations(1);
BENCHMARK_CAPTURE(Lookup, integer, KeyKind::Integer)->Apply(Sizes);
BENCHMARK_CAPTURE(Lookup, string60, KeyKind::String60)->Apply(Sizes);
BENCHMARK_CAPTURE(Scan, integer_100, KeyKind::Integer, false)->Apply(Sizes);
BENCHMARK_CAPTURE(Scan, integer_1pct, KeyKind::Integer, true)->Apply(Sizes);
BENCHMARK_CAPTURE(Scan, string60_100, KeyKind::String60, false)->Apply(Sizes);

}  // namespace
