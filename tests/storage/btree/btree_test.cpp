// B-tree pages and controllers: randomised trees against an ordered
// multiset, positioning by condition, keys, paths and damaged pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/core/errors/exception.h"
#include "tests/storage/btree/btree_tree_fixture.h"
#include "tests/support/engine_error_checks.h"

namespace roz::test {
namespace btree_test {

using ::testing::StartsWith;

// Key order of the oracle: null first, then value, then record address.
struct OracleEntry {
  std::optional<int32_t> key;
  RecordID id;
  // Two entries compare equal only when key and address both match, so duplicates of a key are
  // kept apart by their record address, the tie-break the tree itself must follow.
  bool operator<(const OracleEntry& other) const {
    if (key != other.key) return key < other.key;  // nullopt sorts first
    return RecordBefore(id, other.id);
  }
};

// The backward list is the exact reverse of the forward one, so within a run of equal keys a
// backward walk must also give the addresses from high to low.
std::vector<RecordID> Ids(const std::multiset<OracleEntry>& oracle, bool forward) {
  std::vector<RecordID> ids;
  for (const OracleEntry& e : oracle) ids.push_back(e.id);
  if (!forward) std::reverse(ids.begin(), ids.end());
  return ids;
}

// Small pages (6 leaf and 7 node entries) and few distinct keys: many
// splits and merges, duplicates spanning several leaves.
TEST(BTreeTree, RandomisedAgainstMultiset) {
  for (const uint32_t seed : {1u, 7u, 42u}) {
    // An integer key takes 5 bytes. A 128-byte page less the 40-byte page header and the 18-byte
    // index header leaves 70 bytes: 6 leaf entries of 11 bytes (key and 6-byte address) or 7 node
    // entries of 9 (key and 4-byte child).
    TreeFixture tree(128, 40);
    // The root must keep its page number through all splits and merges, so the number is noted
    // here and compared after each step.
    const int32_t root_no = tree.root_no;
    std::multiset<OracleEntry> oracle;
    std::mt19937 random(seed);
    int32_t next_id = 0;
    for (int step = 0; step < 1500; ++step) {
      // The first 900 steps insert about 65 times in 100 and the rest about 30, so the tree first
      // grows and then shrinks. An empty oracle forces an insert, which also keeps the modulo by
      // its size below from dividing by zero.
      const bool insert = oracle.empty() || random() % 100 < (step < 900 ? 65u : 30u);
      if (insert) {
        std::optional<int32_t> key;
        // One key in ten is null, the others run from -5 to 19. The cast comes before the
        // subtraction, because the unsigned result would otherwise wrap below zero.
        if (random() % 10 != 0) key = static_cast<int32_t>(random() % 25) - 5;
        // Addresses are not reused within a seed, so a key and address pair names exactly one
        // entry even among many equal keys.
        const RecordID id = MakeRecordID(next_id++);
        tree.Insert(tree.IntRecord(key), id);
        oracle.insert({key, id});
      } else {
        auto it = oracle.begin();
        std::advance(it, static_cast<long>(random() % oracle.size()));
        ASSERT_TRUE(tree.Delete(tree.IntRecord(it->key), it->id)) << "step " << step;
        // Erasing by iterator removes this one entry; it happens after the tree's delete because
        // the iterator supplies the key and address for it.
        oracle.erase(it);
      }
      ASSERT_NO_THROW(tree.Check()) << "seed " << seed << " step " << step;
      ASSERT_EQ(tree.root_no, root_no);
      // The structure is checked at each step, but the full walks in both directions run at every
      // 50th step and at each of the last 49, where the shrinking tree merges pages.
      if (step % 50 == 0 || step > 1450) {
        ASSERT_EQ(tree.Walk(true), Ids(oracle, true)) << "seed " << seed << " step " << step;
        ASSERT_EQ(tree.Walk(false), Ids(oracle, false)) << "seed " << seed << " step " << step;
      }
    }
    // Every entry is found where it lies, and a missing one is not.
    for (const OracleEntry& e : oracle) {
      TABSKeyPath path;
      ASSERT_TRUE(tree.Locate(tree.IntRecord(e.key), e.id, path));
      EXPECT_EQ(tree.At(path), e.id);
    }
    TABSKeyPath path;
    // Key 3 is in the range of inserted keys while the address is beyond any handed out, so the
    // search may land in a run of equal keys and has to tell by the address that the entry is
    // missing.
    EXPECT_FALSE(tree.Locate(tree.IntRecord(3), MakeRecordID(999999), path));
    EXPECT_FALSE(tree.Delete(tree.IntRecord(3), MakeRecordID(999999)));
    // Emptied again, the tree is one empty root leaf.
    for (const OracleEntry& e : oracle) ASSERT_TRUE(tree.Delete(tree.IntRecord(e.key), e.id));
    tree.Check();
    EXPECT_EQ(tree.Height(), 1);
    EXPECT_TRUE(tree.Walk(true).empty());
    // Pages emptied by merges must have left the store; the root's image is the one that remains.
    EXPECT_EQ(tree.store.Images.size(), 1u) << "pages leaked";
  }
}

TEST(BTreeTree, DescendingOrderPutsNullsLast) {
  TreeFixture tree(128, 40, /*descending=*/true);
  std::vector<RecordID> expected;
  for (int32_t i = 0; i < 40; ++i) {
    tree.Insert(tree.IntRecord(i % 4 == 0 ? std::nullopt : std::optional(i)), MakeRecordID(i));
  }
  tree.Check();
  // 39 .. 1 without multiples of 4, then the nulls in address order.
  for (int32_t i = 39; i >= 0; --i) {
    if (i % 4 != 0) expected.push_back(MakeRecordID(i));
  }
  // Descending order turns round the key comparison but not the address tie-break, so the ten
  // nulls still come out as 0, 4, 8 and so on up to 36.
  for (int32_t i = 0; i < 40; i += 4) expected.push_back(MakeRecordID(i));
  EXPECT_EQ(tree.Walk(true), expected);
}

// Integer keys compare signed in either direction, over several levels,
// with nulls at the low end; each entry is found again and deleted.
TEST(BTreeTree, SignedIntegerKeysInBothDirections) {
  // The values catch comparisons made on raw bytes: 255 is stored as FF 00 00 00 and 256 as 00 01
  // 00 00, and -1 is all FF, so only a signed comparison of whole integers orders them properly.
  const std::vector<std::optional<int32_t>> values = {INT32_MIN, -70000, -256, -1, 0, 1, 255, 256, 65536,
                                                      INT32_MAX, std::nullopt};
  for (const bool descending : {false, true}) {
    TreeFixture tree(128, 40, descending);
    std::vector<std::pair<std::optional<int32_t>, int32_t>> entries;  // value, address
    int32_t id = 0;
    for (int copy = 0; copy < 3; ++copy) {
      for (size_t i = 0; i < values.size(); ++i) {
        // The step 7 shares no factor with the 11 values, so each copy inserts every value once in
        // mixed order: copy 0 takes the indexes 0, 7, 3, 10, 6, 2, 9, 5, 1, 8, 4.
        const auto& value = values[(i * 7 + static_cast<size_t>(copy)) % values.size()];
        tree.Insert(tree.IntRecord(value), MakeRecordID(id));
        entries.emplace_back(value, id++);
      }
    }
    tree.Check();
    ASSERT_GE(tree.Height(), 3);
    std::sort(entries.begin(), entries.end(), [descending](const auto& a, const auto& b) {
      // Nulls come first, and so last in descending order.
      if (a.first.has_value() != b.first.has_value()) return descending ? a.first.has_value() : !a.first.has_value();
      // The values may be dereferenced here: had just one been null, the line above would have
      // returned, and two nulls are equal and skip this line.
      if (a.first != b.first) return descending ? *a.first > *b.first : *a.first < *b.first;
      // Equal keys in address order.
      uint8_t address_a[RecordID::kSize];
      uint8_t address_b[RecordID::kSize];
      MakeRecordID(a.second).Write(address_a);
      MakeRecordID(b.second).Write(address_b);
      // The addresses are compared as written bytes by the tree's own comparison, in ascending
      // order for both directions of the key.
      return TABSBTreeKeyRef::CompareValues(address_a, address_b, RecordID::kSize) < 0;
    });
    std::vector<RecordID> expected;
    for (const auto& entry : entries) expected.push_back(MakeRecordID(entry.second));
    EXPECT_EQ(tree.Walk(true), expected) << "descending " << descending;
    // Entries go in sorted order, so the tree is eaten away from its first leaf, and each Locate
    // runs on a tree already reduced by the deletes before it.
    for (const auto& [value, address] : entries) {
      TABSKeyPath path;
      EXPECT_TRUE(tree.Locate(tree.IntRecord(value), MakeRecordID(address), path)) << address;
      EXPECT_TRUE(tree.Delete(tree.IntRecord(value), MakeRecordID(address))) << address;
    }
    EXPECT_TRUE(tree.Walk(true).empty());
  }
}

// Keys 10, 20 ... 100, each 7 times: runs of equal keys span leaves.
class FindByConditionTest : public ::testing::Test {
 protected:
  // The keys go in by rounds, so key 10 gets the addresses numbered 0, 10, 20 up to 60. A leaf
  // holds 6 entries, so a run of 7 equal keys cannot fit in one and must cross a leaf boundary.
  void SetUp() override {
    int32_t id = 0;
    for (int32_t copy = 0; copy < 7; ++copy) {
      for (int32_t key = 10; key <= 100; key += 10) {
        tree.Insert(tree.IntRecord(key), MakeRecordID(id));
        keys[id++] = key;
      }
    }
    tree.Check();
    ASSERT_GE(tree.Height(), 3);
  }
  // The expected first or last entry by brute force over the walk.
  std::optional<RecordID> Expected(uint8_t kind, int32_t key, TreeEnd end) {
    // For the last match the walk is reversed, so that in both cases the first entry to satisfy
    // the condition is the answer. The order comes from Walk, so these tests rely on the walk
    // itself being right.
    std::vector<RecordID> order = tree.Walk(true);
    if (end == TreeEnd::Last) std::reverse(order.begin(), order.end());
    for (const RecordID& id : order) {
      int32_t k = -1;
      for (const auto& [n, value] : keys) {
        if (MakeRecordID(n) == id) k = value;
      }
      // Any kind not named here, such as kSearchNone, accepts every entry, which gives the first
      // or last entry of the whole tree.
      const bool ok = kind == kSearchEqual     ? k == key
                      : kind == kSearchLess    ? k < key
                      : kind == kSearchGreater ? k > key
                      : kind == kSearchLessOrEqual ? k <= key
                      : kind == kSearchGreaterOrEqual ? k >= key
                                                      : true;
      if (ok) return id;
    }
    // Reached when no key qualifies, for example less than 10 or greater than 100; FindByCondition
    // must then return nothing as well.
    return std::nullopt;
  }
  TreeFixture tree{128, 40};
  // Maps the number an address was made from to the key inserted with it, so that Expected can get
  // from a walked address back to its key.
  std::map<int32_t, int32_t> keys;
};

TEST_F(FindByConditionTest, EveryKindFirstAndLast) {
  for (uint8_t kind = kSearchNone; kind <= kSearchGreaterOrEqual; ++kind) {
    // 5 and 105 lie outside all the keys, 10 and 100 are the ends, 30 is a run inside and 35 falls
    // in a gap between two runs.
    for (const int32_t key : {5, 10, 30, 35, 100, 105}) {
      for (const TreeEnd end : {TreeEnd::First, TreeEnd::Last}) {
        const std::vector<uint8_t> record = tree.IntRecord(key);
        EXPECT_EQ(tree.FindByCondition(kind, &record, end), Expected(kind, key, end))
            << "kind " << int(kind) << " key " << key << " last " << (end == TreeEnd::Last);
      }
    }
  }
  // No key: the whole range.
  EXPECT_EQ(tree.FindByCondition(kSearchEqual, nullptr, TreeEnd::First), tree.Walk(true).front());
  EXPECT_EQ(tree.FindByCondition(kSearchEqual, nullptr, TreeEnd::Last), tree.Walk(true).back());
}

// One leaf with runs of equal keys at its ends and inside: each match
// mode finds the run's first, last or any entry from `low` on, and a key
// no entry holds finds the first entry above it.
TEST(BTreeTree, SearchPageFindsRunsWithinOneLeaf) {
  const std::vector<std::vector<int32_t>> layouts = {
      {10, 20, 30, 40, 50, 60, 70},
      {10, 10, 10, 10, 10, 10, 10, 10, 10},
      {10, 20, 20, 20, 20, 20, 20, 20, 30},
      {10, 10, 10, 20, 30, 40, 50, 60, 70, 80},
      {10, 20, 30, 40, 50, 60, 70, 80, 80, 80, 80},
      {10, 10, 20, 20, 20, 30, 40, 40, 50, 50, 50, 50, 50, 60},
  };
  for (const std::vector<int32_t>& layout : layouts) {
    // The page is large enough to keep the longest layout in a single leaf, so the root read below
    // is that leaf and the index in the layout equals the entry's index in the page.
    TreeFixture tree(4096, 40);
    for (size_t i = 0; i < layout.size(); ++i)
      tree.Insert(tree.IntRecord(layout[i]), MakeRecordID(static_cast<int32_t>(i)));
    ASSERT_EQ(tree.Height(), 1);
    TABSBTreePage leaf(tree.store, tree.key_ref);
    leaf.Read(TreeFixture::kSession, tree.root_no);
    const auto count = static_cast<int32_t>(layout.size());
    // Multiples of ten can hit a run, the fives fall into gaps, and 5 and 85 lie below and above
    // every entry.
    for (int32_t probe = 5; probe <= 85; probe += 5) {
      const std::vector<uint8_t> record = tree.IntRecord(probe);
      MemBlock key = tree.key_ref.AllocKey();
      tree.key_ref.BuildKey(record.data(), key.get());
      // Starting at 1 hides entry 0 from the search. In the first layout, probe 10 is then absent:
      // first is 1, last steps back to 0, and the search must report not found at index 1.
      for (const int32_t low : {0, 1}) {
        int32_t first = low;
        while (first < count && layout[static_cast<size_t>(first)] < probe) ++first;
        int32_t last = first;
        while (last < count && layout[static_cast<size_t>(last)] == probe) ++last;
        // The loop stops one past the run, so this steps back onto its last entry. For an empty
        // run last becomes first - 1, which is how an absent key is recognised.
        --last;
        const bool present = last >= first;
        for (const MatchMode match : {MatchMode::Leftmost, MatchMode::Rightmost, MatchMode::Any}) {
          const TABSPageSearch found =
              leaf.SearchPage(KeyCompare::Full, TreeFixture::kSession, key.get(), nullptr, low, match);
          const std::string where = "layout of " + std::to_string(count) + " probe " + std::to_string(probe) + " low " +
                                    std::to_string(low) + " mode " + std::to_string(static_cast<int>(match));
          if (!present) {
            EXPECT_EQ(found.Result, kSearchNotFound) << where;
            // For an absent key the index is where the key would be inserted; for probe 85 that is
            // the entry count, one past the last entry.
            EXPECT_EQ(found.Index, first) << where;
            continue;
          }
          ASSERT_EQ(found.Result, kSearchFound) << where;
          if (match == MatchMode::Leftmost) {
            EXPECT_EQ(found.Index, first) << where;
          }
          if (match == MatchMode::Rightmost) {
            EXPECT_EQ(found.Index, last) << where;
          }
          // MatchMode::Any may stop at whichever entry of the run it meets, so it is held to these
          // bounds alone.
          EXPECT_GE(found.Index, first) << where;
          EXPECT_LE(found.Index, last) << where;
        }
      }
    }
  }
}

TEST(BTreeTree, EmptyTreeFindsNothing) {
  TreeFixture tree(128, 40);
  const std::vector<uint8_t> record = tree.IntRecord(1);
  EXPECT_FALSE(tree.FindByCondition(kSearchGreaterOrEqual, &record, TreeEnd::First));
  EXPECT_TRUE(tree.Walk(true).empty());
  EXPECT_TRUE(tree.Walk(false).empty());
  tree.Check();
}

TEST(BTreeTree, OddCountSplitsWithSmallerHalfLeft) {
  TreeFixture tree(128, 40);  // 6 leaf entries fit; the 7th splits
  for (int32_t i = 0; i < 7; ++i) tree.Insert(tree.IntRecord(i), MakeRecordID(i));
  TABSBTreePage root(tree.store, tree.key_ref);
  root.Read(1, tree.root_no);
  // The root has turned from leaf to node under the same page number, its entries having moved to
  // two new leaves of 3 and 4.
  ASSERT_FALSE(root.IsLeaf());
  ASSERT_EQ(root.EntryCount(), 2);
  TABSBTreePage left(tree.store, tree.key_ref);
  left.Read(1, root.ChildAt(0));
  EXPECT_EQ(left.EntryCount(), 3);
  // -1 stands for no neighbour, as on the leftmost leaf here.
  EXPECT_EQ(left.Previous(), -1);
  EXPECT_EQ(left.Next(), root.ChildAt(1));
}

// Keys that come in ascending order fill every leaf behind the last one;
// keys coming in another order split leaves in halves. Keys going in
// between later split full leaves as any others, and the tree stays whole.
TEST(BTreeTree, AscendingKeysFillTheLeavesBehindTheLast) {
  constexpr int32_t kKeys = 60;
  constexpr int32_t kFits = 6;  // leaf entries of a 128-byte page
  for (const bool ascending : {true, false}) {
    SCOPED_TRACE(ascending ? "ascending" : "descending");
    TreeFixture tree(128, 40);
    for (int32_t i = 0; i < kKeys; ++i) {
      // The keys are the even numbers from 0 to 118, which leaves gaps for the odd ones inserted
      // later. Each address is made from its key, so the final walk can be checked by position.
      const int32_t key = 2 * (ascending ? i : kKeys - 1 - i);
      tree.Insert(tree.IntRecord(key), MakeRecordID(key));
    }
    std::vector<int32_t> leaf_entries;
    {
      TABSBTreePage page(tree.store, tree.key_ref);
      page.Read(1, tree.root_no);
      while (!page.IsLeaf()) {
        // The child number is copied out before Release, since the page object is then reused to
        // read that child. The sibling walk below does the same with the next link.
        const int32_t child = page.ChildAt(0);
        page.Release();
        page.Read(1, child);
      }
      for (;;) {
        leaf_entries.push_back(page.EntryCount());
        const int32_t next = page.Next();
        page.Release();
        if (next == -1) break;
        page.Read(1, next);
      }
    }
    // The range counted below leaves out the first and the last leaf, so at least three are needed
    // for it to hold any.
    ASSERT_GE(leaf_entries.size(), 3u);
    // In ascending order the first leaf keeps 3 of the 60 entries, nine leaves hold 6 each and the
    // last holds the remaining 3; neither end leaf is full, so neither is counted.
    const auto full = std::count(leaf_entries.begin() + 1, leaf_entries.end() - 1, kFits);
    if (ascending) {
      // The first leaf is half the root's split.
      EXPECT_EQ(full, static_cast<std::ptrdiff_t>(leaf_entries.size()) - 2);
    } else {
      EXPECT_EQ(full, 0);
    }
    // The odd keys fall between existing ones, so the full leaves now have to split in the middle
    // of the tree instead of at its end.
    for (int32_t key = 1; key < 2 * kKeys; key += 2) tree.Insert(tree.IntRecord(key), MakeRecordID(key));
    tree.Check();
    const std::vector<RecordID> walked = tree.Walk(true);
    ASSERT_EQ(walked.size(), static_cast<size_t>(2 * kKeys));
    for (int32_t key = 0; key < 2 * kKeys; ++key) EXPECT_EQ(walked[static_cast<size_t>(key)], MakeRecordID(key));
  }
}

// Truncated text keys read records only to order values whose stored
// prefixes are equal and full.
TEST(BTreeKeys, TruncatedPartsReadRecordsOnlyForEqualFullPrefixes) {
  TreeFixture tree(512, 40, 100, 20, false);
  // The stored key is the 20 indexed bytes plus 3, the full key the 100 bytes of text plus 1.
  EXPECT_EQ(tree.key_ref.KeySize, 23);
  EXPECT_EQ(tree.key_ref.FullKeySize, 101);
  const std::string prefix(20, 'p');
  tree.Insert(tree.TextRecord("short"), MakeRecordID(0));
  tree.Insert(tree.TextRecord("shorter"), MakeRecordID(1));
  // Both texts are shorter than the 20-byte prefix, so the stored keys hold them whole and settle
  // their order without a record.
  EXPECT_EQ(tree.records.Reads, 0);
  tree.Insert(tree.TextRecord(prefix + "b"), MakeRecordID(2));
  // This text and the one before share all 20 stored characters and differ only in the 21st, which
  // can be seen only by reading the records.
  tree.Insert(tree.TextRecord(prefix + "a"), MakeRecordID(3));
  EXPECT_GT(tree.records.Reads, 0);
  // The collator has an order of its own; only the two long values are
  // checked against each other.
  const std::vector<RecordID> order = tree.Walk(true);
  const auto a = std::find(order.begin(), order.end(), MakeRecordID(3));
  const auto b = std::find(order.begin(), order.end(), MakeRecordID(2));
  EXPECT_LT(a, b);
  // The counter is cleared so that the next check sees just the reads made by inserting the short
  // text.
  tree.records.Reads = 0;
  tree.Insert(tree.TextRecord("zz"), MakeRecordID(4));
  EXPECT_EQ(tree.records.Reads, 0) << "a short value must never read records";
  tree.Check();
  TABSKeyPath path;
  EXPECT_TRUE(tree.Locate(tree.TextRecord(prefix + "b"), MakeRecordID(2), path));
  EXPECT_TRUE(tree.Delete(tree.TextRecord(prefix + "a"), MakeRecordID(3)));
  tree.Check();
}

// Keys tied on their stored prefix across several leaves: every condition,
// strict ones too, finds the entry the full key order gives.
TEST(BTreeKeys, TiedPrefixSearchesFindTheEntriesOfTheFullOrder) {
  const std::string prefix(20, 'p');
  TreeFixture tree(512, 40, 40, 20, false);
  {
    std::vector<std::string> texts;
    // Since 37 and 61 share no factor, the first 61 values of n give each suffix from 0 to 60
    // once, and n from 61 to 89 repeats the first 29 of them: n = 0 and n = 61 both end in 0.
    for (int32_t n = 0; n < 90; ++n) {
      // Some texts twice, one short text among the long ones.
      const std::string text = n == 45 ? std::string("short") : prefix + std::to_string((n * 37) % 61);
      texts.push_back(text);
      tree.Insert(tree.TextRecord(text), MakeRecordID(n));
    }
    tree.Check();
    ASSERT_GE(tree.Height(), 2);
    const std::vector<RecordID> order = tree.Walk(true);
    auto text_of = [&](RecordID id) {
      for (int32_t n = 0; n < 90; ++n) {
        if (MakeRecordID(n) == id) return texts[static_cast<size_t>(n)];
      }
      return std::string();
    };
    for (const std::string& text : texts) {
      // The run of the text in key order, and what lies around it.
      size_t first = 0;
      while (text_of(order[first]) != text) ++first;
      // Equal texts lie next to each other in key order, so the run is found by extending from its
      // first entry; it is one or two entries long.
      size_t last = first;
      while (last + 1 < order.size() && text_of(order[last + 1]) == text) ++last;
      const std::optional<RecordID> none;
      // With the long texts tied on their stored 20 characters, a strict search that went by the
      // prefix alone would take these neighbours for equals and pass over them.
      const std::optional<RecordID> before = first > 0 ? std::optional(order[first - 1]) : none;
      const std::optional<RecordID> after = last + 1 < order.size() ? std::optional(order[last + 1]) : none;
      // A first match for less-than is the first entry of the whole tree, but only if something
      // precedes the run; likewise the last match for greater-than is the tree's last entry only
      // if something follows it.
      const std::optional<RecordID> lowest = first > 0 ? std::optional(order.front()) : none;
      const std::optional<RecordID> highest = after ? std::optional(order.back()) : none;
      const struct {
        uint8_t Kind;
        TreeEnd End;
        std::optional<RecordID> Expected;
      } cases[] = {
          {kSearchEqual, TreeEnd::First, order[first]},       {kSearchEqual, TreeEnd::Last, order[last]},
          {kSearchGreaterOrEqual, TreeEnd::First, order[first]}, {kSearchLessOrEqual, TreeEnd::Last, order[last]},
          {kSearchGreater, TreeEnd::First, after},             {kSearchGreater, TreeEnd::Last, highest},
          {kSearchLess, TreeEnd::Last, before},                {kSearchLess, TreeEnd::First, lowest},
      };
      const std::vector<uint8_t> record = tree.TextRecord(text);
      for (const auto& c : cases) {
        EXPECT_EQ(tree.FindByCondition(c.Kind, &record, c.End), c.Expected)
            << text << " kind " << int(c.Kind) << " last " << (c.End == TreeEnd::Last);
      }
    }
  }
}

TEST(BTreeKeys, CaseInsensitiveEqualKeysKeepRecordOrder) {
  TreeFixture tree(128, 40, 10, 20, true);
  const std::vector<std::string> values = {"abc", "ABC", "Abc", "aBc", "abC", "ABc", "abc", "AbC"};
  // Inserted from the highest address down, so the expected ascending order can come only from the
  // address tie-break and not from the order of insertion.
  for (int32_t i = static_cast<int32_t>(values.size()) - 1; i >= 0; --i) {
    tree.Insert(tree.TextRecord(values[static_cast<size_t>(i)]), MakeRecordID(i));
  }
  std::vector<RecordID> expected;
  for (int32_t i = 0; i < static_cast<int32_t>(values.size()); ++i) expected.push_back(MakeRecordID(i));
  EXPECT_EQ(tree.Walk(true), expected);
  MemBlock a = tree.key_ref.AllocKey();
  MemBlock b = tree.key_ref.AllocKey();
  tree.key_ref.BuildKey(tree.TextRecord("abc").data(), a.get());
  tree.key_ref.BuildKey(tree.TextRecord("ABC").data(), b.get());
  EXPECT_EQ(tree.key_ref.Compare(a.get(), b.get(), KeyCompare::Full, 1, nullptr, nullptr), 0);
}

TEST(BTreeKeys, PartialCompareUsesTheSearchLength) {
  TreeFixture tree(512, 40, 10, 20, false);
  MemBlock search = tree.key_ref.AllocKey();
  MemBlock value = tree.key_ref.AllocKey();
  // The record is kept in a variable because SetCompareLengths needs it again below, after the key
  // has been built from it.
  const std::vector<uint8_t> search_record = tree.TextRecord("ab");
  tree.key_ref.BuildKey(search_record.data(), search.get());
  tree.key_ref.BuildKey(tree.TextRecord("abzz").data(), value.get());
  {
    // The scope limits the changed compare lengths to this block. Within it "ab" is compared with
    // "abzz" over the length of the search text and is equal; at the closing brace the lengths go
    // back.
    KeyRefScope scope(tree.key_ref);
    tree.key_ref.SetCompareLengths(search_record.data(), true);
    EXPECT_EQ(tree.key_ref.Compare(search.get(), value.get(), KeyCompare::KeyOnly, 1, nullptr, nullptr), 0);
  }
  // The scope put the whole-value comparison back.
  EXPECT_LT(tree.key_ref.Compare(search.get(), value.get(), KeyCompare::KeyOnly, 1, nullptr, nullptr), 0);
}

// The page decides first, so page 1 slot 5 comes before page 2 slot 0 although its slot is higher;
// slots count only within the same page.
TEST(BTreeKeys, CompareValuesOrdersPagesSignedThenSlots) {
  struct Case {
    RecordID a, b;
    int expected;
  } cases[] = {
      {{1, 5}, {2, 0}, -1},
      {{2, 0}, {1, 5}, 1},
      {{3, 1}, {3, 2}, -1},
      {{3, 2}, {3, 2}, 0},
      {{0xFFFFFFFF, 0}, {0, 0}, -1},  // page -1 before page 0
  };
  for (const Case& c : cases) {
    uint8_t a[6], b[6];
    c.a.Write(a);
    c.b.Write(b);
    EXPECT_EQ(TABSBTreeKeyRef::CompareValues(a, b, 6), c.expected);
  }
}

TEST(BTreeKeys, IntegerKeyHasFullPartEvenWhenMaxIndexedSizeIsSmaller) {
  TABSRecordKeyRef key_ref;
  key_ref.InitColumns({{1, 0, 8, 2, btLargeInt, false, false}, {9, 1, 30, 10, btString, true, false}}, nullptr);
  ASSERT_EQ(key_ref.Columns.size(), 2u);
  // An integer cannot be cut to a prefix, so its part is all 8 bytes plus 1, despite the smaller
  // indexed size of 2 given above.
  EXPECT_EQ(key_ref.Columns[0].PartSize, 9);
  EXPECT_EQ(key_ref.Columns[0].ExtraSize, 0);
  // The text part is its 10 indexed bytes plus 3 and starts right behind the integer's 9. The
  // stored key is thus 9 + 13 = 22 bytes, and the full key 9 + 31 = 40.
  EXPECT_EQ(key_ref.Columns[1].PartSize, 13);
  EXPECT_EQ(key_ref.Columns[1].KeyOffset, 9);
  EXPECT_EQ(key_ref.Columns[1].FullKeyOffset, 9);
  EXPECT_EQ(key_ref.KeySize, 22);
  EXPECT_EQ(key_ref.FullKeySize, 40);
}

TEST(BTreeKeyPath, EncodeDecodeRoundTrip) {
  for (const int32_t fan_out : {3, 10, 450}) {
    // A position of fan_out + 2 is the lowest with index 0 on two levels: 1 * (fan_out + 1) + 1.
    for (const int64_t n : {int64_t{1}, int64_t{2}, int64_t{fan_out}, int64_t{fan_out} + 2, int64_t{123456789}}) {
      TABSKeyPath path;
      path.DecodePosition(n, fan_out);
      EXPECT_EQ(path.EncodePosition(fan_out), n) << fan_out << " " << n;
    }
  }
  TABSKeyPath path;
  path.Push(5, 2, 4);
  path.Push(9, 1, 3);
  // Each level adds one digit in base fan_out + 1, namely its index plus one: index 2 gives 3,
  // index 1 gives 2, so the position is 35.
  EXPECT_EQ(path.EncodePosition(10), 3 * 11 + 2);
  // The root's index 2 of 4 counts two whole children of 3 entries, and index 1 is added within
  // the third: 7 of 12.
  EXPECT_DOUBLE_EQ(path.RelativePosition(), (2.0 * 3 + 1) / 12);
  // Decoding zero or a negative number must also clear the two levels the path still holds from
  // above.
  path.DecodePosition(0, 10);
  EXPECT_EQ(path.Depth, 0);
  path.DecodePosition(-5, 10);
  EXPECT_EQ(path.Depth, 0);
}

TEST(BTreeKeyPath, CompareAndDepthLimit) {
  TABSKeyPath a, b;
  a.Push(1, 0, 3);
  a.Push(2, 1, 4);
  b.Push(1, 0, 3);
  b.Push(2, 3, 4);
  // The first level agrees, so the second decides: index 1 comes before index 3 on the same page
  // 2.
  EXPECT_EQ(a.Compare(b), -1);
  EXPECT_EQ(b.Compare(a), 1);
  EXPECT_EQ(a.Compare(a), 0);
  TABSKeyPath c;
  c.Push(1, 0, 3);
  // Indexes can be compared only along the same pages. A path of another depth raises 20051, and
  // one of equal depth that goes through page 7 instead of 2 raises 20052.
  ExpectEngineError([&] { (void)a.Compare(c); }, 20051, "Invalid index key path");
  c.Push(7, 1, 4);
  ExpectEngineError([&] { (void)a.Compare(c); }, 20052, "Invalid index key path");
  TABSKeyPath deep;
  // Exactly kMaxLevels pushes must succeed; the one after them raises the error.
  for (int i = 0; i < TABSKeyPath::kMaxLevels; ++i) deep.Push(i, 0, 1);
  ExpectEngineError([&] { deep.Push(99, 0, 1); }, 20302, "Index error: tree is deeper than 32 levels");
}

// Damaged pages give engine errors (and never touch memory outside the
// page, which the sanitizer run would catch).
TEST(BTreeDamage, CorruptedHeadersRaiseIntegrityErrors) {
  // Offsets count from behind the 40-byte page header and numbers are little-endian. The key size
  // becomes 9 instead of 5, the entry count 32767, the extra header 4096 bytes on a 128-byte page,
  // and the next link -2, where -1 is the one negative value that means no neighbour.
  struct Case {
    const char* what;
    int offset;
    std::vector<uint8_t> bytes;
    int32_t code;
  } cases[] = {
      {"key size", 12, {0x09, 0x00}, 20303},
      {"entry count", 14, {0xFF, 0x7F}, 20303},
      {"extra header", 16, {0x00, 0x10}, 20303},
      {"leaf flag", 1, {0x07}, 20303},
      {"next link", 6, {0xFE, 0xFF, 0xFF, 0xFF}, 20304},
  };
  for (const Case& c : cases) {
    TreeFixture tree(128, 40);
    for (int32_t i = 0; i < 30; ++i) tree.Insert(tree.IntRecord(i), MakeRecordID(i));
    TABSBTreePage root(tree.store, tree.key_ref);
    root.Read(1, tree.root_no);
    // The walk goes down through the root's first child, so damage to that page is sure to be met.
    const int32_t child = root.ChildAt(0);
    root.Release();
    std::vector<uint8_t>& image = tree.store.Images.at(child);
    std::copy(c.bytes.begin(), c.bytes.end(), image.begin() + 40 + c.offset);
    tree.store.Close();  // the cache forgets the good copy
    ExpectEngineError([&] { tree.Walk(true); }, c.code, StartsWith("Index integrity violated. PageNo="));
  }
}

TEST(BTreeDamage, CircularSiblingLinksEndTheWalk) {
  TreeFixture tree(128, 40);
  for (int32_t i = 0; i < 60; ++i) tree.Insert(tree.IntRecord(i), MakeRecordID(i));
  // Make a leaf's next link point back to the first leaf.
  TABSBTreePage root(tree.store, tree.key_ref);
  root.Read(1, tree.root_no);
  TABSBTreePage first(tree.store, tree.key_ref);
  first.Read(1, root.ChildAt(0));
  while (!first.IsLeaf()) first.Read(1, first.ChildAt(0));
  // Both page numbers are taken while the page is still held, as the pages are released before the
  // stored image is changed.
  const int32_t first_no = first.GetPageNo();
  const int32_t second_no = first.Next();
  first.Release();
  root.Release();
  std::vector<uint8_t>& image = tree.store.Images.at(second_no);
  // The next link lies 6 bytes into the index header. The first two leaves now point at each
  // other, and Check must raise an error instead of following them round without end.
  StoreLE<int32_t>(image.data() + 40 + 6, first_no);
  tree.store.Close();
  EXPECT_THROW(tree.Check(), EABSException);
}

TEST(BTreeDamage, ChildPointingAtItsParentIsCircular) {
  TreeFixture tree(128, 40);
  for (int32_t i = 0; i < 60; ++i) tree.Insert(tree.IntRecord(i), MakeRecordID(i));
  std::vector<uint8_t>& image = tree.store.Images.at(tree.root_no);
  // Root entry 1's child becomes the root itself.
  const int32_t entry_size = tree.key_ref.KeySize + 4;
  // Behind the 40-byte and 18-byte headers comes entry 0 of 9 bytes, then the 5-byte key of entry
  // 1, so its child number lies at byte 72. Check comes back to the root through it and must
  // notice.
  StoreLE<int32_t>(image.data() + 40 + 18 + entry_size + tree.key_ref.KeySize, tree.root_no);
  tree.store.Close();
  ExpectEngineError([&] { tree.Check(); }, 20305, StartsWith("Index integrity violated. PageNo="));
}

TEST(BTreeDamage, OutOfOrderLeafIsReported) {
  TreeFixture tree(512, 40);
  for (int32_t i = 0; i < 5; ++i) tree.Insert(tree.IntRecord(i), MakeRecordID(i));
  std::vector<uint8_t>& image = tree.store.Images.at(tree.root_no);
  // The value starts one byte into the key. With 77 in front of 1 the first pair is out of order,
  // and the error names the earlier entry of the two, number 0.
  StoreLE<int32_t>(image.data() + 40 + 18 + 1, 77);  // entry 0's value
  tree.store.Close();
  ExpectEngineError([&] { tree.Check(); }, 20028, "Index integrity violated. PageNo=0 EntryNo=0");
}

TEST(BTreeErrors, NodeOperationsOnLeafAndEmptyDelete) {
  TreeFixture tree(128, 40);
  TABSBTreePage root(tree.store, tree.key_ref);
  root.Read(1, tree.root_no);
  TABSKeyPath path;
  // The root of a new tree is a leaf, so both node operations must refuse it, each with its own
  // code.
  ExpectEngineError([&] { root.InsertNodeEntry(1, nullptr, path, 3); }, 20020, "Internal index error");
  ExpectEngineError([&] { root.DeleteNodeEntry(1, path, MergedInto::Prior); }, 20024, "Internal index error");
  ExpectEngineError([&] { root.DeleteEntryAt(0); }, 20025, "Index error: page is empty");
  root.Release();
  tree.store.Rollback(1);
  TABSBTreeWalk walk(tree.store, tree.key_ref, 1);
  // The path has no levels and so points at no entry. The caller supplies the error codes, and an
  // empty path raises the first of the two.
  ExpectEngineError([&] { walk.NextEntry(path, {20069, 20070}); }, 20069, "Index error: invalid position");
  uint8_t value[6];
  ExpectEngineError([&] { walk.ReadLeafValue(path, value, 20068); }, 20068, "Index error: invalid position");
}

}  // namespace btree_test
}  // namespace roz::test
