// Record and BLOB addresses, and the BLOB slot of a record buffer.
//
//   RecordID      6 bytes: u32 page number, u16 record number (slot)
//   BlobAddress   6 bytes: u32 page number, u16 BLOB number
//   BLOB slot    10 bytes: BlobAddress at 0, u32 handle at 6
//
// All numbers little-endian. A page number of 0 or 0xFFFFFFFF in a
// BlobAddress means no stored value; BLOB number 0xFFFF marks a large BLOB
// on pages of its own.
//
// The BLOB slot is how a BLOB, MEMO or WIDEMEMO field sits in a record
// buffer. A record buffer never holds a machine pointer: the handle is
// index + 1 into the owning manager's table of loaded BLOB values, 0 meaning
// none. A stored record keeps only the 6-byte address.
#pragma once

#include <cstdint>

#include "engine/core/values/data_types.h"
#include "engine/core/values/little_endian.h"

namespace roz {

struct RecordID {
  static constexpr int32_t kSize = 6;

  uint32_t PageNo = 0;
  uint16_t RecordNo = 0;

  static RecordID Read(const void* source) {
    const auto* bytes = static_cast<const uint8_t*>(source);
    return {LoadLE<uint32_t>(bytes), LoadLE<uint16_t>(bytes + 4)};
  }
  void Write(void* target) const {
    auto* bytes = static_cast<uint8_t*>(target);
    StoreLE<uint32_t>(bytes, PageNo);
    StoreLE<uint16_t>(bytes + 4, RecordNo);
  }
  bool operator==(const RecordID&) const = default;
};

struct BlobAddress {
  static constexpr int32_t kSize = 6;
  static constexpr uint32_t kNoPage = 0xFFFFFFFF;
  static constexpr uint16_t kLargeBlob = 0xFFFF;

  uint32_t PageNo = 0;
  uint16_t BlobNo = 0;

  // Whether a value is stored at this address at all.
  bool HasValue() const { return PageNo != 0 && PageNo != kNoPage; }
  bool IsLarge() const { return BlobNo == kLargeBlob; }

  static BlobAddress Read(const void* source) {
    const auto* bytes = static_cast<const uint8_t*>(source);
    return {LoadLE<uint32_t>(bytes), LoadLE<uint16_t>(bytes + 4)};
  }
  void Write(void* target) const {
    auto* bytes = static_cast<uint8_t*>(target);
    StoreLE<uint32_t>(bytes, PageNo);
    StoreLE<uint16_t>(bytes + 4, BlobNo);
  }
  bool operator==(const BlobAddress&) const = default;
};

struct BlobSlot {
  static constexpr int32_t kSize = kBlobSlotSize;
  static constexpr int32_t kAddressOffset = 0;
  static constexpr int32_t kHandleOffset = 6;
  static constexpr uint32_t kNoHandle = 0;

  BlobAddress Address;
  uint32_t Handle = kNoHandle;  // index + 1 into the manager's loaded values

  static BlobSlot Read(const void* source) {
    const auto* bytes = static_cast<const uint8_t*>(source);
    return {BlobAddress::Read(bytes + kAddressOffset), LoadLE<uint32_t>(bytes + kHandleOffset)};
  }
  void Write(void* target) const {
    auto* bytes = static_cast<uint8_t*>(target);
    Address.Write(bytes + kAddressOffset);
    StoreLE<uint32_t>(bytes + kHandleOffset, Handle);
  }
  bool operator==(const BlobSlot&) const = default;
};
static_assert(BlobSlot::kHandleOffset == BlobSlot::kAddressOffset + BlobAddress::kSize);
static_assert(BlobSlot::kHandleOffset + 4 == BlobSlot::kSize);

}  // namespace roz
