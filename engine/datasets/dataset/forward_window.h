// TABSForwardWindow: a row window over a cursor a dataset reads forward.
//
// A result limited to some of its cursor's rows (rows passed over, then at
// most a count of them) is read in place while the dataset reads it from
// its first row onwards. Anything else (moving back, to the end, counting,
// positioning, searching, filtering) first calls the window's leave, which
// hands the dataset a cursor holding the window's rows alone.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/core/values/record_address.h"

namespace roz {

class TABSLocalCursor;

struct TABSForwardWindow {
  const TABSLocalCursor* Cursor = nullptr;  // nil: no window
  int64_t Skip = 0;    // rows passed over before the first one shown
  int64_t Count = -1;  // rows shown at most; -1 every one
  std::function<void()> Leave;

  // Where forward reading stands: rows passed over and shown since the
  // first row, and the last one shown (the cursor stands on it).
  bool Started = false;
  int64_t Skipped = 0;
  int64_t Shown = 0;
  bool HasLast = false;
  RecordID Last{};

  bool AppliesTo(const TABSLocalCursor* cursor) const noexcept { return Cursor != nullptr && Cursor == cursor; }
  bool Full() const noexcept { return Count >= 0 && Shown >= Count; }
  // Whether the cursor stands where forward reading left it.
  bool StandsOn(RecordID record) const noexcept { return Started && HasLast && Last == record; }
  void Restart() noexcept {
    Started = true;
    Skipped = 0;
    Shown = 0;
    HasLast = false;
  }
};

}  // namespace roz
