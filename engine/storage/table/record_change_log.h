// TABSRecordChangeLog: which records of a table changed lately, for caches
// of values built from records (the full keys of B-tree tie-breaks).
//
// A cache that last looked at Serial s forgets just the records noted
// since, while the ring still holds them all, and everything otherwise.
// The epoch is unique in the process: a reset (the table emptied, its
// layout or pages rebuilt) or a new log never looks like one seen before.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "engine/core/values/record_address.h"

namespace roz {

class TABSRecordChangeLog {
 public:
  static constexpr uint64_t kRingSize = 64;

  void Note(RecordID record_id) {
    ring_[serial_ % kRingSize] = record_id;
    ++serial_;
  }
  void Reset() {
    epoch_ = NewEpoch();
    serial_ = 0;
  }
  uint64_t Epoch() const { return epoch_; }
  uint64_t Serial() const { return serial_; }

  // Calls visit(RecordID) for every record noted after `serial`; false,
  // visiting nothing, when the ring no longer holds them all.
  template <typename Visit>
  bool ForEachSince(uint64_t serial, Visit visit) const {
    if (serial > serial_ || serial_ - serial > kRingSize) return false;
    for (uint64_t at = serial; at < serial_; ++at) visit(ring_[at % kRingSize]);
    return true;
  }

 private:
  static uint64_t NewEpoch() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
  }

  uint64_t epoch_ = NewEpoch();
  uint64_t serial_ = 0;
  std::array<RecordID, kRingSize> ring_{};
};

}  // namespace roz
