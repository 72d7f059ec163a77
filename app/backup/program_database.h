// Telling a database file of this program from any other file before it is
// allowed to replace the live data: the engine's signature, an open that
// asks nothing, and the base tables every version of the program has.
#pragma once

#include <array>
#include <string>

namespace app {

// The tables the upgrade needs to find in a file (it adds the rest).
inline constexpr std::array<const char*, 6> kRequiredBaseTables = {
    "lxConsume", "lxquote", "lxstandard", "pisysparameter", "picxGridsetting", "lxprintpara"};

// The signature, an open read-only and silent (no password question, no
// repair) in a database component of its own, and every required base
// table listed. Any error counts as "no". The file is closed again before
// the answer; nothing is written to it.
bool IsProgramDatabase(const std::string& file);

}  // namespace app
