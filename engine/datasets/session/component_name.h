// How the session layer compares component names (session names, database
// names): UTF-8 at the components' face, compared in the engine code page by
// the locale comparison without regard to case.
#pragma once

#include <string_view>

namespace roz {

bool SameComponentName(std::string_view a, std::string_view b);

}  // namespace roz
