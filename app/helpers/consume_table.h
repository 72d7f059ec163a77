// The consumption-norm table of each product standard, as the forms ask
// for it.
#pragma once

#include <cstdint>
#include <string>

namespace app {

// Standard 1 keeps its norms in "lxConsume", 2..5 in "lxConsume2".."lxConsume5".
// Sets `name` for those numbers and leaves it as it is for any other.
void GetConsumeTableName(int32_t standard, std::string& name);

}  // namespace app
