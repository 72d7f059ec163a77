// probe btree ...: churn on a B-tree of one INTEGER column over the
// in-memory test store in disk geometry (4096-byte pages, 40-byte header).
#include <algorithm>
#include <iostream>
#include <vector>

#include "engine/core/values/little_endian.h"
#include "engine/storage/table/index_key_path.h"
#include "engine/storage/btree/btree_key_ref.h"
#include "engine/storage/btree/btree_page.h"
#include "engine/storage/btree/btree_walk.h"
#include "platform/os/random.h"
#include "tests/probe/probe.h"
#include "tests/storage/test_page_store.h"

namespace probe {
namespace {

// A B-tree is filled with the keys 1 to n in shuffled order, loses the multiples of three, and is
// then tested by an integrity check and by walks in both directions. IntegerTree holds the page
// store and the key layout but only the number of the root page, so each operation makes a page
// object, reads the root and works down from there. Each insert or delete is committed before the
// next, under one session number. A wrong walk shows in the output and not in the exit code.
constexpr int32_t kSession = 1;

// The store, telling its page count so that link walks are bounded.
class Store : public roz::test::TestPageStore {
 public:
  // One past the highest page number, not the number of pages held: images for pages 0, 1 and 7
  // give 8.
  int32_t GetPageCount() override { return Images.empty() ? 0 : Images.rbegin()->first + 1; }
};

// Derived from the key alone, so a delete can rebuild the value its insert stored, and different
// keys get different ids: key 12 gives 3 and 2.
roz::RecordID IdOf(int32_t key) { return {static_cast<uint32_t>(key / 5 + 1), static_cast<uint16_t>(key % 5)}; }

class IntegerTree {
 public:
  IntegerTree() {
    key_ref_.InitColumns({{1, 0, 4, 20, roz::btInteger, false, false}}, nullptr);
    key_ref_.LeafValueSize = roz::RecordID::kSize;
    roz::TABSBTreePage root(store_, key_ref_);
    root.Add(kSession);
    root.InitNewTree();
    // Nothing updates this number later, so the tree has to keep its root on this page however it
    // grows or shrinks.
    root_no_ = root.GetPageNo();
    root.Release();
    store_.Commit(kSession);
  }

  void Change(int32_t key, bool insert) {
    uint8_t record[5] = {0};
    // The key sits after a first byte that stays zero. Walk reads it back at the same offset of 1,
    // so the two must change together.
    roz::StoreLE<int32_t>(record + 1, key);
    roz::MemBlock k = key_ref_.AllocKey();
    key_ref_.BuildKey(record, k.get());
    uint8_t value[6];
    IdOf(key).Write(value);
    roz::TABSBTreePage root(store_, key_ref_);
    root.Read(kSession, root_no_);
    roz::TABSKeyPath path;
    if (insert) {
      root.InsertEntry(kSession, k.get(), path, value);
    } else if (!root.DeleteEntry(kSession, k.get(), path, value)) {
      // Leaves before the commit. Churn does not catch it, so deleting an absent key ends the run
      // without a report.
      throw roz::EABSException(20027, "Index error: cannot delete entry. Entry not found");
    }
    root.Release();
    store_.Commit(kSession);
  }

  void Check() {
    roz::TABSBTreePage root(store_, key_ref_);
    root.Read(kSession, root_no_);
    roz::TABSKeyPath path;
    root.CheckIntegrity(kSession, path);
  }

  // Keys in walk order, forward or backward.
  std::vector<int32_t> Walk(bool forward) {
    std::vector<int32_t> keys;
    roz::TABSBTreeWalk walk(store_, key_ref_, kSession);
    roz::TABSKeyPath path;
    const roz::TABSTreeStepCodes codes{20069, forward ? 20070 : 20071};
    bool more = forward ? walk.FindFirst(root_no_, path, codes) : walk.FindLast(root_no_, path, codes);
    roz::TABSBTreePage leaf(store_, key_ref_);
    while (more) {
      const int32_t index = walk.ReadLeaf(path, leaf, 20068);
      // The key is copied out before the leaf is released; the path, not the leaf, carries the
      // position on to the next step.
      keys.push_back(roz::LoadLE<int32_t>(leaf.EntryKey(index) + 1));
      leaf.Release();
      more = forward ? walk.NextEntry(path, codes) : walk.PriorEntry(path, codes);
    }
    return keys;
  }

