// Failure injection for the test engine: any named step can be told to
// answer False, or to raise the test-only engine error 99999 "injected
// failure", the n-th time it runs.
//
// Step names: "record-insert", "record-update", "record-delete", and per
// index "index-insert:<index>", "index-delete:<index>".
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "engine/core/errors/exception.h"

namespace roz::test {

inline constexpr int32_t kInjectedFailureCode = 99999;

enum class TFailMode : uint8_t { AnswerFalse, Raise };

class FailureInjector {
 public:
  // The step fails on its n-th run from now (n >= 1), once.
  void Arm(const std::string& step, TFailMode mode, int nth = 1) { armed_[step] = {mode, nth}; }
  void Clear() { armed_.clear(); }
  bool Pending() const { return !armed_.empty(); }

  // Called by a step as it starts: true means it must answer False; a raise
  // throws here.
  bool ShouldFail(std::string_view step) {
    if (armed_.empty()) return false;
    auto found = armed_.find(std::string(step));
    if (found == armed_.end() || --found->second.Countdown > 0) return false;
    TFailMode mode = found->second.Mode;
    armed_.erase(found);
    ++Fired;
    if (mode == TFailMode::Raise) throw EABSException(kInjectedFailureCode, "injected failure");
    return true;
  }

  int Fired = 0;

 private:
  struct Armed {
    TFailMode Mode;
    int Countdown;
  };
  std::map<std::string, Armed, std::less<>> armed_;
};

}  // namespace roz::test
