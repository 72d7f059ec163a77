// TABSCompressedBLOBStream: a BLOB kept as a chain of independently
// compressed blocks in a base stream, presented as one plain stream.
//
// Stored form (algorithms 1-3), from the descriptor's start offset in the
// base stream: per block a 20-byte header, then its compressed bytes.
// All integers little-endian:
//   0  i32  compressed size (bytes after the header)
//   4  i32  uncompressed size (the block size for every block but the last)
//   8  u32  UpdateBlockCrc32(0, uncompressed bytes)
//   12 i64  step to the next header (= 20 + compressed size)
// Algorithm 0 stores the raw bytes from the start offset, without blocks.
//
// BLOB descriptor, 32 bytes as the storage engines keep it:
//   0 i32 block size, 4 i64 block count, 12 i64 uncompressed size,
//   20 i64 start offset, 28 u8 algorithm, 29 u8 mode, 30-31 zero.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/containers/block_headers.h"
#include "engine/core/compression/compression.h"
#include "engine/core/streams/stream.h"

namespace roz {

struct TABSBLOBDescriptor {
  int32_t BlockSize = 0;
  int64_t BlockCount = 0;
  int64_t UncompressedSize = 0;
  int64_t StartOffset = 0;
  uint8_t CompressionAlgorithm = 0;
  uint8_t CompressionMode = 0;

  static constexpr int kStoredSize = 32;
  void Store(uint8_t* target) const;
  static TABSBLOBDescriptor Load(const uint8_t* source);
};

struct TABSCompressedBlockHeader {
  int32_t CompressedSize = 0;
  int32_t UncompressedSize = 0;
  uint32_t Crc32 = 0;
  int64_t Step = 0;

  static constexpr int kStoredSize = 20;
  void Store(uint8_t* target) const;
  static TABSCompressedBlockHeader Load(const uint8_t* source);
};

// Ranges of the BLOB storage settings (checked where a stored field
// definition is read): algorithms 0-3, modes 0-9, and block sizes from 1
// byte to 64 MiB, which bounds the memory a block may take.
inline constexpr uint8_t kLastCompressionAlgorithm = 3;
inline constexpr uint8_t kMaxCompressionMode = 9;
inline constexpr int32_t kMaxBlobBlockSize = 64 << 20;
inline bool ValidBlobSettings(uint8_t algorithm, uint8_t mode, int32_t block_size) {
  return algorithm <= kLastCompressionAlgorithm && mode <= kMaxCompressionMode && block_size >= 1 &&
         block_size <= kMaxBlobBlockSize;
}
// A compressed stream given a block size out of range.
inline constexpr int32_t kInvalidBlobBlockSizeCode = 10571;
// A compressed BLOB holds at most kMaxBlobBlocks blocks and never more
// bytes than a field value can (the largest Int32): a write or size change
// beyond that is refused with kBlobTooLargeCode before any work.
inline constexpr int64_t kMaxBlobBlocks = int64_t{1} << 18;
inline constexpr int32_t kBlobTooLargeCode = 10572;

// Block size of a new BLOB whose descriptor gives 0, by compression mode.
int32_t DefaultBlobBlockSize(uint8_t mode);

enum class ChainTolerance : bool { Strict = false, Tolerant = true };  // Tolerant cuts a damaged chain
enum class BlobOpen : bool { Stored = false, Empty = true };

class TABSCompressedBLOBStream : public TABSStream {
 public:
  // The base stream is borrowed; its owner frees it after this stream.
  TABSCompressedBLOBStream(TABSStream& base, ChainTolerance tolerance, BlobOpen open,
                           const TABSBLOBDescriptor& descriptor);
  ~TABSCompressedBLOBStream() override = default;

  void SetSize(int64_t new_size) override;
  int32_t Read(void* buffer, int32_t count) override;
  // Appends only: a write inside the data stores nothing and returns 0.
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;

  int64_t GetBaseStreamSize() { return base_.Size(); }
  // Current after every operation; what the owner stores with the BLOB.
  const TABSBLOBDescriptor& Descriptor() const { return descriptor_; }

  int64_t BlockCount() const { return blocks_.Count(); }
  TABSCompressedBlockHeader BlockHeader(int64_t i) const {
    return TABSCompressedBlockHeader::Load(blocks_.Header(i).data());
  }
  int64_t BlockPosition(int64_t i) const { return blocks_.Position(i); }

 private:
  bool Compressed() const { return algorithm_ != 0; }
  // Refuses an uncompressed size beyond the limits above.
  void CheckNewSize(int64_t new_size) const;
  void LoadChain();
  // The decompressed bytes of block i, checked; cached until the next change.
  const std::vector<uint8_t>& ReadBlock(int64_t i);
  // Compresses n bytes; the header is filled only when that succeeds.
  std::vector<uint8_t> CompressBlock(const uint8_t* bytes, int32_t n, TABSCompressedBlockHeader& header);
  void WriteBlock(int64_t i, const uint8_t* bytes, int32_t n);
  void SetBlockHeader(int64_t i, const TABSCompressedBlockHeader& header) { header.Store(blocks_.Header(i).data()); }
  void DropCache() { cached_block_ = -1; }

  TABSStream& base_;
  bool tolerant_;
  TABSCompressedStreamBlockHeadersArray blocks_;  // stored headers and their positions
  int64_t uncompressed_size_ = 0;
  int64_t start_offset_ = 0;
  int64_t current_block_ = 0;
  int64_t position_ = 0;
  uint8_t mode_;
  uint8_t algorithm_;
  TABSBLOBDescriptor descriptor_;
  int64_t cached_block_ = -1;
  std::vector<uint8_t> cache_;
};

}  // namespace roz
