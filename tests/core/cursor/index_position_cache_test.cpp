/*
 * Checks that a stored cursor position matches only when index, record position and change count
 * all agree, and that the cache owns the key path given to it. A path type that counts its living
 * instances makes each release visible to the tests.
 */
#include "engine/core/cursor/index_position_cache.h"

#include <gtest/gtest.h>

#include <memory>

namespace roz {
namespace index_position_cache_test {

class CountedPath : public TABSKeyPathBase {
 public:
  explicit CountedPath(int& alive) : alive_(alive) { ++alive_; }
  ~CountedPath() override { --alive_; }

 private:
  int& alive_;
};

TEST(TABSIndexPositionCacheTest, ANewCacheNeverMatches) {
  TABSIndexPositionCache cache;
  EXPECT_EQ(cache.IndexID, -1);
  EXPECT_EQ(cache.ChangeStamp, -1);
  EXPECT_EQ(cache.KeyPath, nullptr);
  // Not even the largest change count, which a 32-bit stamp of -1 would equal.
  EXPECT_FALSE(cache.Matches(-1, RecordID{}, 0xFFFFFFFFu));
  EXPECT_FALSE(cache.Matches(0, RecordID{}, 0));
}

TEST(TABSIndexPositionCacheTest, MatchesOnlyTheStoredIndexRecordAndChangeCount) {
  int alive = 0;
  TABSIndexPositionCache cache;
  const RecordID position{12, 3};
  cache.Store(5, position, 40, std::make_unique<CountedPath>(alive));
  EXPECT_TRUE(cache.Matches(5, position, 40));
  EXPECT_FALSE(cache.Matches(6, position, 40));
  EXPECT_FALSE(cache.Matches(5, RecordID{12, 4}, 40));
  EXPECT_FALSE(cache.Matches(5, position, 41));

  // A new navigation frees the old path.
  cache.Store(5, RecordID{13, 0}, 41, std::make_unique<CountedPath>(alive));
  // The second path was built before Store ran, which raised the counter to 2, so 1 here means
  // that Store destroyed the first path.
  EXPECT_EQ(alive, 1);
  cache.Invalidate();
  EXPECT_EQ(alive, 0);
  EXPECT_FALSE(cache.Matches(5, RecordID{13, 0}, 41));
}

}  // namespace index_position_cache_test
}  // namespace roz
