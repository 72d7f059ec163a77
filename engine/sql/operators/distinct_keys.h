// TABSDistinctKeys: the DISTINCT values an operator's fill has already
// decided on, kept in memory, so that a row repeating one of them exactly
// is dropped without copying it and probing the result table's unique
// index. Only byte-identical values count: whatever the index takes as
// equal beyond that (0 and -0, other texts it compares equal) still goes
// to the index, which keeps the last word. Columns computed by an
// expression are never matched, since the copy evaluates them again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace roz {

class TABSAO;
class TABSVariant;

class TABSDistinctKeys {
 public:
  // Off unless every DISTINCT column of the operator reads a stored value.
  explicit TABSDistinctKeys(const TABSAO& op);

  // Whether these values (of the DISTINCT columns, in order) were seen;
  // unseen ones are remembered for the next rows. Values that cannot be
  // matched exactly (a NaN) are never reported as seen.
  bool SeenBefore(const std::vector<std::unique_ptr<TABSVariant>>& values);

 private:
  bool enabled_ = false;
  std::string key_;
  std::unordered_set<std::string> seen_;
};

}  // namespace roz
