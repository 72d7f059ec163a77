// B-tree benchmark over the in-memory test store in disk geometry: random
// inserts, point lookups and range scans of INTEGER keys, and the same for
// STRING(60) keys sharing a 25-character prefix (MaxIndexedSize 20), whose
// ties are broken by reading records (counted per operation).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/core/little_endian.h"
#include "engine/storage/btree_page.h"
#include "tests/storage/test_page_store.h"

namespace {

constexpr int32_t kSession = 1;

roz::RecordID IdOf(int32_t n) { return {static_cast<uint32_t>(n / 8 + 1), static_cast<uint16_t>(n % 8)}; }

// Records held in a vector indexed by their number: what a tie-break reads.
class Records : public roz::IKeyRecordSource {
 public:
  explicit Records(int32_t size) : size_(size) {}
  int32_t RecordBufferSize() const override { return size_; }
  bool ReadRecord(int32_t, roz::RecordID id, uint8_t* buffer) override {
    ++Reads;
    const size_t n = (id.PageNo - 1) * 8 + id.RecordNo;
    if (n >= Rows.size()) return false;
    std::memcpy(buffer, Rows[n].data(), Rows[n].size());
    return true;
  }
  std::vector<std::vector<uint8_t>> Rows;
  int64_t Reads = 0;

 private:
  int32_t size_;
};

struct Tree {
  Tree(bool text, int32_t n) : records(text ? 61 : 5) {
    if (text) {
      key_ref.InitColumns({{1, 0, 60, 20, roz::btString, false, false}}, &records);
    } else {
      key_ref.InitColumns({{1, 0, 4, 20, roz::btInteger, false, false}}, &records);
    }
    key_ref.LeafValueSize = roz::RecordID::kSize;
    roz::TABSBTreePage root(store, key_ref);
    root.Add(kSession);
    root.InitNewTree();
    root_no = root.GetPageNo();
    std::mt19937 random(1);
    for (int32_t i = 0; i < n; ++i) order.push_back(i);
    std::shuffle(order.begin(), order.end(), random);
    for (int32_t i = 0; i < n; ++i) records.Rows.push_back(Record(text, i));
    key = key_ref.AllocKey();
  }
  static std::vector<uint8_t> Record(bool text, int32_t i) {
    if (!text) {
      std::vector<uint8_t> row(5, 0);
      roz::StoreLE<int32_t>(row.data() + 1, i);
      return row;
    }
    std::vector<uint8_t> row(61, 0);
    char digits[16];
    std::snprintf(digits, sizeof digits, "%09d", i);
    const std::string value = std::string(25, 'k') + digits;
    std::memcpy(row.data() + 1, value.data(), value.size());
    return row;
  }
  void Insert(int32_t i) {
    key_ref.BuildKey(records.Rows[static_cast<size_t>(i)].data(), key.get());
    uint8_t value[6];
    IdOf(i).Write(value);
    roz::TABSBTreePage root(store, key_ref);
    root.Read(kSession, root_no);
    roz::TABSKeyPath path;
    root.InsertEntry(kSession, key.get(), path, value);
  }
  bool Find(int32_t i, roz::TABSKeyPath& path) {
    key_ref.BuildKey(records.Rows[static_cast<size_t>(i)].data(), key.get());
    roz::TABSBTreePage root(store, key_ref);
    root.Read(kSession, root_no);
    path.Clear();
    return root.FindByCondition(kSession, roz::TreeEnd::First, path, roz::kSearchGreaterOrEqual, key.get());
  }

  roz::test::TestPageStore store{4096, 40};
  Records records;
  roz::TABSRecordKeyRef key_ref;
  int32_t root_no = -1;
  std::vector<int32_t> order;
  roz::MemBlock key;
};

void Insert(benchmark::State& state, bool text) {
  const auto n = static_cast<int32_t>(state.range(0));
  int64_t reads = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Tree tree(text, n);
    state.ResumeTiming();
    for (const int32_t i : tree.order) tree.Insert(i);
    reads += tree.records.Reads;
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["reads/op"] = benchmark::Counter(static_cast<double>(reads) / n, benchmark::Counter::kAvgIterations);
}

void Lookup(benchmark::State& state, bool text) {
  const auto n = static_cast<int32_t>(state.range(0));
  Tree tree(text, n);
  for (const int32_t i : tree.order) tree.Insert(i);
  tree.records.Reads = 0;
  std::mt19937 random(2);
  roz::TABSKeyPath path;
  int64_t ops = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tree.Find(static_cast<int32_t>(random() % static_cast<uint32_t>(n)), path));
    ++ops;
  }
  state.counters["reads/op"] = static_cast<double>(tree.records.Reads) / static_cast<double>(std::max<int64_t>(ops, 1));
}

void Scan(benchmark::State& state, bool text, bool percent) {
  const auto n = static_cast<int32_t>(state.range(0));
  const int32_t length = percent ? std::max(n / 100, 1) : 100;
  Tree tree(text, n);
  for (const int32_t i : tree.order) tree.Insert(i);
  std::mt19937 random(3);
  roz::TABSKeyPath path;
  roz::TABSBTreeWalk walk(tree.store, tree.key_ref, kSession);
  uint8_t value[6];
  for (auto _ : state) {
    const auto start = static_cast<int32_t>(random() % static_cast<uint32_t>(std::max(n - length, 1)));
    bool more = tree.Find(start, path);
    for (int32_t k = 0; k < length && more; ++k) {
      walk.ReadLeafValue(path, value, 20068);
      more = walk.NextEntry(path, {20069, 20070});
    }
  }
  state.SetItemsProcessed(state.iterations() * length);
}

void Sizes(benchmark::internal::Benchmark* b) { b->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond); }

BENCHMARK_CAPTURE(Insert, integer, false)->Apply(Sizes)->Iterations(1);
BENCHMARK_CAPTURE(Insert, string60, true)->Apply(Sizes)->Iterations(1);
BENCHMARK_CAPTURE(Lookup, integer, false)->Apply(Sizes);
BENCHMARK_CAPTURE(Lookup, string60, true)->Apply(Sizes);
BENCHMARK_CAPTURE(Scan, integer_100, false, false)->Apply(Sizes);
BENCHMARK_CAPTURE(Scan, integer_1pct, false, true)->Apply(Sizes);
BENCHMARK_CAPTURE(Scan, string60_100, true, false)->Apply(Sizes);

}  // namespace
