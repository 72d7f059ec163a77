// The status bar's hint: one of the texts of lxfriendhint, or none.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace app {

// Picks k in 0..n (n + 1 values), each as likely.
using HintPicker = std::function<int32_t(int32_t n)>;

// n := the number of hints; k := pick(n); the hint numbered k, trimmed, or
// the empty text when there is none (k = 0 among them). Without a picker k
// comes from a generator seeded afresh from the clock. Runs on ABSHINT.
std::string GetRandomHint(const HintPicker& pick = {});

}  // namespace app
