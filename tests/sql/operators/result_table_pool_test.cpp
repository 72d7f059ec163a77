// The room a sorted fill kept its rows in, kept by the result table pool
// for the next run: the largest one given within the limit, emptied.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/sql/operators/result_table_pool.h"

namespace roz::testing {
namespace result_table_pool_test {

std::vector<uint8_t> RoomOf(size_t bytes) {
  std::vector<uint8_t> room(bytes, 7);
  return room;
}

TEST(ResultTablePoolTest, KeepsTheLargestSortRoomWithinTheLimitEmptied) {
  TABSResultTablePool pool;
  EXPECT_EQ(pool.TakeSortRoom().capacity(), 0U);
  pool.GiveSortRoom(RoomOf(4096));
  pool.GiveSortRoom(RoomOf(100));  // smaller: the larger stays
  std::vector<uint8_t> room = pool.TakeSortRoom();
  EXPECT_TRUE(room.empty());
  EXPECT_GE(room.capacity(), 4096U);
  EXPECT_EQ(pool.TakeSortRoom().capacity(), 0U);  // taken: none left

  pool.GiveSortRoom(RoomOf(TABSResultTablePool::kMaxSortRoom + 1));
  EXPECT_EQ(pool.TakeSortRoom().capacity(), 0U);

  pool.GiveSortRoom(RoomOf(4096));
  pool.Clear();
  EXPECT_EQ(pool.TakeSortRoom().capacity(), 0U);
}

}  // namespace result_table_pool_test
}  // namespace roz::testing
