// TABSIntegerValueSet: membership as a std::set of the same values tells
// it, held as bits or sorted, at the span's edges and beyond, with
// duplicates, negative values and the ends of the 64-bit range.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "engine/sql/subqueries/integer_value_set.h"

namespace roz::testing {
namespace integer_value_set_test {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Every value, its neighbours, the span's ends and a few far away.
std::vector<int64_t> Probes(const std::vector<int64_t>& values) {
  std::vector<int64_t> probes = {kMin, kMin + 1, -1, 0, 1, 63, 64, 65, kMax - 1, kMax};
  for (const int64_t value : values) {
    for (const int64_t step : {-65, -64, -63, -1, 0, 1, 63, 64, 65}) {
      // Only steps that stay inside the range.
      if ((step < 0 && value >= kMin - step) || (step >= 0 && value <= kMax - step)) probes.push_back(value + step);
    }
  }
  return probes;
}

TEST(IntegerValueSetTest, HoldsExactlyItsValues) {
  struct Case {
    const char* name;
    std::vector<int64_t> values;
    bool bits;
  };
  std::vector<int64_t> dense;
  for (int64_t i = 1; i <= 500; ++i) dense.push_back(i * 7 % 501);
  std::vector<int64_t> sparse;
  for (int64_t i = 0; i < 40; ++i) sparse.push_back(i * 1'000'003 - 20'000'000);
  const Case cases[] = {
      {"empty", {}, false},
      {"one value", {42}, true},
      {"duplicates", {5, 5, 5, 9, 9}, true},
      {"word edges", {0, 63, 64, 127, 128}, true},
      {"negative", {-200, -129, -64, -1}, true},
      {"dense, shuffled", dense, true},
      {"sparse", sparse, false},
      {"lowest values", {kMin, kMin + 1, kMin + 64}, true},
      {"highest values", {kMax - 64, kMax - 1, kMax}, true},
      {"whole range", {kMin, 0, kMax}, false},
      {"almost whole range", {kMin, kMax - 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TABSIntegerValueSet set(c.values);
    const std::set<int64_t> expected(c.values.begin(), c.values.end());
    EXPECT_EQ(set.Count(), expected.size());
    EXPECT_EQ(set.HeldAsBits(), c.bits);
    for (const int64_t probe : Probes(c.values)) {
      EXPECT_EQ(set.Contains(probe), expected.contains(probe)) << probe;
    }
  }
}

}  // namespace integer_value_set_test
}  // namespace roz::testing
