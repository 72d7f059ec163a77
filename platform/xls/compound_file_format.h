// The compound file's fixed values that its writer and its reader share:
// the signature, the sector chain markers, the header and directory sizes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::compound_file_format {

// D0 CF 11 E0 A1 B1 1A E1 at offset 0.
constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr uint32_t kFreeSect = 0xFFFFFFFF;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFatSect = 0xFFFFFFFD;
constexpr uint32_t kDifSect = 0xFFFFFFFC;
constexpr uint32_t kNoStream = 0xFFFFFFFF;
constexpr size_t kHeaderSize = 512;
constexpr size_t kDirEntrySize = 128;

}  // namespace platform::compound_file_format
