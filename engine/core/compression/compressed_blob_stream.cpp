/*
 * Presents a BLOB as one byte stream over a base stream, held either as raw bytes or as a chain of
 * compressed blocks. Opening a compressed BLOB walks its headers into blocks_; reads then
 * decompress one block at a time into a one-block cache, and writes append, topping up a partial
 * last block before adding new ones. Blocks before the last are full, so dividing a position by
 * BlockSize finds its block. cached_block_ must name the block whose bytes are in cache_, or be
 * -1, and the base stream is repositioned before block data is read or written.
 */
#include "engine/core/compression/compressed_blob_stream.h"

#include <algorithm>
#include <limits>
#include <cstring>

#include "engine/core/streams/crc32.h"
#include "engine/core/errors/exception.h"
#include "engine/core/values/little_endian.h"
#include "engine/core/memory/memory_manager.h"

namespace roz {
namespace {

// Separate codes tell apart failures that share a message: kPositionMessage serves opening,
// walking the chain, moving to a block, extending and truncating.
constexpr int32_t kOpenMoveCode = 10103;
constexpr int32_t kOpenPositionCode = 10079;
constexpr int32_t kBadBlobSizeCode = 10090;
constexpr int32_t kOpenTooSmallCode = 10081;
constexpr int32_t kChainPositionCode = 10080;
constexpr int32_t kChainTooSmallCode = 10082;
constexpr int32_t kBadBlockCode = 10084;
constexpr int32_t kChainMoveCode = 10083;
constexpr int32_t kBlockReadCode = 10086;
constexpr int32_t kDecompressCode = 10087;
constexpr int32_t kDecompressSizeCode = 10088;
constexpr int32_t kDecompressCrcCode = 10089;
constexpr int32_t kCompressCode = 10085;
constexpr int32_t kBlockMoveCode = 10099;
constexpr int32_t kHeaderWriteCode = 10100;
constexpr int32_t kBlockWriteCode = 10101;
constexpr int32_t kExtendPositionCode = 10091;
constexpr int32_t kExtendSizeCode = 10092;
constexpr int32_t kAppendMoveCode = 10102;
constexpr int32_t kBadExtensionCode = 10098;
constexpr int32_t kExtensionWriteCode = 10097;
constexpr int32_t kTruncateSizeCode = 10093;
constexpr int32_t kTruncatePositionCode = 10094;
constexpr int32_t kTruncateHeaderWriteCode = 10095;
constexpr int32_t kTruncateBlockWriteCode = 10096;

constexpr const char* kPositionMessage = "Cannot set stream position to %d. Position = %d, Size = %d";
constexpr const char* kTooSmallMessage = "Stream size = %d too small. Should be at least = %d";
constexpr const char* kWriteMessage =
    "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d";
constexpr const char* kInvalidSizeMessage = "Invalid stream size = %d. Should be = %d";
constexpr const char* kInvalidBlobSizeMessage = "Invalid BLOB size = %d";
constexpr const char* kInvalidBlockMessage = "Invalid compressed BLOB block. Block = %d, Position = %d";
constexpr const char* kWriteErrorMessage = "Error writing to stream";
constexpr int32_t kHeaderSize = TABSCompressedBlockHeader::kStoredSize;

enum class Report { Reached, Before };

// Moves the base stream and raises `code` when it does not land there,
// naming the position reached or the one before the move.
void MoveBase(TABSStream& base, int64_t target, int32_t code, Report report = Report::Reached) {
  int64_t before = base.Position();
  base.SetPosition(target);
  // The position is read back because a base stream may stop somewhere other than the requested
  // target.
  int64_t reached = base.Position();
  if (reached != target) {
    throw EABSException(code, kPositionMessage, {target, report == Report::Before ? before : reached, base.Size()});
  }
}

}  // namespace

void TABSBLOBDescriptor::Store(uint8_t* target) const {
  // The fields end at byte 29, so without this bytes 30 and 31 would keep whatever the caller's
  // buffer held.
  std::memset(target, 0, kStoredSize);
  StoreLE<int32_t>(target, BlockSize);
  StoreLE<int64_t>(target + 4, BlockCount);
  StoreLE<int64_t>(target + 12, UncompressedSize);
  StoreLE<int64_t>(target + 20, StartOffset);
  target[28] = CompressionAlgorithm;
  target[29] = CompressionMode;
}

// Copies the fields without checking them; the stream constructor checks the block size of a
// compressed BLOB and the stored size of a raw one.
TABSBLOBDescriptor TABSBLOBDescriptor::Load(const uint8_t* source) {
  TABSBLOBDescriptor d;
  d.BlockSize = LoadLE<int32_t>(source);
  d.BlockCount = LoadLE<int64_t>(source + 4);
  d.UncompressedSize = LoadLE<int64_t>(source + 12);
  d.StartOffset = LoadLE<int64_t>(source + 20);
  d.CompressionAlgorithm = source[28];
  d.CompressionMode = source[29];
  return d;
}

// The stored form is packed to 4 + 4 + 4 + 8 = 20 bytes, while the struct in memory may have
// padding before Step, so the fields are stored one by one and not as a memory copy.
void TABSCompressedBlockHeader::Store(uint8_t* target) const {
  StoreLE<int32_t>(target, CompressedSize);
  StoreLE<int32_t>(target + 4, UncompressedSize);
  StoreLE<uint32_t>(target + 8, Crc32);
  StoreLE<int64_t>(target + 12, Step);
}

TABSCompressedBlockHeader TABSCompressedBlockHeader::Load(const uint8_t* source) {
  return {LoadLE<int32_t>(source), LoadLE<int32_t>(source + 4), LoadLE<uint32_t>(source + 8),
          LoadLE<int64_t>(source + 12)};
}

// Higher modes get larger blocks, which give the compressor more data to find repeats in, at the
// price of decompressing more for a small read. Mode 5, for example, gives 1 MiB.
int32_t DefaultBlobBlockSize(uint8_t mode) {
  if (mode == 0) return 102400;
  if (mode <= 3) return 524288;
  if (mode <= 6) return 1048576;
  return 1572864;
}

TABSCompressedBLOBStream::TABSCompressedBLOBStream(TABSStream& base, ChainTolerance tolerance, BlobOpen open,
                                                   const TABSBLOBDescriptor& descriptor)
    : base_(base),
      tolerant_(tolerance == ChainTolerance::Tolerant),
      mode_(descriptor.CompressionMode),
      algorithm_(descriptor.CompressionAlgorithm),
      descriptor_(descriptor) {
  MoveBase(base_, descriptor_.StartOffset, kOpenMoveCode);
  BlockSize = descriptor_.BlockSize;
  start_offset_ = descriptor_.StartOffset;
  const bool empty = open == BlobOpen::Empty;
  // The raw form returns before the block size check, because none of its paths divide by
  // BlockSize.
  if (!Compressed()) {
    int64_t at = base_.Position();
    if (at != start_offset_) {
      throw EABSException(kOpenPositionCode, kPositionMessage, {start_offset_, at, base_.Size()});
    }
    if (empty) {
      uncompressed_size_ = 0;
    } else {
      uncompressed_size_ = descriptor_.UncompressedSize;
      if (uncompressed_size_ < 0) throw EABSException(kBadBlobSizeCode, kInvalidBlobSizeMessage, {uncompressed_size_});
      int64_t base_size = base_.Size();
      // Strict opening needs the claimed bytes to be present: a start of 100 and a size of 50 need
      // a base of at least 150. Tolerant opening keeps the claimed size, and a later Read returns
      // what the base delivers.
      if (!tolerant_ && base_size - at < uncompressed_size_) {
        throw EABSException(kOpenTooSmallCode, kTooSmallMessage, {base_size, at + uncompressed_size_});
      }
    }
    return;
  }
  // Only a new BLOB may leave its block size at 0 and get the default; a stored one with 0 fails
  // the range check below. A count of 0 makes LoadChain read no headers.
  if (empty) {
    if (descriptor_.BlockSize == 0) descriptor_.BlockSize = DefaultBlobBlockSize(mode_);
    descriptor_.BlockCount = 0;
  }
  // Every position is divided by the block size, and a block is staged in
  // a buffer of that size.
  if (descriptor_.BlockSize < 1 || descriptor_.BlockSize > kMaxBlobBlockSize) {
    throw EABSException(kInvalidBlobBlockSizeCode, "Invalid BLOB block size = %d", {descriptor_.BlockSize});
  }
  // Assigned again because the default may have replaced a 0, and LoadChain checks headers against
  // BlockSize.
  BlockSize = descriptor_.BlockSize;
  // LoadChain adds each block's size to this total without resetting it, so it must start at 0.
  uncompressed_size_ = 0;
  LoadChain();
  current_block_ = 0;
  position_ = 0;
}

void TABSCompressedBLOBStream::CheckNewSize(int64_t new_size) const {
  // Small blocks are limited by the block count: 1,024-byte blocks allow 262,144 * 1,024 =
  // 268,435,456 bytes. From 8,192-byte blocks upward the Int32 limit is the lower one.
  const int64_t largest = std::min<int64_t>(std::numeric_limits<int32_t>::max(), kMaxBlobBlocks * BlockSize);
  if (new_size > largest) {
    throw EABSException(kBlobTooLargeCode, "Invalid BLOB size = %d. Largest size = %d with block size = %d",
                        {new_size, largest, BlockSize});
  }
}

void TABSCompressedBLOBStream::LoadChain() {
  int64_t at = base_.Position();
  const int64_t base_size = base_.Size();
  if (at != start_offset_) throw EABSException(kChainPositionCode, kPositionMessage, {start_offset_, at, base_size});
  blocks_.SetSize(0);
  // A stored chain is outside input: every header is checked before it is
  // trusted, and the loop is bounded by the base stream, not the stored
  // count. A tolerant stream cuts the chain where it fails.
  for (int64_t i = 0; i < descriptor_.BlockCount; ++i) {
    const int64_t header_position = base_.Position();
    if (base_size - header_position < kHeaderSize) {
      if (!tolerant_) {
        throw EABSException(kChainTooSmallCode, kTooSmallMessage, {base_size, header_position + kHeaderSize});
      }
      break;
    }
    uint8_t raw[kHeaderSize];
    base_.ReadBuffer(raw, kHeaderSize);
    TABSCompressedBlockHeader header = TABSCompressedBlockHeader::Load(raw);
    const bool last = i == descriptor_.BlockCount - 1;
    // A header at position 200 with 80 compressed bytes needs a Step of 100 and a base that
    // reaches 300. Blocks before the last must be full, or dividing a position by BlockSize would
    // pick the wrong block. As "last" follows the stored count, a chain cut short by tolerance
    // ends in a full block, and the next append starts a new one.
    const bool sound = BlockSize > 0 && header.CompressedSize > 0 &&
                       header.CompressedSize <= base_size - (header_position + kHeaderSize) &&
                       header.Step == kHeaderSize + static_cast<int64_t>(header.CompressedSize) &&
                       header.UncompressedSize > 0 && header.UncompressedSize <= BlockSize &&
                       (last || header.UncompressedSize == BlockSize);
    if (!sound) {
      if (!tolerant_) {
        throw EABSException(kBadBlockCode, kInvalidBlockMessage, {i, header_position});
      }
      break;
    }
    uncompressed_size_ += header.UncompressedSize;
    // The entry has to exist before SetBlockHeader can store the header into it.
    blocks_.AddBlock({}, header_position);
    SetBlockHeader(i, header);
    // Steps over the compressed bytes without decoding them, so damage inside a block shows up
    // only when ReadBlock reaches it.
    MoveBase(base_, header_position + header.Step, kChainMoveCode, Report::Before);
  }
  // After a tolerant cut these are the count and size of the blocks that were kept, not the stored
  // claims.
  descriptor_.BlockCount = BlockCount();
  descriptor_.UncompressedSize = uncompressed_size_;
}

// The result refers to cache_ itself, so it holds only until another block is read or the stream
// is changed.
const std::vector<uint8_t>& TABSCompressedBLOBStream::ReadBlock(int64_t i) {
  if (cached_block_ == i) return cache_;
  // Decompression overwrites cache_, so the old index must go first; if a check below throws, no
  // block is left marked as cached.
  DropCache();
  const TABSCompressedBlockHeader header = BlockHeader(i);
  const int64_t position = BlockPosition(i);
  const int32_t compressed_size = header.CompressedSize;
  MemBlock compressed = MakeMemBlock(compressed_size);
  base_.SetPosition(position + kHeaderSize);
  int32_t got = base_.Read(compressed.get(), compressed_size);
  if (got < compressed_size) {
    throw EABSException(kBlockReadCode,
                        "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d",
                        {position + kHeaderSize, base_.Size(), compressed_size, got});
  }
  // Passed in as the expected size and returned as the size the decoder produced, which lets the
  // comparison below catch output that is too short or too long.
  int32_t out_size = header.UncompressedSize;
  if (!DecompressBuffer(static_cast<CompressionAlgorithm>(algorithm_), compressed.get(), compressed_size, cache_,
                        out_size)) {
    throw EABSException(kDecompressCode, "Decompress buffer failed. CompAlg = %d, InSize = %d, OutSize = %d",
                        {algorithm_, compressed_size, out_size});
  }
  if (out_size != header.UncompressedSize) {
    throw EABSException(kDecompressSizeCode, "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d",
                        {out_size, header.UncompressedSize});
  }
  // The size check must come first: for overlong output out_size exceeds the bytes kept in cache_,
  // and the checksum would read past them.
  uint32_t crc = UpdateBlockCrc32(0, cache_.data(), out_size);
  if (crc != header.Crc32) {
    throw EABSException(kDecompressCrcCode, "Decompress buffer failed. CheckSum = %d, Header.Crc32 = %d",
                        {static_cast<int32_t>(crc), static_cast<int32_t>(header.Crc32)});
  }
  cached_block_ = i;
  return cache_;
}

// Touches neither the chain nor the base stream, so callers can compress first and change stored
// state only once that has succeeded.
std::vector<uint8_t> TABSCompressedBLOBStream::CompressBlock(const uint8_t* bytes, int32_t n,
                                                             TABSCompressedBlockHeader& header) {
  std::vector<uint8_t> compressed;
  if (!CompressBuffer(static_cast<CompressionAlgorithm>(algorithm_), mode_, bytes, n, compressed)) {
    throw EABSException(kCompressCode, "Compress buffer failed. CompAlg = %d, CompMode = %d, InSize = %d, OutSize = %d",
                        {algorithm_, mode_, n, static_cast<int64_t>(compressed.size())});
  }
  header.UncompressedSize = n;
  header.Crc32 = UpdateBlockCrc32(0, bytes, n);
  header.CompressedSize = static_cast<int32_t>(compressed.size());
  // A block that compresses to 300 bytes gets a Step of 320, the distance to the next header.
  header.Step = kHeaderSize + static_cast<int64_t>(compressed.size());
  return compressed;
}

// Entry i must already exist with its position set. Rewriting in place suits only the last block,
// since the new compressed size may differ and would otherwise run into the next header or leave a
// gap before it.
void TABSCompressedBLOBStream::WriteBlock(int64_t i, const uint8_t* bytes, int32_t n) {
  TABSCompressedBlockHeader header;
  std::vector<uint8_t> compressed = CompressBlock(bytes, n, header);
  SetBlockHeader(i, header);
  MoveBase(base_, BlockPosition(i), kBlockMoveCode);
  uint8_t raw[kHeaderSize];
  header.Store(raw);
  int64_t at = base_.Position();
  int32_t put = base_.Write(raw, kHeaderSize);
  if (put < kHeaderSize) throw EABSException(kHeaderWriteCode, kWriteMessage, {at, base_.Size(), kHeaderSize, put});
  at = base_.Position();
  put = base_.Write(compressed.data(), header.CompressedSize);
  if (put < header.CompressedSize) {
    throw EABSException(kBlockWriteCode, kWriteMessage, {at, base_.Size(), header.CompressedSize, put});
  }
}

int32_t TABSCompressedBLOBStream::Read(void* buffer, int32_t count) {
  if (!Compressed()) {
    base_.SetPosition(start_offset_ + position_);
    int32_t got = base_.Read(buffer, count);
    // Taken from the base stream, so a short read advances the position only by the bytes
    // delivered.
    position_ = base_.Position() - start_offset_;
    return got;
  }
  // Seek may leave the position past the end; reading there gives 0 bytes and no error.
  if (count < 1 || position_ < 0 || position_ >= uncompressed_size_) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  current_block_ = position_ / BlockSize;
  while (position_ < uncompressed_size_ && done < count) {
    const std::vector<uint8_t>& data = ReadBlock(current_block_);
    const int64_t offset = position_ % BlockSize;
    // With 1,000-byte blocks, reading 800 bytes at position 2,500 of a longer BLOB takes 500 bytes
    // from offset 500 of block 2, then 300 from the start of block 3.
    const auto n = static_cast<int32_t>(
        std::min<int64_t>({BlockSize - offset, count - done, uncompressed_size_ - position_}));
    // Raises an error when the block has fewer bytes than its place in the chain calls for, before
    // memcpy would read past the vector.
    if (offset + n > static_cast<int64_t>(data.size())) {
      throw EABSException(kBadBlockCode, kInvalidBlockMessage,
                          {current_block_, BlockPosition(current_block_)});
    }
    std::memcpy(out + done, data.data() + offset, static_cast<size_t>(n));
    done += n;
    if (done < count) ++current_block_;
    position_ += n;
  }
  return done;
}

int32_t TABSCompressedBLOBStream::Write(const void* buffer, int32_t count) {
  if (!Compressed()) {
    base_.SetPosition(start_offset_ + position_);
    int32_t put = base_.Write(buffer, count);
    // The size is measured to the end of the base stream, so a raw BLOB that is written to has to
    // be the last thing in it.
    uncompressed_size_ = base_.Size() - start_offset_;
    position_ = base_.Position() - start_offset_;
    descriptor_.UncompressedSize = uncompressed_size_;
    return put;
  }
  int32_t done = 0;
  if (count >= 1 && position_ >= uncompressed_size_) {
    // Checks the final size before any gap is filled, so a refused write leaves the stream
    // unchanged.
    CheckNewSize(position_ + count);
    // A write past the end first fills the gap with an extension: size 100 and position 150 add 50
    // bytes. SetSize calls Write in turn, but from the exact end, so that inner call does not come
    // back here.
    if (position_ > uncompressed_size_) {
      const int64_t wanted = position_;
      SetSize(wanted);
      if (position_ != wanted) {
        throw EABSException(kExtendPositionCode, kPositionMessage, {wanted, position_, uncompressed_size_});
      }
      if (uncompressed_size_ != wanted) {
        throw EABSException(kExtendSizeCode, kInvalidSizeMessage, {uncompressed_size_, wanted});
      }
    }
    const auto* in = static_cast<const uint8_t*>(buffer);
    current_block_ = BlockCount() == 0 ? 0 : BlockCount() - 1;
    // The position now equals the size, so a nonzero offset means the last block is partial. At
    // size 2,500 with 1,000-byte blocks the offset is 500, and up to 500 new bytes go into block
    // 2.
    const int64_t offset = position_ % BlockSize;
    if (offset > 0) {
      // Top up the partial last block and store it again in its place. The
      // cache usually holds it already from the previous append, so only
      // the compression is repeated.
      ReadBlock(current_block_);
      auto n = static_cast<int32_t>(std::min<int64_t>(count, BlockSize - offset));
      // Only the index is cleared and the bytes stay usable. If WriteBlock throws, the altered
      // bytes are then not taken for the stored block.
      DropCache();
      cache_.resize(static_cast<size_t>(offset));
      cache_.insert(cache_.end(), in, in + n);
      WriteBlock(current_block_, cache_.data(), static_cast<int32_t>(offset + n));
      cached_block_ = current_block_;
      done = n;
      ++current_block_;
    }
    if (done < count) {
      if (offset > 0 && current_block_ > 0) --current_block_;
      int64_t next;
      if (BlockCount() > 0) {
        // Read from the last header after any top-up, because recompressing that block may have
        // changed its Step. A block at 400 with a Step of 320 puts the next one at 720.
        next = BlockPosition(BlockCount() - 1) + BlockHeader(BlockCount() - 1).Step;
        current_block_ = BlockCount();
      } else {
        next = start_offset_;
        current_block_ = 0;
      }
      MoveBase(base_, next, kAppendMoveCode);
      // Whole blocks compress straight from the caller's buffer; the last one
      // is kept in the cache for the next append or read.
      DropCache();
      // Marks where the final piece begins in the caller's buffer; that piece becomes the cached
      // block after the loop.
      int32_t last_start = done;
      while (done < count) {
        auto n = static_cast<int32_t>(std::min<int64_t>(count - done, BlockSize));
        last_start = done;
        // WriteBlock looks up its target position in this entry, so the entry is added first, at
        // the point where the previous block ended.
        blocks_.AddBlock({}, base_.Position());
        try {
          WriteBlock(current_block_, in + done, n);
        } catch (...) {
          blocks_.SetSize(current_block_);  // the block never reached the chain
          throw;
        }
        done += n;
        ++current_block_;
      }
      cache_.assign(in + last_start, in + count);
      cached_block_ = current_block_ - 1;
    }
    uncompressed_size_ += done;
    position_ += done;
    descriptor_.BlockCount = BlockCount();
  }
  descriptor_.UncompressedSize = uncompressed_size_;
  return done;
}

void TABSCompressedBLOBStream::SetSize(int64_t new_size) {
  if (new_size < 0) throw EABSException(kBadBlobSizeCode, kInvalidBlobSizeMessage, {new_size});
  DropCache();
  if (!Compressed()) {
    base_.SetSize(start_offset_ + new_size);
  } else if (new_size > uncompressed_size_) {
    CheckNewSize(new_size);
    // Write appends only from the end, so the position is moved there; growing therefore leaves it
    // at the new end.
    position_ = uncompressed_size_;
    const int64_t extension = new_size - uncompressed_size_;
    if (extension <= 0) {
      throw EABSException(kBadExtensionCode,
                          "Invalid extension size. NewSize = %d, UncompressedSize = %d, ExtensionSize = %d",
                          {new_size, uncompressed_size_, extension});
    }
    MemBlock zeros(static_cast<uint8_t*>(MemoryManager().AllocMem(BlockSize)));
    for (int64_t left = extension; left > 0;) {
      // Growing by 2,500 bytes with 1,000-byte blocks writes pieces of 1,000, 1,000 and 500.
      auto piece = static_cast<int32_t>(std::min<int64_t>(left, BlockSize));
      int64_t at = position_;
      int32_t put = Write(zeros.get(), piece);
      if (put < piece) throw EABSException(kExtensionWriteCode, kWriteMessage, {at, uncompressed_size_, piece, put});
      left -= piece;
    }
  } else if (new_size < uncompressed_size_) {
    // Cutting to 2,500 bytes with 1,000-byte blocks gives q = 2 full blocks, r = 500 bytes kept of
    // block 2, and a count of 3.
    const int64_t q = new_size / BlockSize;
    const auto r = static_cast<int32_t>(new_size % BlockSize);
    const int64_t count = q + (r > 0 ? 1 : 0);
    TABSCompressedBlockHeader header;
    std::vector<uint8_t> compressed;
    // The shortened block is read and compressed before anything is cut, since its bytes lie in
    // the part of the base stream removed below. A damaged block thus throws while the chain is
    // still whole. The cache holds the longer block and is dropped.
    if (r > 0) {
      const std::vector<uint8_t>& data = ReadBlock(q);
      compressed = CompressBlock(data.data(), r, header);
      DropCache();
    }
    blocks_.SetSize(count);
    descriptor_.BlockCount = count;
    if (r > 0) {
      // Entry q survived the resize because the count is q + 1 here, so its position is still
      // available as the cut point.
      const int64_t cut = BlockPosition(q);
      base_.SetSize(cut);
      int64_t base_size = base_.Size();
      if (base_size != cut) throw EABSException(kTruncateSizeCode, kInvalidSizeMessage, {base_size, cut});
      base_.SetPosition(base_size);
      if (base_.Position() != base_size) {
        throw EABSException(kTruncatePositionCode, kPositionMessage, {base_size, base_.Position(), base_size});
      }
      SetBlockHeader(q, header);
      blocks_.Position(q) = base_.Position();
      uint8_t raw[kHeaderSize];
      header.Store(raw);
      if (base_.Write(raw, kHeaderSize) < kHeaderSize) {
        throw EABSException(kTruncateHeaderWriteCode, kWriteErrorMessage);
      }
      if (base_.Write(compressed.data(), header.CompressedSize) < header.CompressedSize) {
        throw EABSException(kTruncateBlockWriteCode, kWriteErrorMessage);
      }
    }
  }
  uncompressed_size_ = new_size;
  descriptor_.UncompressedSize = new_size;
  // Without this a later Write would see a gap after the new end and fill it.
  if (position_ > new_size) position_ = new_size;
}

int64_t TABSCompressedBLOBStream::Seek(int64_t offset, SeekOrigin origin) {
  int64_t target = position_;
  switch (origin) {
    case SeekOrigin::Beginning: target = offset; break;
    case SeekOrigin::Current: target = position_ + offset; break;
    case SeekOrigin::End: target = uncompressed_size_ + offset; break;
  }
  if (Compressed()) {
    // Targets before the start become 0, while targets past the end are kept: Read returns 0
    // there, and Write extends the BLOB up to that point first.
    position_ = target <= 0 ? 0 : target;
  } else {
    base_.SetPosition(start_offset_ + target);
    // The raw form takes whatever position the base stream accepted.
    position_ = base_.Position() - start_offset_;
  }
  return position_;
}

}  // namespace roz
