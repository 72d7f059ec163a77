// InitSystem: the program's start routine on its data. Refuses the start
// (StartRefused) when another program holds the database or it cannot be
// written (database_at_start.h), creates the data folder and the database
// when missing (a file that exists but cannot be opened is reported and
// never replaced; a damaged or foreign one with a Chinese first line),
// connects frmData() to it, upgrades it and fills SysParas.
#pragma once

#include <string>

namespace app {

void InitSystem();
// The same on a database file of the caller's choice (the test tool's);
// its folder must exist.
void InitSystemOn(const std::string& database_file);

// The part after connecting: SysParas from pisysparameter and the default
// standard (the lowest shown standard when none is marked default, else 1).
void LoadSysParas();

}  // namespace app
