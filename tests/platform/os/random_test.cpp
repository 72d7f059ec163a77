// The engine's pseudo-random generator: its exact sequence, its ranges and
// its behaviour under concurrent draws.
#include "platform/os/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace platform {
namespace random_test {

class RandomTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = RandomSeed(); }
  void TearDown() override { SetRandomSeed(saved_); }
  uint32_t saved_ = 0;
};

TEST_F(RandomTest, FollowsTheGeneratorSequence) {
  // From seed 0: seeds 1, 134775814, 134775814 * 134775813 + 1 mod 2^32
  // = 3698175007, each scaled by n / 2^32.
  SetRandomSeed(0);
  EXPECT_EQ(RtlRandom(100), 0);
  EXPECT_EQ(RandomSeed(), 1u);
  EXPECT_EQ(RtlRandom(100), 3);  // 13477581400 / 2^32 = 3.13
  EXPECT_EQ(RandomSeed(), 134775814u);
  EXPECT_EQ(RtlRandom(1000), 861);  // 3698175007000 / 2^32 = 861.05
  EXPECT_EQ(RandomSeed(), 3698175007u);
}

TEST_F(RandomTest, StaysInsideTheRange) {
  SetRandomSeed(12345);
  bool saw_low = false;
  bool saw_high = false;
  for (int i = 0; i < 20000; ++i) {
    int32_t value = RtlRandomRange(0, 255);
    ASSERT_GE(value, 0);
    ASSERT_LE(value, 254);
    saw_low |= value == 0;
    saw_high |= value == 254;
    int32_t version = RtlRandom(0x3FFFFFFF);
    ASSERT_GE(version, 0);
    ASSERT_LT(version, 0x3FFFFFFF);
    int32_t shifted = RtlRandomRange(-5, 5);
    ASSERT_GE(shifted, -5);
    ASSERT_LT(shifted, 5);
  }
  EXPECT_TRUE(saw_low);
  EXPECT_TRUE(saw_high);
}

TEST_F(RandomTest, EmptyRangesGiveTheirLowerEnd) {
  SetRandomSeed(7);
  EXPECT_EQ(RtlRandom(0), 0);
  EXPECT_EQ(RtlRandom(-3), 0);
  EXPECT_EQ(RtlRandomRange(9, 9), 9);
  EXPECT_EQ(RtlRandomRange(9, 2), 9);
  EXPECT_EQ(RtlRandom(1), 0);
}

TEST_F(RandomTest, ConcurrentDrawsTakeEverySeedOnce) {
  // With n = 2^31 - 1 the draw nearly reveals the seed, so the draws of four
  // threads together must be exactly the draws of one thread from the same
  // start: no step lost, none taken twice.
  constexpr int kPerThread = 5000;
  constexpr int kThreads = 4;
  SetRandomSeed(99);
  std::vector<int32_t> expected;
  for (int i = 0; i < kPerThread * kThreads; ++i) expected.push_back(RtlRandom(0x7FFFFFFF));
  SetRandomSeed(99);
  std::vector<std::vector<int32_t>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&drawn, t] {
      for (int i = 0; i < kPerThread; ++i) drawn[t].push_back(RtlRandom(0x7FFFFFFF));
    });
  }
  for (auto& thread : threads) thread.join();
  std::vector<int32_t> all;
  for (const auto& part : drawn) all.insert(all.end(), part.begin(), part.end());
  std::sort(all.begin(), all.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(all, expected);
}

}  // namespace random_test
}  // namespace platform
