// Page-number trees: counters against a prefix-sum oracle, full pages,
// removal at zero, and empty leaves that stay between full neighbours.
#include "engine/storage/btree/btree_page_index.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <random>
#include <string>

#include "engine/core/errors/exception.h"
#include "tests/storage/btree/btree_tree_fixture.h"
#include "tests/storage/test_engine/session_pages_snapshot.h"
#include "tests/support/engine_error_checks.h"

namespace roz::test {
namespace btree_page_index_test {

using ::testing::StartsWith;

constexpr int32_t kSession = 1;

// The entries after and before every page number from below the first page
// to above the last, in the tree or not, and the first and last entries,
// each with its counter, against the oracle (page number -> records).
void ExpectEntriesAroundEachPage(TABSBTreePageIndex& index, const std::map<int32_t, int32_t>& oracle) {
  using TEntry = TABSBTreePageIndex::TEntry;
  auto expect_entry = [](bool found, const TEntry& entry, std::map<int32_t, int32_t>::const_iterator at,
                         std::map<int32_t, int32_t>::const_iterator end, int32_t from) {
    ASSERT_EQ(found, at != end) << "from page " << from;
    if (!found) return;
    EXPECT_EQ(entry.PageNo, at->first) << "from page " << from;
    EXPECT_EQ(entry.Counter, at->second) << "from page " << from;
  };
  TEntry entry;
  expect_entry(index.GetFirstEntry(kSession, entry), entry, oracle.begin(), oracle.end(), -1);
  expect_entry(index.GetLastEntry(kSession, entry), entry, oracle.empty() ? oracle.end() : std::prev(oracle.end()),
               oracle.end(), -1);
  if (oracle.empty()) return;
  for (int32_t page_no = oracle.begin()->first - 1; page_no <= oracle.rbegin()->first + 1; ++page_no) {
    expect_entry(index.GetEntryAfter(kSession, page_no, entry), entry, oracle.upper_bound(page_no), oracle.end(),
                 page_no);
    const auto not_below = oracle.lower_bound(page_no);
    expect_entry(index.GetEntryBefore(kSession, page_no, entry), entry,
                 not_below == oracle.begin() ? oracle.end() : std::prev(not_below), oracle.end(), page_no);
  }
}

TEST(BTreePageIndex, CountersAgainstPrefixSums) {
  CountedPageStore store(128, 40);
  TABSBTreeRecordPageIndex index(store);
  index.MaxRecordsPerPage = 9;
  index.CreateTree(kSession);
  std::map<int32_t, int32_t> oracle;  // page number -> records
  std::mt19937 random(5);
  for (int step = 0; step < 2000; ++step) {
    const int32_t page = static_cast<int32_t>(random() % 120) + 1000;
    if (random() % 3 != 0) {
      if (oracle[page] < 9) {
        index.AddToCounter(kSession, {page, 1});
        ++oracle[page];
      } else {
        ExpectEngineError(
            [&] {
              index.AddToCounter(kSession, {page, 1});
            },
            20106, "Cannot add data item to page. Page is full");
      }
      // A page found with room gains through the path of the search, on
      // every other step with the leaf the search left pinned.
      int32_t roomy = -1;
      TABSKeyPath path;
      TABSBTreePage leaf(store, index.KeyRef);
      const bool pinned = step % 2 == 0;
      if (random() % 2 == 0 && (pinned ? index.FindPageWithRoom(kSession, 1, roomy, path, leaf)
                                       : index.FindPageWithRoom(kSession, 1, roomy, path))) {
        ASSERT_LT(oracle[roomy], 9);
        ASSERT_EQ(leaf.Pinned(), pinned);
        if (pinned) {
          index.AddToCounterAt(kSession, path, leaf, {roomy, 1});
        } else {
          index.AddToCounterAt(kSession, path, {roomy, 1});
        }
        leaf.Release();
        ++oracle[roomy];
        EXPECT_EQ(index.GetCounter(kSession, path), oracle[roomy]);
      }
      // A search that found no room leaves nothing pinned.
      EXPECT_FALSE(leaf.Pinned());
    } else if (oracle.count(page) != 0 && oracle[page] > 0) {
      index.SubtractFromCounter(kSession, page);
      if (--oracle[page] == 0) oracle.erase(page);
    }
    for (auto it = oracle.begin(); it != oracle.end();) it = it->second == 0 ? oracle.erase(it) : std::next(it);
    store.Commit(kSession);
    if (step % 100 != 0) continue;
    index.CheckIntegrity(kSession);
    int64_t total = 0;
    for (const auto& [page_no, count] : oracle) {
      int64_t before = -1;
      index.CountRecordsBefore(kSession, page_no, before, 0);
      EXPECT_EQ(before, total);
      for (int32_t r = 0; r < count; ++r) {
        int32_t found_page = -1, offset = -1;
        index.FindPageByRecNo(kSession, found_page, offset, total + r);
        EXPECT_EQ(found_page, page_no);
        EXPECT_EQ(offset, r);
      }
      total += count;
    }
    index.CheckRecordCount(kSession, total);
    ExpectEntriesAroundEachPage(index, oracle);
    ExpectEngineError([&] { index.CheckRecordCount(kSession, total + 1); }, 20292,
                      StartsWith("Invalid table RecordPageIndex or MostUpdated. RecordPageIndex.RecordCount="));
    int32_t page_no = -1;
    ExpectEngineError([&] { index.FindPageByRecNo(kSession, page_no, page_no, total); }, 20113,
                      "Cannot set RecNo greater than RecordCount");
  }
}

// The search for a page with room starts at the last leaf, whose path the
// index keeps between searches of one session. Pages come in at the end
// (splitting the last leaf), fill up and leave from the end (emptying and
// merging it), all without a commit: every answer equals that of an index
// over the same tree that keeps nothing.
TEST(BTreePageIndex, RoomSearchFromTheKeptEndLeafEqualsAFreshSearch) {
  CountedPageStore store(128, 40);
  TABSBTreeRecordPageIndex index(store);
  index.MaxRecordsPerPage = 3;
  index.CreateTree(kSession);
  std::map<int32_t, int32_t> oracle;
  std::mt19937 random(11);
  int32_t next_page = 100;
  for (int step = 0; step < 3000; ++step) {
    const uint32_t roll = random() % 10;
    if (roll < 5) {
      int32_t roomy = -1;
      TABSKeyPath path;
      if (index.FindPageWithRoom(kSession, 1, roomy, path)) {
        index.AddToCounterAt(kSession, path, {roomy, 1});
        ++oracle[roomy];
      } else {
        index.AddToCounter(kSession, {next_page, 1});
        oracle[next_page++] = 1;
      }
    } else if (roll < 7) {
      index.AddToCounter(kSession, {next_page, 1});
      oracle[next_page++] = 1;
    } else if (!oracle.empty()) {
      // Mostly from the end, so that the last leaf empties.
      auto it = roll < 9 ? std::prev(oracle.end()) : oracle.begin();
      const int32_t page = it->first;
      index.SubtractFromCounter(kSession, page);
      if (--it->second == 0) oracle.erase(it);
    }
    TABSBTreeRecordPageIndex fresh(store);
    fresh.MaxRecordsPerPage = index.MaxRecordsPerPage;
    fresh.SetRootPageNo(index.RootPageNo);
    int32_t kept_page = -1;
    int32_t fresh_page = -1;
    TABSKeyPath kept_path;
    TABSKeyPath fresh_path;
    const bool kept = index.FindPageWithRoom(kSession, 1, kept_page, kept_path);
    ASSERT_EQ(fresh.FindPageWithRoom(kSession, 1, fresh_page, fresh_path), kept) << step;
    if (!kept) continue;
    ASSERT_EQ(kept_page, fresh_page) << step;
    ASSERT_EQ(kept_path.Depth, fresh_path.Depth) << step;
    EXPECT_EQ(kept_path.Compare(fresh_path), 0) << step;
    ASSERT_LT(oracle.at(kept_page), 3) << step;
  }
  index.CheckIntegrity(kSession);
  index.CheckRecordCount(kSession, [&] {
    int64_t sum = 0;
    for (const auto& [page, count] : oracle) sum += count;
    return sum;
  }());
}

TEST(BTreePageIndex, BlobCountersAndRemovalAtZero) {
  CountedPageStore store(4096, 40);
  TABSBTreeBlobPageIndex index(store);
  index.CreateTree(kSession);
  index.AddToCounter(kSession, {7, 1000});
  index.AddToCounter(kSession, {7, 3000});
  EXPECT_EQ(index.GetUsedBytes(kSession, 7), 4000);
  // 4000 + 60 is not below 4056 - 2.
  ExpectEngineError(
      [&] {
        index.AddToCounter(kSession, {7, 60});
      },
      20106, "Cannot add data item to page. Page is full");
  int32_t page_no = -1;
  EXPECT_FALSE(index.FindPageWithRoom(kSession, 60, page_no));
  EXPECT_TRUE(index.FindPageWithRoom(kSession, 50, page_no));
  EXPECT_EQ(page_no, 7);
  index.SubtractFromCounter(kSession, {7, 4000});
  EXPECT_EQ(index.GetUsedBytes(kSession, 7), -1);
  ExpectEngineError([&] { index.SubtractFromCounter(kSession, {7, 1}); }, 20111, "Invalid page number");
  index.DropTree(kSession);
  ExpectEngineError([&] { index.AddToCounter(kSession, {7, 1}); }, 20118, "Index error: invalid page number");
  ExpectEngineError([&] { index.SubtractFromCounter(kSession, {7, 1}); }, 20110, "Invalid page number");
  TABSKeyPath path;
  ExpectEngineError([&] { index.GetCounter(kSession, path); }, 20107, "Index error: invalid position");
  ExpectEngineError([&] { index.GetPageNoAt(kSession, path); }, 20103, "Index error: invalid position");
}

TEST(BTreePageIndex, CounterAtAPathThatLeadsElsewhere) {
  // Through the path alone, and with the leaf the search left pinned.
  for (const bool pinned : {false, true}) {
    SCOPED_TRACE(pinned);
    CountedPageStore store(128, 40);
    TABSBTreeRecordPageIndex index(store);
    index.MaxRecordsPerPage = 9;
    index.CreateTree(kSession);
    index.AddToCounter(kSession, {5, 1});
    index.AddToCounter(kSession, {8, 1});
    int32_t page_no = -1;
    TABSKeyPath path;
    TABSBTreePage leaf(store, index.KeyRef);
    ASSERT_TRUE(index.FindPageWithRoom(kSession, 1, page_no, path, leaf));
    ASSERT_EQ(page_no, 8);
    if (!pinned) leaf.Release();
    auto add = [&](TABSCounterChange change) { index.AddToCounterAt(kSession, path, leaf, change); };
    // Another page through that path: the counters stay right all the same.
    add({5, 1});
    add({6, 2});
    add({8, 1});
    leaf.Release();
    index.CheckRecordCount(kSession, 6);
    std::vector<std::pair<int32_t, uint16_t>> counters;
    index.WalkEntries(kSession, [&](int32_t page, uint16_t counter) {
      counters.emplace_back(page, counter);
      return true;
    });
    EXPECT_EQ(counters, (std::vector<std::pair<int32_t, uint16_t>>{{5, 2}, {6, 2}, {8, 2}}));
    for (int i = 0; i < 7; ++i) add({8, 1});
    ExpectEngineError([&] { add({8, 1}); }, 20106, "Cannot add data item to page. Page is full");
    leaf.Release();
  }
}

// The leaves of a page-number tree, in order: (page, count).
std::vector<std::pair<int32_t, int32_t>> Leaves(TABSPageManager& store, TABSBTreePageIndex& index) {
  std::vector<std::pair<int32_t, int32_t>> leaves;
  TABSBTreePage page(store, index.KeyRef);
  page.Read(kSession, index.RootPageNo);
  while (!page.IsLeaf()) page.Read(kSession, page.ChildAt(0));
  while (true) {
    leaves.emplace_back(page.GetPageNo(), page.EntryCount());
    if (page.Next() == -1) break;
    page.Read(kSession, page.Next());
  }
  return leaves;
}

// With 4096-byte pages and a 40-byte header, 673 six-byte entries fill a
// leaf exactly; a leaf between two such neighbours cannot merge and stays
// empty. Walks, counts and record numbers must step over it.
TEST(BTreePageIndex, EmptyLeavesBetweenFullNeighboursAreSkipped) {
  CountedPageStore store(4096, 40);
  TABSBTreeRecordPageIndex index(store);
  index.MaxRecordsPerPage = 100;
  index.CreateTree(kSession);
  // Page numbers 0, 10, 20 ... in ascending order: the leaves split in halves.
  int32_t next_key = 0;
  while (Leaves(store, index).size() < 4) {
    index.AddToCounter(kSession, {next_key, 1});
    next_key += 10;
  }
  store.Commit(kSession);
  constexpr int32_t kFull = (4056 - 18) / 6;
  ASSERT_EQ(kFull, 673);
  // Fill leaves 0 and 2 to exactly full with keys inside their ranges.
  std::vector<std::pair<int32_t, int32_t>> leaves = Leaves(store, index);
  auto fill = [&](size_t leaf) {
    TABSBTreePage page(store, index.KeyRef);
    page.Read(kSession, leaves[leaf].first);
    int32_t low = LoadLE<int32_t>(page.EntryKey(0));
    page.Release();
    int32_t key = low + 1;
    while (Leaves(store, index)[leaf].second < kFull) {
      if (key % 10 == 0) ++key;
      index.AddToCounter(kSession, {key++, 1});
    }
  };
  fill(0);
  fill(2);
  leaves = Leaves(store, index);
  ASSERT_EQ(leaves[0].second, kFull);
  ASSERT_EQ(leaves[2].second, kFull);
  // Empty leaf 1 (between full ones) and leaf 3 beyond... make leaf 0's
  // right neighbour empty.
  std::vector<int32_t> middle_keys;
  {
    TABSBTreePage page(store, index.KeyRef);
    page.Read(kSession, leaves[1].first);
    for (int32_t i = 0; i < page.EntryCount(); ++i) middle_keys.push_back(LoadLE<int32_t>(page.EntryKey(i)));
  }
  for (const int32_t key : middle_keys) index.SubtractFromCounter(kSession, key);
  store.Commit(kSession);
  leaves = Leaves(store, index);
  ASSERT_EQ(leaves.size(), 4u);
  ASSERT_EQ(leaves[1].second, 0) << "the empty leaf must stay for this fixture";
  index.CheckIntegrity(kSession);

  // Walking page by page steps over it both ways.
  std::vector<int32_t> forward;
  int32_t page_no = -1;
  ASSERT_TRUE(index.GetFirstPage(kSession, page_no));
  do forward.push_back(page_no);
  while (index.GetNextPage(kSession, page_no, page_no));
  int64_t total = 0;
  for (const auto& leaf : leaves) total += leaf.second;
  ASSERT_EQ(static_cast<int64_t>(forward.size()), total);
  EXPECT_TRUE(std::is_sorted(forward.begin(), forward.end()));
  std::vector<int32_t> backward;
  ASSERT_TRUE(index.GetLastPage(kSession, page_no));
  do backward.push_back(page_no);
  while (index.GetPriorPage(kSession, page_no, page_no));
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(backward, forward);
  // The entries around every page step over it too.
  std::map<int32_t, int32_t> one_record_each;
  for (const int32_t key : forward) one_record_each[key] = 1;
  ExpectEntriesAroundEachPage(index, one_record_each);
  // Record numbers across the gap.
  int32_t found = -1, offset = -1;
  index.FindPageByRecNo(kSession, found, offset, kFull);
  EXPECT_EQ(found, forward[kFull]);
  EXPECT_EQ(offset, 0);

  // An empty first leaf: empty leaf 0 while leaf 1 (formerly leaf 2) is full.
  std::vector<int32_t> first_keys(forward.begin(), forward.begin() + kFull);
  for (const int32_t key : first_keys) index.SubtractFromCounter(kSession, key);
  store.Commit(kSession);
  index.CheckIntegrity(kSession);
  ASSERT_TRUE(index.GetFirstPage(kSession, page_no));
  EXPECT_EQ(page_no, forward[kFull]);
  for (const int32_t key : first_keys) one_record_each.erase(key);
  ExpectEntriesAroundEachPage(index, one_record_each);
  EXPECT_TRUE(index.FindPageWithRoom(kSession, 1, page_no));
}

// A savepoint keeps only the bytes each counter change and each entry
// inserted or removed touches (the entries it shifts included): a rollback
// after any of them gives back every page of the session byte for byte,
// whether the session had changed the leaves before or they were committed.
TEST(BTreePageIndex, RollbackAfterEachChangeRestoresTheTree) {
  using Change = void (*)(TABSBTreeRecordPageIndex&);
  struct Case {
    const char* name;
    Change change;
  };
  const Case cases[] = {
      {"insert at the front", [](TABSBTreeRecordPageIndex& index) { index.AddToCounter(kSession, {1, 1}); }},
      {"insert in the middle", [](TABSBTreeRecordPageIndex& index) { index.AddToCounter(kSession, {1001, 3}); }},
      {"insert at the end", [](TABSBTreeRecordPageIndex& index) { index.AddToCounter(kSession, {9000, 1}); }},
      {"counter up", [](TABSBTreeRecordPageIndex& index) { index.AddToCounter(kSession, {1000, 1}); }},
      {"counter up through the path", [](TABSBTreeRecordPageIndex& index) {
         int32_t page_no = -1;
         TABSKeyPath path;
         ASSERT_TRUE(index.FindPageWithRoom(kSession, 1, page_no, path));
         index.AddToCounterAt(kSession, path, {page_no, 1});
       }},
      {"counter set", [](TABSBTreeRecordPageIndex& index) {
         int32_t page_no = -1;
         TABSKeyPath path;
         ASSERT_TRUE(index.FindPageWithRoom(kSession, 1, page_no, path));
         index.SetCounter(kSession, path, 7);
       }},
      {"counter down", [](TABSBTreeRecordPageIndex& index) { index.SubtractFromCounter(kSession, 1400); }},
      {"entry out", [](TABSBTreeRecordPageIndex& index) { index.SubtractFromCounter(kSession, 1400, 0); }},
      {"first entry out", [](TABSBTreeRecordPageIndex& index) { index.SubtractFromCounter(kSession, 1000, 0); }},
      {"many in and out", [](TABSBTreeRecordPageIndex& index) {
         for (int32_t page = 3000; page < 3400; ++page) index.AddToCounter(kSession, {page, 2});
         for (int32_t page = 1000; page < 1600; page += 4) index.SubtractFromCounter(kSession, page, 0);
       }},
  };
  for (const Case& c : cases) {
    for (bool committed : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (committed ? ", committed leaves" : ", changed leaves"));
      CountedPageStore store(4096, 40);
      TABSBTreeRecordPageIndex index(store);
      index.MaxRecordsPerPage = 9;
      index.CreateTree(kSession);
      // Every other page number, so that inserts land between entries;
      // enough of them for several leaves.
      for (int32_t page = 1000; page < 4000; page += 2) index.AddToCounter(kSession, {page, 2});
      if (committed) store.Commit(kSession);
      const SessionPagesSnapshot before = TakeSessionPagesSnapshot(store, kSession);

      store.SetSavepoint(kSession);
      c.change(index);
      EXPECT_NE(TakeSessionPagesSnapshot(store, kSession), before);
      store.RollbackToSavepoint(kSession);

      EXPECT_EQ(TakeSessionPagesSnapshot(store, kSession), before);
      index.CheckIntegrity(kSession);
      index.CheckRecordCount(kSession, 3000);
    }
  }
}

}  // namespace btree_page_index_test
}  // namespace roz::test
