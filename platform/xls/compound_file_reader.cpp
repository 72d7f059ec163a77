/*
 * Loads a compound file into memory and extracts one named stream by following sector chains. The
 * CompoundFile constructor checks the signature and sector sizes and assembles the FAT, which has
 * to be complete before Stream can follow the directory's chain. Stream then finds the entry by
 * name and collects its data through the FAT or, for a small stream, the mini FAT. Chain does the
 * walking in both cases, and broken structure ends in Fail, which throws XlsError. Numbers are
 * copied directly from the file's bytes, which relies on a little-endian host.
 */
#include "platform/xls/compound_file_reader.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/text/case_mapping.h"
#include "platform/xls/compound_file_format.h"
#include "platform/xls/xls_error.h"

namespace platform {
namespace compound_file_reader {

using namespace compound_file_format;

class CompoundFile {
 public:
  CompoundFile(std::vector<uint8_t> bytes, const std::string& path) : bytes_(std::move(bytes)), path_(path) {
    // U16 and U32 do not check bounds. A full 512-byte header covers their fixed offsets, up to
    // the last DIFAT slot, which ends at 0x4C + 4 * 109 = 512.
    if (bytes_.size() < kHeaderSize || std::memcmp(bytes_.data(), kSignature, sizeof kSignature) != 0) Fail();
    const uint16_t shift = U16(0x1E);
    const uint16_t mini_shift = U16(0x20);
    if ((shift != 9 && shift != 12) || mini_shift >= shift) Fail();
    sector_size_ = size_t{1} << shift;
    mini_size_ = size_t{1} << mini_shift;
    ReadFat();
  }

  std::vector<uint8_t> Stream(const std::vector<std::string_view>& names) {
    const std::vector<uint8_t> directory = Chain(U32(0x30), fat_, sector_size_, [this](uint32_t s) { return Sector(s); });
    const size_t entries = directory.size() / kDirEntrySize;
    if (entries == 0) Fail();
    // Directory order decides when several entries match, not the order of `names`.
    for (size_t i = 0; i < entries; ++i) {
      const uint8_t* entry = directory.data() + i * kDirEntrySize;
      if (entry[66] != 2) continue;  // a stream
      if (!NameIsOneOf(entry, names)) continue;
      uint32_t start;
      uint32_t size;
      std::memcpy(&start, entry + 116, 4);
      std::memcpy(&size, entry + 120, 4);
      std::vector<uint8_t> data;
      // The cutoff comes from this file's header. The directory's first entry is passed along
      // because the root entry locates the mini stream.
      if (size < U32(0x38)) {
        data = MiniStream(directory.data(), start);
      } else {
        data = Chain(start, fat_, sector_size_, [this](uint32_t s) { return Sector(s); });
      }
      // A chain yields whole sectors: a 5000-byte stream arrives as 10 sectors of 512, 5120 bytes,
      // and is cut back. Fewer bytes than the entry claims means a broken chain.
      if (data.size() < size) Fail();
      data.resize(size);
      return data;
    }
    Fail();
  }

 private:
  [[noreturn]] void Fail() const {
    throw XlsError(kXlsDamaged, "Cannot read workbook " + path_ + ": damaged compound file");
  }
  uint16_t U16(size_t at) const {
    uint16_t v;
    std::memcpy(&v, bytes_.data() + at, 2);
    return v;
  }
  uint32_t U32(size_t at) const {
    uint32_t v;
    std::memcpy(&v, bytes_.data() + at, 4);
    return v;
  }
  const uint8_t* Sector(uint32_t id) const {
    // The header takes the place of one sector, hence the + 1: sector 0 starts at 512, or at 4096
    // with the larger size. Widening first keeps the sum from wrapping in 32 bits where size_t is
    // 64 bits.
    const size_t at = (size_t{id} + 1) * sector_size_;
    if (id >= kEndOfChain - 5 || at + sector_size_ > bytes_.size()) Fail();
    return bytes_.data() + at;
  }

