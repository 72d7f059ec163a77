// TABSFirstEntryMemo against a plain map: random keeps and forgets by leaf
// leave exactly the entries the map holds, with their bytes, through the
// table's growth and the moves its removals make; a new stamp or Clear
// forgets everything, and nothing is kept outside a stamp.
#include "engine/storage/btree/btree_first_entry_memo.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <utility>

namespace roz::test {
namespace btree_first_entry_memo_test {

constexpr int32_t kKeySize = 5;
constexpr int32_t kValueSize = 6;

// Bytes of an entry, from its child page and a round number.
std::array<uint8_t, kKeySize + kValueSize> BytesOf(int32_t child_no, int32_t round) {
  std::array<uint8_t, kKeySize + kValueSize> bytes{};
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(child_no * 7 + round + i);
  return bytes;
}

TABSKeptPathStamp Stamp(uint64_t changes) {
  TABSKeptPathStamp stamp;
  stamp.TreeChanges = changes;
  return stamp;
}

TEST(FirstEntryMemoTest, HoldsWhatAMapHoldsThroughKeepsAndForgets) {
  TABSFirstEntryMemo memo;
  memo.Init(kKeySize, kValueSize);
  std::map<int32_t, std::pair<int32_t, int32_t>> expected;  // child -> leaf, round
  std::mt19937 random(5);
  // Children come in runs of page numbers, as pages of a tree do, and
  // several share a leaf (a leaf and the nodes above it).
  std::uniform_int_distribution<int32_t> child_of(0, 3000);
  memo.Sync(Stamp(1));
  for (int32_t round = 0; round < 20000; ++round) {
    const int32_t child_no = child_of(random);
    if (random() % 4 != 0) {
      const int32_t leaf_no = child_no / 3;
      const auto bytes = BytesOf(child_no, round);
      memo.Add(child_no, leaf_no, bytes.data(), bytes.data() + kKeySize);
      expected.emplace(child_no, std::make_pair(leaf_no, round));
    } else {
      const int32_t leaf_no = child_no / 3;
      memo.ForgetLeaf(leaf_no);
      for (auto at = expected.begin(); at != expected.end();) {
        at = at->second.first == leaf_no ? expected.erase(at) : std::next(at);
      }
    }
    if (round % 1000 != 999) continue;
    for (int32_t child = 0; child <= 3000; ++child) {
      TABSFirstEntryMemo::Entry entry;
      const auto kept = expected.find(child);
      ASSERT_EQ(memo.Find(child, entry), kept != expected.end()) << child;
      if (kept == expected.end()) continue;
      const auto bytes = BytesOf(child, kept->second.second);
      EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + kKeySize, entry.Key)) << child;
      EXPECT_TRUE(std::equal(bytes.begin() + kKeySize, bytes.end(), entry.Value)) << child;
    }
  }
  ASSERT_FALSE(expected.empty());
  TABSFirstEntryMemo::Entry entry;
  const int32_t some = expected.begin()->first;
  memo.Sync(Stamp(1));
  EXPECT_TRUE(memo.Find(some, entry));
  memo.Sync(Stamp(2));
  EXPECT_FALSE(memo.Find(some, entry));
  const auto bytes = BytesOf(some, 0);
  memo.Add(some, 0, bytes.data(), bytes.data() + kKeySize);
  EXPECT_TRUE(memo.Find(some, entry));
  memo.Clear();
  EXPECT_FALSE(memo.Find(some, entry));
  // Cleared, it keeps nothing until the next stamp.
  memo.Add(some, 0, bytes.data(), bytes.data() + kKeySize);
  EXPECT_FALSE(memo.Find(some, entry));
}

}  // namespace btree_first_entry_memo_test
}  // namespace roz::test
