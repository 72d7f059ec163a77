/*
 * Exercises a growable int32_t array and the block header array, which holds a header and a stream
 * position for each block. Most tests drive Append, SetSize or AddBlock and then compare Count,
 * the number of entries in use, with Capacity, the number the storage has room for. Growth and
 * shrinking each have a step that doubles when used, so the expected capacities depend on the
 * order of calls within a test.
 */
#include "engine/core/containers/integer_array.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/containers/block_headers.h"
#include "engine/core/errors/exception.h"

namespace roz {
namespace integer_array_test {

std::vector<int32_t> Values(const TABSIntegerArray& array) { return {array.Items().begin(), array.Items().end()}; }

TEST(TABSIntegerArrayTest, GrowsByDoublingStepsUpToTheMaximum) {
  TABSIntegerArray array;
  std::vector<int32_t> capacities;
  for (int32_t i = 0; i < 340; ++i) {
    array.Append(i);
    if (capacities.empty() || capacities.back() != array.Capacity()) capacities.push_back(array.Capacity());
  }
  // The gaps between capacities are 20, 40, 80, 100 and 100: each growth doubles the step, and 160
  // is held to the limit of 100.
  EXPECT_EQ(capacities, (std::vector<int32_t>{20, 60, 140, 240, 340}));
  EXPECT_EQ(array.Count(), 340);
  EXPECT_EQ(array.GrowDelta(), 100);
  EXPECT_EQ(array[339], 339);
}

TEST(TABSIntegerArrayTest, DeletingKeepsTheStorage) {
  TABSIntegerArray array(0, kDefaultIntegerArrayGrowth);
  for (int32_t i = 0; i < 25; ++i) array.Append(i * 10);
  EXPECT_EQ(array.Capacity(), 60);
  // The indexes refer to the array as it stands after the previous call. Of 0 to 240, the first
  // call removes 0, the second removes 240 at the new last index 23, and the third removes 60, now
  // at index 5.
  array.Delete(0);
  array.Delete(23);
  array.Delete(5);
  EXPECT_EQ(Values(array).front(), 10);
  EXPECT_EQ(Values(array).back(), 230);
  EXPECT_FALSE(array.Contains(60));
  EXPECT_TRUE(array.Contains(70));
  while (array.Count() > 0) array.Delete(array.Count() - 1);
  EXPECT_EQ(array.Capacity(), 60);
}

TEST(TABSIntegerArrayTest, ShrinkingCutsOnlyPastTheShrinkStep) {
  TABSIntegerArray array(0, {.Delta = 10, .MaxDelta = 100});
  array.SetSize(100);
  EXPECT_EQ(array.Capacity(), 100);
  array.SetSize(95);  // 5 spare places: within the step of 10
  EXPECT_EQ(array.Capacity(), 100);
  array.SetSize(50);  // 45 spare: cut, and the step doubles
  EXPECT_EQ(array.Capacity(), 50);
  EXPECT_EQ(array.ShrinkDelta(), 20);
  // The 50 spare places exceed the step, now 20, so the storage is cut again, this time to
  // nothing.
  array.SetSize(0);
  EXPECT_EQ(array.Capacity(), 0);
  EXPECT_EQ(array.Count(), 0);
}

TEST(TABSIntegerArrayTest, CreateSetsTheFirstSize) {
  TABSIntegerArray array(7, {.Delta = 4, .MaxDelta = 6});
  EXPECT_EQ(array.Count(), 7);
  EXPECT_EQ(array.Capacity(), 7);  // 0 + 8 would be more, but the step is capped at 6
  EXPECT_EQ(array.GrowDelta(), 6);
  EXPECT_EQ(array.MaxDelta(), 6);
}

TEST(TABSIntegerArrayTest, BadIndexesAndSizesRaise) {
  TABSIntegerArray array;
  array.Append(1);
  // With one item, 1 is the first index past the end.
  for (int32_t index : {-1, 1, 1000}) {
    try {
      array.Delete(index);
      ADD_FAILURE() << index;
    } catch (const EABSException& e) {
      EXPECT_EQ(e.NativeError(), 10431);
      EXPECT_NE(e.Message().find("number of items = 1"), std::string::npos) << e.Message();
    }
  }
  EXPECT_EQ(array.Count(), 1);
  EXPECT_THROW(array.SetSize(-1), EABSException);
}

TEST(BlockHeadersArrayTest, FindBlockGivesTheBlockHoldingAPosition) {
  TABSCompressedStreamBlockHeadersArray blocks;
  // An empty array also answers 0, so a result of 0 does not prove that a block exists.
  EXPECT_EQ(blocks.FindBlock(5), 0);
  TABSCompressedStreamBlockHeaderBytes header{};
  for (int64_t i = 0; i < 30; ++i) {
    header[0] = static_cast<uint8_t>(i);
    blocks.AddBlock(header, 100 + i * 50);
  }
  EXPECT_EQ(blocks.Count(), 30);
  EXPECT_EQ(blocks.Capacity(), 60);
  EXPECT_EQ(blocks.Header(7)[0], 7);
  EXPECT_EQ(blocks.Position(7), 450);
  const struct {
    int64_t position;
    int32_t block;
  } cases[] = {{0, 0}, {99, 0}, {100, 0}, {149, 0}, {150, 1}, {451, 7}, {1550, 29}, {1 << 30, 29}};
  for (const auto& c : cases) EXPECT_EQ(blocks.FindBlock(c.position), c.block) << c.position;
}

TEST(BlockHeadersArrayTest, SetSizeKeepsBothArraysInStep) {
  TABSCompressedStreamBlockHeadersArray blocks;
  blocks.SetSize(15);
  EXPECT_EQ(blocks.Capacity(), 20);
  blocks.Position(14) = 42;
  blocks.Header(14)[19] = 9;
  blocks.SetSize(12);  // within the shrink step: the storage stays
  EXPECT_EQ(blocks.Capacity(), 20);
  blocks.SetSize(15);
  EXPECT_EQ(blocks.Position(14), 0);  // entries taken again start at zero
  EXPECT_EQ(blocks.Header(14)[19], 0);
  EXPECT_THROW(blocks.SetSize(-2), EABSException);
}

}  // namespace integer_array_test
}  // namespace roz
