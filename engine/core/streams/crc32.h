// The block checksum of compressed BLOBs: the reflected CRC-32 of IEEE
// 802.3 (generator 0xEDB88320) without the inversions before and after,
// so that it chains: UpdateBlockCrc32(UpdateBlockCrc32(0, a), b) covers a
// followed by b. "abc" from 0 gives 0xCA6598D0.
#pragma once

#include <cstdint>

namespace roz {

// A nil buffer or a length below 1 returns crc unchanged.
uint32_t UpdateBlockCrc32(uint32_t crc, const void* buffer, int32_t length);

}  // namespace roz
