// Switching the current standard by the name the standard list shows: the
// standard's number and consumption table go into SysParas.
#pragma once

#include <string_view>

namespace app {

class DataModule;

// StandardName := the trimmed name; StandardID := that lxstandard row's
// FItemID (looked up with the name bound); ConsumeTable := its table. A name
// no standard has raises AppError and changes nothing.
void SwitchStandard(DataModule& data, std::string_view name);

}  // namespace app
