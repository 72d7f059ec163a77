// DBFlagScope: holds a database-use flag of a dataset for one operation and
// lets it go in every case.
#pragma once

#include <cstdint>

#include "engine/datasets/dataset/dataset.h"

namespace roz {

class DBFlagScope {
 public:
  DBFlagScope(TABSDataSet& dataset, int32_t flag) : dataset_(dataset), flag_(flag) {
    held_ = !dataset.DBFlag(flag);
    if (held_) dataset.SetDBFlag(flag, true);
  }
  ~DBFlagScope() {
    if (!held_) return;
    try {
      dataset_.SetDBFlag(flag_, false);
    } catch (...) {
      // Letting the database go never fails the operation it followed.
    }
  }
  DBFlagScope(const DBFlagScope&) = delete;
  DBFlagScope& operator=(const DBFlagScope&) = delete;

 private:
  TABSDataSet& dataset_;
  int32_t flag_;
  bool held_ = false;
};

}  // namespace roz
