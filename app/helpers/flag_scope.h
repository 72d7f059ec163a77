// FlagScope: sets a flag for the length of a scope, errors included, so a
// handler can tell it is already running (a re-entered edit, an export).
#pragma once

namespace app {

class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
};

}  // namespace app
