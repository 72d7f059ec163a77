// TABSMemoryBlobRegistry: the BLOB blocks of one in-memory table, reached
// by handle.
//
// A record buffer never holds a machine pointer: the first 4 bytes of a
// memory table's BLOB slot hold a 32-bit handle (little-endian), 0 meaning
// no block. A handle is never handed out twice while the registry lives
// (until 2^32 values were written), so a stale handle finds nothing
// instead of freed memory or another record's value.
//
// BLOB block (a memory-manager block of 12 + n bytes, little-endian):
//   0   u32    block count of the compressed BLOB
//   4   Int64  uncompressed size
//   12  n      the stored form, as the compressed BLOB stream wrote it
//
// A block belongs to at most one stored record (its owner slot); a block
// just written belongs to none until a record naming it is stored.
//
// Also here, shared by the in-memory and temporary tables: the BLOB data
// record that GetBlobData hands out and SetBlobData takes, and the
// compressed BLOB stream over a private base stream that they hand out to
// cursors.
//
// BLOB data record (little-endian; empty for a null value):
//   0   u32    block count
//   4   Int64  uncompressed size
//   12  Int64  stored size n
//   20  n      the stored form
// The temporary engine keeps the same 20-byte info before every value in
// its BLOB store.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/core/compression/compressed_blob_stream.h"
#include "engine/core/memory/memory_manager.h"

namespace roz {

class TABSStream;

struct TABSMemoryBlobBlock {
  static constexpr int32_t kHeaderSize = 12;

  uint32_t BlockCount() const;
  int64_t UncompressedSize() const;
  const uint8_t* Stored() const { return Data.get() + kHeaderSize; }
  int64_t StoredSize() const { return Size - kHeaderSize; }

  MemBlock Data;
  int64_t Size = 0;    // 12 + n
  int64_t Owner = -1;  // the slot of the stored record that names it; -1 none
};

class TABSMemoryBlobRegistry {
 public:
  using Handle = uint32_t;
  static constexpr Handle kNoHandle = 0;
  static constexpr int64_t kNoOwner = -1;

  TABSMemoryBlobRegistry() = default;
  TABSMemoryBlobRegistry(const TABSMemoryBlobRegistry&) = delete;
  TABSMemoryBlobRegistry& operator=(const TABSMemoryBlobRegistry&) = delete;

  // A new block without owner holding the header and `stored_size` bytes
  // read from the stream's position; a short read raises 10117 and keeps
  // nothing.
  Handle AddFromStream(uint32_t block_count, int64_t uncompressed_size, TABSStream& stored, int64_t stored_size);
  // A new block without owner holding a copy of the bytes.
  Handle Add(uint32_t block_count, int64_t uncompressed_size, const uint8_t* stored, int64_t stored_size);
  // A copy of a live block, without owner.
  Handle Clone(Handle handle);

  // The block of a handle, or nil when there is none.
  const TABSMemoryBlobBlock* Find(Handle handle) const;
  // The block, or the "Nil pointer occured" error with the caller's code.
  const TABSMemoryBlobBlock& Get(Handle handle, int32_t nil_code) const;
  void SetOwner(Handle handle, int64_t owner);
  // Frees the block; a handle without block is passed over.
  void Free(Handle handle) noexcept;
  // Frees every block.
  void Clear() noexcept;

  int64_t Count() const { return static_cast<int64_t>(blocks_.size()); }

 private:
  Handle NextHandle();
  Handle Insert(TABSMemoryBlobBlock block);

  std::unordered_map<Handle, TABSMemoryBlobBlock> blocks_;
  Handle last_handle_ = kNoHandle;
};

struct TABSBlobInfo {
  static constexpr int32_t kSize = 20;

  uint32_t BlockCount = 0;
  int64_t UncompressedSize = 0;
  int64_t StoredSize = 0;

  void Store(uint8_t* target) const;
  static TABSBlobInfo Load(const uint8_t* source);
};

// The data record of a value; `stored` holds info.StoredSize bytes.
std::vector<uint8_t> MakeBlobData(const TABSBlobInfo& info, const uint8_t* stored);
// The info of a data record, false for an empty one; a record whose sizes
// do not add up raises 30520 "Invalid BLOB data".
bool ParseBlobData(const std::vector<uint8_t>& data, TABSBlobInfo& info);

// The BLOB handle of a record buffer's BLOB slot at `offset`.
uint32_t ReadBlobHandle(const uint8_t* buffer, int32_t offset);
void WriteBlobHandle(uint8_t* buffer, int32_t offset, uint32_t handle);

// A compressed BLOB stream that owns its base stream: what a table hands
// out when the stored value is copied into a work stream of its own.
// The base stream is a base class of its own, so that it is made before
// the compressed stream reads it and freed after it.
struct TABSBLOBBaseStreamHolder {
  std::unique_ptr<TABSStream> OwnedBase;
};

class TABSPrivateBLOBStream : private TABSBLOBBaseStreamHolder, public TABSCompressedBLOBStream {
 public:
  TABSPrivateBLOBStream(std::unique_ptr<TABSStream> base, BlobOpen open, const TABSBLOBDescriptor& descriptor);
  ~TABSPrivateBLOBStream() override = default;

  TABSStream& BaseStream() const { return *OwnedBase; }
};

}  // namespace roz
