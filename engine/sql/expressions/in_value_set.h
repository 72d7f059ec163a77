// TInValueSet: the constant values of an IN list kept sorted, so that a
// row's value is found by a binary search instead of a compare with every
// value. It answers exactly as the compare item by item would, or not at
// all: the caller then tests item by item.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/core/values/data_types.h"
#include "engine/core/values/variant.h"

namespace roz {

class TInValueSet {
 public:
  // The list's values as they stand now (copied); NULLs never match and
  // are left out. The caller makes a new set when the values change.
  explicit TInValueSet(std::span<const TABSVariant* const> values);

  // Whether `tested` (not NULL) equals a value of the list as IN compares
  // (raw, without case); nothing when the set cannot tell it the same way
  // (a pair of types that does not cast, a NaN, a BLOB), and the caller
  // compares item by item.
  std::optional<bool> Contains(const TABSVariant& tested);

 private:
  // The values of one stored type, cast into the type they are compared
  // in with a tested value of one type, sorted in that type's order.
  struct Group {
    TABSBaseType Common = btUnknown;
    std::vector<std::unique_ptr<TABSVariant>> Sorted;
  };
  // The groups for tested values of one type; Usable false when one of
  // them could not be made.
  struct ForTestedType {
    bool Usable = false;
    std::vector<Group> Groups;
  };

  ForTestedType Build(TABSBaseType tested_type) const;

  std::vector<std::unique_ptr<TABSVariant>> values_;
  std::array<std::unique_ptr<ForTestedType>, kLastBaseType + 1> by_tested_type_;
};

}  // namespace roz
