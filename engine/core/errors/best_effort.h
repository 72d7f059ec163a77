// Cleanup that must not fail its caller: a destructor, a release on an
// error path, a close after the work's own outcome is known.
#pragma once

#include <utility>

namespace roz {

// Runs `cleanup` and drops any exception it raises. `why` is not used at run
// time; it makes every call site say why the failure may be dropped, e.g.
//   BestEffort("a destructor never throws", [&] { Close(); });
template <typename Cleanup>
void BestEffort([[maybe_unused]] const char* why, Cleanup&& cleanup) noexcept {
  try {
    std::forward<Cleanup>(cleanup)();
  } catch (...) {  // NOLINT(bugprone-empty-catch): the caller chose to drop it, see `why`
  }
}

}  // namespace roz
