// TABSReadStamp: a mark of what a record read from a table shows.
//
// While a later mark of the table equals the one taken at a read, no record
// of the table changed and no commit, rollback or dropped page came
// between, so the record read then is still the record stored.
#pragma once

#include <cstdint>

namespace roz {

struct TABSReadStamp {
  uint32_t Changes = 0;
  uint64_t Generation = 0;
  friend bool operator==(const TABSReadStamp&, const TABSReadStamp&) = default;
};

}  // namespace roz
