// ChoiceCode of the bulk commands' choice dialogs: 1, 2 or 3 for the
// button checked on OK, 8 for nothing to do (cancel, or OK with none).
#pragma once

namespace app {

inline constexpr int kNoChoice = 8;

}  // namespace app
