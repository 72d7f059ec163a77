// ScopeGuard: runs a callable when the scope ends, unless dismissed.
// Used wherever a step must be put back or released on every path; what
// must report its own failure runs outside a guard.
#pragma once

#include <utility>

namespace roz {

template <typename Fn>
class ScopeGuard {
 public:
  explicit ScopeGuard(Fn fn) : fn_(std::move(fn)) {}
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;
  // A destructor never throws: an error of the put-back step, which may run
  // while another error unwinds, is dropped rather than ending the process.
  ~ScopeGuard() {
    if (!active_) return;
    try {
      fn_();
    } catch (...) {  // NOLINT(bugprone-empty-catch): see above
    }
  }
  void Dismiss() noexcept { active_ = false; }

 private:
  Fn fn_;
  bool active_ = true;
};

}  // namespace roz
