// Empty texts in a workbook stream, for FreeXL's sake. FreeXL (1.0.6) opens
// no workbook that holds a zero-length text: a shared string (SST entry) or
// a LABEL cell of no characters, which other writers store for a cell
// holding "". The mend gives it the same workbook with every such cell a
// BLANK cell (an empty cell, which is what it shows) and every empty shared
// string a one-character placeholder no cell refers to.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

// The mended BIFF5 or BIFF8 workbook stream; nothing when the stream holds
// no empty text or is too damaged to mend (its SST does not parse).
std::optional<std::vector<uint8_t>> MendEmptyTexts(const std::vector<uint8_t>& stream);

}  // namespace platform
