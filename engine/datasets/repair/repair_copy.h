// The repair's copy of one table into a fresh database, and the check of a
// finished copy against what was read from the damaged file.
//
// A repair must never install a copy that holds less than the file it
// replaces, so the copy counts what it read and the check reads the copy
// back whole before it may take the file's place.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace roz {

class TABSDatabase;

inline constexpr int32_t kRepairCopyShortCode = 30700;       // the copy of a table holds fewer records
inline constexpr int32_t kRepairVerifyTablesCode = 30701;    // the copy's table list differs from the file's
inline constexpr int32_t kRepairVerifyCountCode = 30702;     // a table of the copy reads another count
inline constexpr int32_t kRepairVerifyReadCode = 30703;      // the copy cannot be read back whole
inline constexpr int32_t kRepairCopyOntoItselfCode = 30704;  // a database copied onto its own file

// The text of an error for the repair's messages (UTF-8).
std::string RepairErrorText(const std::exception& error);

// The end of each line of the repair's messages and logs.
inline constexpr const char* kRepairLineBreak = "\r\n";

// Shows a percentage; false asks the copy to stop.
using TABSRepairProgress = std::function<bool(int32_t percent)>;

struct TABSRepairTableCopy {
  std::string TableName;    // UTF-8
  int64_t RecordsRead = 0;  // records read from the file's table
  bool Stopped = false;     // the progress asked to stop; the table is cut short
};

// Copies the table into `dest`: its stored definitions as they are (fields
// with their autoinc settings and compression, indexes, constraints), then
// its records in one pass under the destination's deferred-commit mark,
// committed once at the end. Both components are connected. A record that
// cannot be read or posted adds a CR LF line to `log`, as does a table that
// yields fewer records than it counts; what cannot be opened or created
// raises.
TABSRepairTableCopy CopyTableForRepair(TABSDatabase& source, TABSDatabase& dest, const std::string& table_name,
                                       int32_t progress_from, int32_t progress_to, const TABSRepairProgress& progress,
                                       std::string& log);

// Reads the connected copy to the end, every field and BLOB of every record
// included. Raises 30701 when its tables are not those copied, 30702 when a
// table reads another number of records than was read from the file, and
// 30703 when a record cannot be read.
void VerifyDatabaseCopy(TABSDatabase& copy, const std::vector<TABSRepairTableCopy>& copied);

}  // namespace roz
