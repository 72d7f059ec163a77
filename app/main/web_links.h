// The web address of the "在线讨论" commands and the toolbar's link label.
// The program ships without one; while it is empty those controls are
// disabled.
#pragma once

#include <string_view>

namespace app {

inline constexpr std::string_view kWebAddress = "";

inline bool WebLinksEnabled() { return !kWebAddress.empty(); }

}  // namespace app
