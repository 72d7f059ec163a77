// What the class and model dialogs share when they store a name: the
// duplicate test, with bound values (the width check is the helpers'
// TextWidthExceeded).
#pragma once

#include <string>
#include <string_view>

#include "app/data/statement_params.h"

namespace app {

// True when the first row of `select FName from <table> where <condition>`
// (values bound from `params`) holds exactly `name`, character for character.
bool NameTaken(std::string_view table, std::string_view condition, const SqlParams& params, std::string_view name);

}  // namespace app
