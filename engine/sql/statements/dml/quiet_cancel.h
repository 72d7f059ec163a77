// A row's change dropped after the row failed: the error being reported is
// the row's own, so a failure of the cancel itself is swallowed.
#pragma once

namespace roz {

template <typename Change>
void CancelQuietly(Change& change) noexcept {
  try {
    change.Cancel();
  } catch (...) {
    // The row's own error is the one to report.
  }
}

}  // namespace roz
