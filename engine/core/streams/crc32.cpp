#include "engine/core/streams/crc32.h"

#include <zlib.h>

namespace roz {

uint32_t UpdateBlockCrc32(uint32_t crc, const void* buffer, int32_t length) {
  if (buffer == nullptr || length < 1) return crc;
  // zlib's CRC inverts before and after; undoing both gives the plain form.
  uLong inverted = crc32(static_cast<uLong>(~crc & 0xFFFFFFFFu), static_cast<const Bytef*>(buffer),
                         static_cast<uInt>(length));
  return static_cast<uint32_t>(~inverted & 0xFFFFFFFFu);
}

}  // namespace roz
