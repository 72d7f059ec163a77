// Names fixed by the schema that code checks data against: the five
// consumption tables (one per standard) and the norm columns FBOM1..FBOM50.
// They sit beside the data module, which checks names against them; the
// schema that creates the tables builds on the data module.
#pragma once

#include <array>
#include <string>

namespace app {

inline constexpr std::array<const char*, 5> kConsumeTables = {"lxConsume", "lxConsume2", "lxConsume3", "lxConsume4",
                                                             "lxConsume5"};
inline constexpr int kNormColumnCount = 50;

// The consumption table of standard 1..5; empty for any other number.
inline std::string ConsumeTableName(int standard) {
  if (standard < 1 || standard > static_cast<int>(kConsumeTables.size())) return {};
  return kConsumeTables[static_cast<size_t>(standard - 1)];
}

}  // namespace app
