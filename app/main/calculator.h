// The "计算器" menu command: the desktop's calculator, whichever of the
// usual ones is installed, started on its own so that it outlives nothing
// of ours and never goes through a shell.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace app {

inline constexpr const char* kCalculatorPrograms[] = {"gnome-calculator", "kcalc", "galculator", "xcalc"};
inline constexpr const char* kNoCalculator = "没有找到计算器程序。";

// The first program of kCalculatorPrograms found as an executable file in
// the folders of `path` (a PATH value: folders separated by ':', an empty
// entry meaning none), as a full path.
std::optional<std::string> FindCalculator(std::string_view path);

// Starts the program with no arguments, detached (its own session, not our
// child, standard streams on /dev/null). False when it could not start.
bool StartDetached(const std::string& program);

}  // namespace app