  void ReadFat() {
    std::vector<uint32_t> fat_sectors;
    const uint32_t fat_count = U32(0x2C);
    for (size_t i = 0; i < 109 && fat_sectors.size() < fat_count; ++i) fat_sectors.push_back(U32(0x4C + 4 * i));
    const size_t per_sector = sector_size_ / 4;
    uint32_t difat = U32(0x44);
    for (size_t guard = 0; fat_sectors.size() < fat_count; ++guard) {
      // The FAT count is read from the file and may be huge, so a looping DIFAT chain is stopped
      // once it has more sectors than the file could hold.
      if (guard > bytes_.size() / sector_size_) Fail();
      const uint8_t* sector = Sector(difat);
      // The last slot of a DIFAT sector is the number of the next one, which leaves 127 FAT
      // numbers in 512 bytes.
      for (size_t i = 0; i + 1 < per_sector && fat_sectors.size() < fat_count; ++i) {
        uint32_t id;
        std::memcpy(&id, sector + 4 * i, 4);
        fat_sectors.push_back(id);
      }
      std::memcpy(&difat, sector + sector_size_ - 4, 4);
    }
    // The FAT sectors are joined in list order, so that fat_[id] is the successor of sector `id`.
    for (uint32_t id : fat_sectors) {
      const uint8_t* sector = Sector(id);
      const size_t at = fat_.size();
      fat_.resize(at + per_sector);
      std::memcpy(fat_.data() + at, sector, sector_size_);
    }
  }

  // Appends `unit` bytes per id and takes the next id from `fat` until kEndOfChain; a start of
  // kEndOfChain gives an empty result. Ids past the table fail, which also catches the free-sector
  // marker.
  template <typename SectorOf>
  std::vector<uint8_t> Chain(uint32_t start, const std::vector<uint32_t>& fat, size_t unit, SectorOf sector_of) const {
    std::vector<uint8_t> out;
    for (uint32_t id = start; id != kEndOfChain;) {
      // A chain longer than the table has a loop.
      if (id >= fat.size() || out.size() / unit > fat.size()) Fail();
      const uint8_t* data = sector_of(id);
      out.insert(out.end(), data, data + unit);
      id = fat[id];
    }
    return out;
  }

  // The root entry's own chain holds all mini sectors end to end, and the mini FAT links them.
  // Mini sectors have no header to skip, so with 64-byte units number 3 starts at byte 192 of the
  // container.
  std::vector<uint8_t> MiniStream(const uint8_t* root, uint32_t start) const {
    if (root[66] != 5) Fail();
    uint32_t root_start;
    std::memcpy(&root_start, root + 116, 4);
    const std::vector<uint8_t> container =
        Chain(root_start, fat_, sector_size_, [this](uint32_t s) { return Sector(s); });
    const std::vector<uint8_t> minifat_bytes =
        Chain(U32(0x3C), fat_, sector_size_, [this](uint32_t s) { return Sector(s); });
    std::vector<uint32_t> minifat(minifat_bytes.size() / 4);
    std::memcpy(minifat.data(), minifat_bytes.data(), minifat.size() * 4);
    return Chain(start, minifat, mini_size_, [&](uint32_t s) {
      if ((size_t{s} + 1) * mini_size_ > container.size()) Fail();
      return container.data() + size_t{s} * mini_size_;
    });
  }

  static bool NameIsOneOf(const uint8_t* entry, const std::vector<std::string_view>& names) {
    uint16_t bytes;
    std::memcpy(&bytes, entry + 64, 2);
    if (bytes < 2 || bytes > 64) return false;
    std::string name;
    // The stored length includes the terminating zero, which the loop leaves out: 18 bytes give
    // the 8 characters of "Workbook".
    for (size_t i = 0; i + 2 < bytes; i += 2) {
      const uint16_t unit = static_cast<uint16_t>(entry[i] | (entry[i + 1] << 8));
      if (unit >= 0x80) return false;
      name += static_cast<char>(unit);
    }
    for (std::string_view wanted : names) {
      if (AsciiUpperCase(name) == AsciiUpperCase(wanted)) return true;
    }
    return false;
  }

  std::vector<uint8_t> bytes_;
  std::string path_;
  size_t sector_size_ = 512;
  size_t mini_size_ = 64;
  std::vector<uint32_t> fat_;
};

}  // namespace compound_file_reader

std::vector<uint8_t> ReadCompoundStream(const std::string& path, const std::vector<std::string_view>& names) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw XlsError(kXlsDamaged, "Cannot read workbook " + path + ": cannot open the file");
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return compound_file_reader::CompoundFile(std::move(bytes), path).Stream(names);
}

}  // namespace platform
