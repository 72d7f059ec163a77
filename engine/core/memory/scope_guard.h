// ScopeGuard: runs a callable when the scope ends, unless dismissed.
// Used wherever a step must be put back or released on every path.
#pragma once

#include <utility>

namespace roz {

template <typename Fn>
class ScopeGuard {
 public:
  explicit ScopeGuard(Fn fn) : fn_(std::move(fn)) {}
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;
  ~ScopeGuard() {
    if (active_) fn_();
  }
  void Dismiss() noexcept { active_ = false; }

 private:
  Fn fn_;
  bool active_ = true;
};

}  // namespace roz