  void Shape(int32_t& height, int32_t& leaf_pages) {
    roz::TABSBTreePage page(store_, key_ref_);
    page.Read(kSession, root_no_);
    height = 1;
    while (!page.IsLeaf()) {
      // Following child 0 down ends on the leftmost leaf, where the count along the Next links has
      // to start.
      page.Read(kSession, page.ChildAt(0));
      ++height;
    }
    // The leaf reached is counted already, so a tree with a single page reports height 1 and one
    // leaf page.
    leaf_pages = 1;
    while (page.Next() != -1) {
      page.Read(kSession, page.Next());
      ++leaf_pages;
    }
  }

 private:
  Store store_;
  roz::TABSRecordKeyRef key_ref_;
  int32_t root_no_ = -1;
};

// The first position where a walk differs from the expected keys.
int64_t FirstDifference(const std::vector<int32_t>& walked, const std::vector<int32_t>& expected) {
  const size_t common = std::min(walked.size(), expected.size());
  for (size_t i = 0; i < common; ++i) {
    if (walked[i] != expected[i]) return static_cast<int64_t>(i);
  }
  // When one list is a prefix of the other they differ where the shorter ends: {1, 2} against {1,
  // 2, 4} gives 2. Equal lists give -1.
  return walked.size() == expected.size() ? -1 : static_cast<int64_t>(common);
}

int Churn(const Args& args) {
  if (args.size() != 2) throw UsageError();
  const int64_t n = ParseInteger(args[0]);
  // The bound also keeps the int32_t loop counters below from overflowing.
  if (n < 0 || n > 10000000) throw UsageError();
  // Seeded before the shuffle, so the same n and seed repeat the same order of inserts and
  // deletes.
  platform::SetRandomSeed(static_cast<uint32_t>(ParseInteger(args[1])));
  std::vector<int32_t> order;
  for (int32_t key = 1; key <= n; ++key) order.push_back(key);
  // Fisher-Yates from the back: each round swaps the last open place with one at or before it,
  // which needs RtlRandom(i) to stay within 0 to i - 1.
  for (size_t i = order.size(); i > 1; --i) {
    std::swap(order[i - 1], order[static_cast<size_t>(platform::RtlRandom(static_cast<int32_t>(i)))]);
  }
  IntegerTree tree;
  for (const int32_t key : order) tree.Change(key, true);
  for (const int32_t key : order) {
    if (key % 3 == 0) tree.Change(key, false);
  }
  tree.Check();
  std::vector<int32_t> expected;
  for (int32_t key = 1; key <= n; ++key) {
    if (key % 3 != 0) expected.push_back(key);
  }
  int64_t bad = FirstDifference(tree.Walk(true), expected);
  if (bad < 0) {
    std::vector<int32_t> backward = tree.Walk(false);
    // Reversed so that the same expected list serves both directions; a reported position then
    // counts from the smallest key in either case.
    std::reverse(backward.begin(), backward.end());
    bad = FirstDifference(backward, expected);
  }
  int32_t height = 0;
  int32_t leaf_pages = 0;
  tree.Shape(height, leaf_pages);
  std::cout << "entries " << expected.size() << "\n";
  std::cout << "height " << height << "\n";
  std::cout << "leaf-pages " << leaf_pages << "\n";
  if (bad < 0) {
    std::cout << "walk ok\n";
  } else {
    std::cout << "walk bad " << bad << "\n";
  }
  // Reached only when Check returned without an exception.
  std::cout << "integrity ok\n";
  return 0;
}

ProbeCommand churn("btree", "churn", "<n> <seed>", Churn);

}  // namespace
}  // namespace probe
