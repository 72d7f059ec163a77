// The shared strings (SST) of a BIFF8 workbook stream, read by ourselves
// for the places FreeXL cannot serve: the mend of empty texts and texts
// holding a NUL, which FreeXL cuts there.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/xls/biff_record_walk.h"

namespace platform {

// The strings of the SST record `sst` and the CONTINUE records after it,
// which `walk` (standing just past `sst`) moves past; nothing when they do
// not parse.
std::optional<std::vector<std::u16string>> ReadSharedStrings(const biff::Record& sst, biff::RecordWalk& walk);

}  // namespace platform
