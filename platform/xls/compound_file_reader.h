// Reads one stream out of a compound file (structured storage), both
// sector sizes, with the mini stream. The FreeXL wrapper uses it to reach
// records FreeXL does not hand out (cached formula results).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The first stream whose name equals one of `names` (ASCII, any case).
// Throws XlsError (kXlsDamaged) on a file whose sectors or chains do not
// hold together, or when no such stream exists.
std::vector<uint8_t> ReadCompoundStream(const std::string& path, const std::vector<std::string_view>& names);

}  // namespace platform
