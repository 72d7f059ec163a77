/*
 * Builds a one-stream compound file as consecutive 512-byte sectors: header, FAT, DIFAT if needed,
 * one directory sector, then the stream. CompoundFileHead settles the sector counts first, because
 * the header, the FAT and the directory hold sector numbers that follow from them, and then
 * appends the parts in file order to one ByteSink. Sector numbers start after the header, so
 * sector 0 is the first FAT sector, at offset 512. The head depends on the stream's length and not
 * its bytes; whoever appends the stream must pad it to CompoundFileStreamSpan, as
 * BuildCompoundFile does.
 */
#include "platform/xls/compound_file.h"

#include <algorithm>
#include <stdexcept>

#include "platform/xls/byte_sink.h"
#include "platform/xls/compound_file_format.h"

namespace platform {
namespace {

using compound_file_format::kDifSect;
using compound_file_format::kEndOfChain;
using compound_file_format::kFatSect;
using compound_file_format::kFreeSect;
using compound_file_format::kNoStream;
using compound_file_format::kSignature;

constexpr uint32_t kSectorSize = 512;
constexpr uint32_t kIdsPerSector = kSectorSize / 4;
constexpr uint32_t kHeaderDifatSlots = 109;
constexpr uint32_t kMiniStreamCutoff = 4096;

// Rounds up: 4097 bytes give (4097 + 511) / 512 = 9 sectors. The 64-bit parameter keeps the
// addition from wrapping for sizes near 4 GiB.
uint32_t SectorsFor(uint64_t bytes) { return static_cast<uint32_t>((bytes + kSectorSize - 1) / kSectorSize); }

void PutDirectoryEntry(ByteSink& out, const std::u16string& name, uint8_t type, uint32_t child, uint32_t start,
                       uint32_t size) {
  size_t begin = out.Size();
  out.PutUtf16(name);
  // The name field is 64 bytes wide. A name over 32 units would make this subtraction wrap, so
  // callers must keep names short.
  out.PutZeros(64 - name.size() * 2);
  // The stored length is in bytes and counts the terminating zero: "Root Entry" has 10 characters
  // and gives 22.
  out.PutU16(name.empty() ? 0 : static_cast<uint16_t>((name.size() + 1) * 2));
  out.PutU8(type);
  out.PutU8(type == 0 ? 0 : 1);  // black
  out.PutU32(kNoStream);         // left sibling
  out.PutU32(kNoStream);         // right sibling
  out.PutU32(child);
  out.PutZeros(16);  // CLSID
  out.PutU32(0);     // state bits
  out.PutZeros(16);  // creation and modification times
  out.PutU32(start);
  out.PutU32(size);
  out.PutU32(0);  // high half of the size, 0 in version 3
  if (out.Size() - begin != 128) throw std::logic_error("compound file: directory entry size");
}

}  // namespace

size_t CompoundFileStreamSpan(size_t stream_size) {
  return static_cast<size_t>(SectorsFor(std::max<size_t>(stream_size, kMiniStreamCutoff))) * kSectorSize;
}

std::vector<uint8_t> CompoundFileHead(const std::u16string& stream_name, size_t real_size) {
  // 31 UTF-16 units and the terminating zero fill the 64-byte name field exactly.
  if (stream_name.size() > 31) throw std::invalid_argument("compound file: stream name too long");
  // Short streams are padded so that they stay out of the mini stream.
  const size_t stream_size = std::max<size_t>(real_size, kMiniStreamCutoff);
  // The directory entry stores the size in 32 bits. The margin of one sector keeps the size below
  // 4 GiB even after rounding up to whole sectors.
  if (stream_size > 0xFFFFFFFFu - kSectorSize) throw std::length_error("compound file: stream too large");
  const uint32_t stream_sectors = SectorsFor(stream_size);
  const uint32_t directory_sectors = 1;

  // FAT sectors must map every sector including themselves and the DIFAT
  // sectors that list the FAT sectors past the header's 109.
  uint32_t fat_sectors = 1;
  uint32_t difat_sectors = 0;
  // Each added FAT sector is itself a sector to map, and may call for another DIFAT sector, so the
  // count grows until it covers the total. With 127 stream sectors, one FAT sector maps 128 of
  // 129, so a second is added; 256 then cover 130.
  for (;;) {
    // Rounds up to DIFAT sectors of 127 FAT numbers each: 110 FAT sectors need (1 + 126) / 127 =
    // 1, and 237 need (128 + 126) / 127 = 2.
    difat_sectors = fat_sectors > kHeaderDifatSlots
                        ? (fat_sectors - kHeaderDifatSlots + kIdsPerSector - 2) / (kIdsPerSector - 1)
                        : 0;
    uint32_t total = fat_sectors + difat_sectors + directory_sectors + stream_sectors;
    if (static_cast<uint64_t>(fat_sectors) * kIdsPerSector >= total) break;
    ++fat_sectors;
  }
  const uint32_t first_difat = fat_sectors;
  const uint32_t directory_start = fat_sectors + difat_sectors;
  const uint32_t stream_start = directory_start + directory_sectors;
  const uint32_t total_sectors = stream_start + stream_sectors;

  ByteSink out;
  out.Bytes().reserve(static_cast<size_t>(stream_start + 1) * kSectorSize);
  // Header.
  out.PutBytes(kSignature, sizeof kSignature);
  out.PutZeros(16);                          // CLSID
  out.PutU16(0x003E);                        // minor version
  out.PutU16(0x0003);                        // major version
  out.PutU16(0xFFFE);                        // byte order mark
  out.PutU16(9);                             // sector shift: 512
  out.PutU16(6);                             // mini sector shift: 64
  out.PutZeros(6);
  out.PutU32(0);  // directory sectors: always 0 in version 3
  out.PutU32(fat_sectors);
  out.PutU32(directory_start);
  out.PutU32(0);  // transaction signature
  out.PutU32(kMiniStreamCutoff);
  out.PutU32(kEndOfChain);  // no mini FAT
  out.PutU32(0);
  out.PutU32(difat_sectors > 0 ? first_difat : kEndOfChain);
  out.PutU32(difat_sectors);
  // These 436 bytes bring the header from 76 to its full 512.
  for (uint32_t i = 0; i < kHeaderDifatSlots; ++i) out.PutU32(i < fat_sectors ? i : kFreeSect);

  // FAT.
  std::vector<uint32_t> fat(static_cast<size_t>(fat_sectors) * kIdsPerSector, kFreeSect);
  for (uint32_t i = 0; i < fat_sectors; ++i) fat[i] = kFatSect;
  for (uint32_t i = 0; i < difat_sectors; ++i) fat[first_difat + i] = kDifSect;
  fat[directory_start] = kEndOfChain;
  for (uint32_t i = 0; i < stream_sectors; ++i) {
    fat[stream_start + i] = i + 1 < stream_sectors ? stream_start + i + 1 : kEndOfChain;
  }
  for (uint32_t id : fat) out.PutU32(id);

  // DIFAT sectors: 127 FAT sector numbers each, then the next DIFAT sector.
  uint32_t next_fat = kHeaderDifatSlots;
  for (uint32_t d = 0; d < difat_sectors; ++d) {
    for (uint32_t i = 0; i < kIdsPerSector - 1; ++i) out.PutU32(next_fat < fat_sectors ? next_fat++ : kFreeSect);
    out.PutU32(d + 1 < difat_sectors ? first_difat + d + 1 : kEndOfChain);
  }

  // Directory: the root (no mini stream), the stream, two unused entries.
  PutDirectoryEntry(out, u"Root Entry", 5, 1, kEndOfChain, 0);
  // The size recorded is the padded one, so a 100-byte stream is listed as 4096 bytes. That is not
  // below the cutoff in the header, so readers follow the FAT for it.
  PutDirectoryEntry(out, stream_name, 2, kNoStream, stream_start, static_cast<uint32_t>(stream_size));
  // Four entries of 128 bytes fill the directory sector, which puts the stream at stream_start.
  PutDirectoryEntry(out, u"", 0, kNoStream, 0, 0);
  PutDirectoryEntry(out, u"", 0, kNoStream, 0, 0);

  if (out.Size() != static_cast<size_t>(stream_start + 1) * kSectorSize ||
      CompoundFileStreamSpan(real_size) != static_cast<size_t>(total_sectors - stream_start) * kSectorSize) {
    throw std::logic_error("compound file: layout size");
  }
  return out.Take();
}

std::vector<uint8_t> BuildCompoundFile(const std::u16string& stream_name, const std::vector<uint8_t>& stream) {
  std::vector<uint8_t> file = CompoundFileHead(stream_name, stream.size());
  size_t head = file.size();
  file.insert(file.end(), stream.begin(), stream.end());
  file.resize(head + CompoundFileStreamSpan(stream.size()), 0);
  return file;
}

}  // namespace platform
