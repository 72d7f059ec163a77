/*
 * Converts the database header between raw bytes and its struct, works out the offsets of the
 * file's parts, and makes and tests the password check block. FindHeader supplies the offset from
 * which Reset derives the others. Only FindHeader reads the file; the coding functions work on
 * buffers their callers supply.
 */
#include "engine/storage/file/database_file_layout.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/crypto/buffer_coder.h"
#include "engine/core/errors/exception.h"
#include "engine/core/streams/crc32.h"
#include "engine/core/values/little_endian.h"
#include "engine/storage/file/database_file.h"
#include "platform/os/random.h"

namespace roz {

namespace {

constexpr int32_t kInvalidPageNoCode = 10471;

constexpr int32_t kCheckBytesOffset = 4;
constexpr int32_t kCheckBytesSize = 256;
constexpr int32_t kCheckCrcOffset = 260;
constexpr int32_t kSearchWindow = 10000;
// Also the fewest bytes StartsWithSignature needs at a candidate position.
constexpr int32_t kSearchOverlap = kSignatureSize + 2;  // signature and size word
constexpr int32_t kFirstRead = 92;

// The size word must follow the signature, so the signature text alone does not pass for a header.
bool StartsWithSignature(const uint8_t* bytes) {
  return std::memcmp(bytes, kDatabaseSignature, kSignatureSize) == 0 &&
         LoadLE<uint16_t>(bytes + kSignatureSize) == kHeaderSize;
}

}  // namespace

// Takes the values as they stand; TABSFilePageManager::CheckHeader rejects the impossible ones.
void TABSDatabaseHeader::Load(const uint8_t* bytes) {
  std::memcpy(Signature.data(), bytes, kSignatureSize);
  HeaderSize = LoadLE<uint16_t>(bytes + 16);
  Version = LoadLE<double>(bytes + 18);
  PageSize = LoadLE<uint16_t>(bytes + 26);
  PagesPerExtent = LoadLE<uint16_t>(bytes + 28);
  PageCount = LoadLE<int32_t>(bytes + 30);
  LastUsedPageNo = LoadLE<int32_t>(bytes + 34);
  CommitCounter = LoadLE<uint32_t>(bytes + 38);
  State = bytes[42];
  Encrypted = bytes[43];
}

void TABSDatabaseHeader::Store(uint8_t* bytes) const {
  // WriteHeader passes an uninitialised buffer and writes all 76 bytes, so clearing keeps stray
  // memory out of the reserved bytes 44 to 75.
  std::memset(bytes, 0, kHeaderSize);
  std::memcpy(bytes, Signature.data(), kSignatureSize);
  StoreLE<uint16_t>(bytes + 16, HeaderSize);
  StoreLE<double>(bytes + 18, Version);
  StoreLE<uint16_t>(bytes + 26, PageSize);
  StoreLE<uint16_t>(bytes + 28, PagesPerExtent);
  StoreLE<int32_t>(bytes + 30, PageCount);
  StoreLE<int32_t>(bytes + 34, LastUsedPageNo);
  StoreLE<uint32_t>(bytes + 38, CommitCounter);
  bytes[42] = State;
  bytes[43] = Encrypted;
}

// Each offset builds on the one before, so changing a part's size moves all that follow. A header
// at 1000 puts the check block at 1076, the 20-byte block at 1356, the next object id at 1376 and
// page 0 at 1380.
void TABSDatabaseFileLayout::Reset(int64_t header_offset) {
  header_offset_ = header_offset;
  check_block_offset_ = header_offset + kHeaderSize;
  block20_offset_ = check_block_offset_ + kCheckBlockSize;
  next_object_id_offset_ = block20_offset_ + kBlock20Size;
  pages_offset_ = next_object_id_offset_ + 4;
}

void TABSDatabaseFileLayout::RaiseInvalidPageNo(int32_t page_no) {
  throw EABSException(kInvalidPageNoCode, "Invalid PageNo = %d", {page_no});
}

int64_t TABSDatabaseFileLayout::FindHeader(TABSDatabaseFile& file) {
  uint8_t first[kFirstRead] = {};
  // A file too short for this read still gets searched from 0 below.
  if (file.ReadBuffer(first, 0, kFirstRead) && StartsWithSignature(first)) return 0;
  int64_t size = file.GetSize();
  std::vector<uint8_t> window(kSearchWindow);
  // Windows advance by 9982 bytes, so neighbours share 18. A signature at 9985 would need bytes up
  // to 10002, past the first window, but lies whole at index 3 of the second.
  for (int64_t start = 0; start + kSearchOverlap <= size; start += kSearchWindow - kSearchOverlap) {
    int32_t length = static_cast<int32_t>(std::min<int64_t>(kSearchWindow, size - start));
    if (!file.ReadBuffer(window.data(), start, length)) break;
    const uint8_t* at = window.data();
    // Stops candidates where 18 bytes no longer fit, so the comparison stays inside the bytes
    // read.
    const uint8_t* end = window.data() + length - kSearchOverlap + 1;
    while (at < end) {
      at = static_cast<const uint8_t*>(std::memchr(at, kDatabaseSignature[0], static_cast<size_t>(end - at)));
      if (at == nullptr) break;
      if (StartsWithSignature(at)) return start + (at - window.data());
      ++at;
    }
    if (start + length >= size) break;
  }
  // Callers cannot tell this from a header at 0, so they must still check the signature, as
  // ReadHeader does.
  return 0;
}

void FillCheckBlock(uint8_t (&check)[kCheckBlockSize], TBufferCoder* coder, uint8_t cipher_id) {
  std::memset(check, 0, kCheckBlockSize);
  StoreLE<uint16_t>(check, kCheckBlockSize);
  if (coder == nullptr) return;
  check[2] = cipher_id;
  uint8_t* bytes = check + kCheckBytesOffset;
  for (int32_t i = 0; i < kCheckBytesSize; ++i) bytes[i] = static_cast<uint8_t>(platform::RtlRandomRange(0, 255));
  // The CRC must come before EncodeBuffer, which overwrites the plain bytes in place.
  StoreLE<uint32_t>(check + kCheckCrcOffset, UpdateBlockCrc32(0, bytes, kCheckBytesSize));
  coder->EncodeBuffer(bytes, kCheckBytesSize);
}

bool CheckBlockMatches(const uint8_t (&check)[kCheckBlockSize], TBufferCoder& coder) {
  uint8_t bytes[kCheckBytesSize];
  // Decoding works in place, so a copy keeps the stored block unchanged.
  std::memcpy(bytes, check + kCheckBytesOffset, kCheckBytesSize);
  coder.DecodeBuffer(bytes, kCheckBytesSize);
  return UpdateBlockCrc32(0, bytes, kCheckBytesSize) == LoadLE<uint32_t>(check + kCheckCrcOffset);
}

}  // namespace roz
