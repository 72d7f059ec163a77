// TABSMemoryBlobRegistry: handles, blocks and their owners.
#include "engine/storage/memory/memory_blob_registry.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include "engine/core/errors/exception.h"
#include "engine/core/errors/nil_pointer.h"
#include "engine/core/values/little_endian.h"
#include "engine/core/streams/stream.h"

namespace roz {

namespace {

// Holds BLOB values in memory blocks reached through a handle map, and packs or checks the flat
// data record used to pass values around. Both ways of adding a value build the whole block first
// and register it through Insert last, so a failure on the way leaves the map unchanged. Handles
// come from a counter that freeing never rewinds. No lock is taken here, so callers sharing a
// registry must serialize their calls.
constexpr int32_t kShortStreamCode = 10117;
constexpr int32_t kInvalidBlobDataCode = 30520;

// Fills in only the 12 header bytes; the caller must copy the stored form behind them. A stored
// size of 100 allocates 112 bytes.
MemBlock NewBlock(uint32_t block_count, int64_t uncompressed_size, int64_t stored_size) {
  if (stored_size < 0) throw std::invalid_argument("negative BLOB size");
  MemBlock block = MakeMemBlock(TABSMemoryBlobBlock::kHeaderSize + stored_size);
  StoreLE<uint32_t>(block.get(), block_count);
  StoreLE<int64_t>(block.get() + 4, uncompressed_size);
  return block;
}

// Called while the base classes are being constructed, so a null stream is refused before the
// compressed stream is built on it.
TABSStream& NonNil(const std::unique_ptr<TABSStream>& stream) {
  if (stream == nullptr) throw std::invalid_argument("BLOB stream without base stream");
  return *stream;
}

}  // namespace

uint32_t TABSMemoryBlobBlock::BlockCount() const { return LoadLE<uint32_t>(Data.get()); }
int64_t TABSMemoryBlobBlock::UncompressedSize() const { return LoadLE<int64_t>(Data.get() + 4); }

TABSMemoryBlobRegistry::Handle TABSMemoryBlobRegistry::NextHandle() {
  // After 2^32 values the numbers come round again, skipping live ones.
  Handle handle = last_handle_;
  // After 0xFFFFFFFF the increment wraps to 0, which is skipped because it means no block, and the
  // search goes on from 1. The loop relies on at least one number being free.
  do {
    ++handle;
  } while (handle == kNoHandle || blocks_.count(handle) != 0);
  return handle;
}

TABSMemoryBlobRegistry::Handle TABSMemoryBlobRegistry::Insert(TABSMemoryBlobBlock block) {
  Handle handle = NextHandle();
  blocks_.emplace(handle, std::move(block));
  // The counter moves only once the block is in the map, so a failed insertion uses up no handle.
  last_handle_ = handle;
  return handle;
}

TABSMemoryBlobRegistry::Handle TABSMemoryBlobRegistry::AddFromStream(uint32_t block_count, int64_t uncompressed_size,
                                                                    TABSStream& stored, int64_t stored_size) {
  TABSMemoryBlobBlock block;
  block.Data = NewBlock(block_count, uncompressed_size, stored_size);
  block.Size = TABSMemoryBlobBlock::kHeaderSize + stored_size;
  uint8_t* target = block.Data.get() + TABSMemoryBlobBlock::kHeaderSize;
  int64_t done = 0;
  while (done < stored_size) {
    // The read length is a 32-bit count, so large values are read in pieces of at most 1 GiB; 2.5
    // GiB takes three reads. A piece that comes back short is an error and is not retried.
    auto chunk = static_cast<int32_t>(std::min<int64_t>(stored_size - done, 1 << 30));
    int32_t read = stored.Read(target + done, chunk);
    done += read;
    if (read < chunk) {
      // The block goes with `block`; nothing was registered.
      throw EABSException(kShortStreamCode,
                          "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d",
                          {int64_t{0}, stored_size, stored_size, done});
    }
  }
  return Insert(std::move(block));
}

TABSMemoryBlobRegistry::Handle TABSMemoryBlobRegistry::Add(uint32_t block_count, int64_t uncompressed_size,
                                                          const uint8_t* stored, int64_t stored_size) {
  TABSMemoryBlobBlock block;
  block.Data = NewBlock(block_count, uncompressed_size, stored_size);
  block.Size = TABSMemoryBlobBlock::kHeaderSize + stored_size;
  // An empty value may come with a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (stored_size > 0) {
    std::memcpy(block.Data.get() + TABSMemoryBlobBlock::kHeaderSize, stored, static_cast<size_t>(stored_size));
  }
  return Insert(std::move(block));
}

TABSMemoryBlobRegistry::Handle TABSMemoryBlobRegistry::Clone(Handle handle) {
  const TABSMemoryBlobBlock* block = Find(handle);
  if (block == nullptr) return kNoHandle;
  // Add finishes copying the bytes before it touches the map, so the source block stays valid
  // throughout. The copy starts with the default owner, not the source's.
  return Add(block->BlockCount(), block->UncompressedSize(), block->Stored(), block->StoredSize());
}

const TABSMemoryBlobBlock* TABSMemoryBlobRegistry::Find(Handle handle) const {
  auto found = blocks_.find(handle);
  // The pointer stays good while other blocks are added, since unordered_map does not move its
  // elements on a rehash; it dies when this handle is freed or the registry is cleared.
  return found == blocks_.end() ? nullptr : &found->second;
}

const TABSMemoryBlobBlock& TABSMemoryBlobRegistry::Get(Handle handle, int32_t nil_code) const {
  return NotNil(Find(handle), nil_code);
}

void TABSMemoryBlobRegistry::SetOwner(Handle handle, int64_t owner) {
  auto found = blocks_.find(handle);
  // An earlier owner is replaced without a check, so keeping a block to one record is up to the
  // caller.
  if (found != blocks_.end()) found->second.Owner = owner;
}

// The owner is not consulted: a record still naming this handle will find nothing afterwards.
void TABSMemoryBlobRegistry::Free(Handle handle) noexcept { blocks_.erase(handle); }

// last_handle_ is kept, so handles from before the clear do not match the blocks added next.
void TABSMemoryBlobRegistry::Clear() noexcept { blocks_.clear(); }

void TABSBlobInfo::Store(uint8_t* target) const {
  StoreLE<uint32_t>(target, BlockCount);
  StoreLE<int64_t>(target + 4, UncompressedSize);
  StoreLE<int64_t>(target + 12, StoredSize);
}

TABSBlobInfo TABSBlobInfo::Load(const uint8_t* source) {
  return {LoadLE<uint32_t>(source), LoadLE<int64_t>(source + 4), LoadLE<int64_t>(source + 12)};
}

std::vector<uint8_t> MakeBlobData(const TABSBlobInfo& info, const uint8_t* stored) {
  // A zero-length value still yields the 20-byte info, which keeps it distinct from the empty
  // vector of a null value.
  std::vector<uint8_t> data(static_cast<size_t>(TABSBlobInfo::kSize + info.StoredSize));
  info.Store(data.data());
  if (info.StoredSize > 0) std::memcpy(data.data() + TABSBlobInfo::kSize, stored, static_cast<size_t>(info.StoredSize));
  return data;
}

bool ParseBlobData(const std::vector<uint8_t>& data, TABSBlobInfo& info) {
  // A null value returns before `info` is written, so the caller's struct keeps its old contents.
  if (data.empty()) return false;
  if (data.size() < static_cast<size_t>(TABSBlobInfo::kSize)) {
    throw EABSException(kInvalidBlobDataCode, "Invalid BLOB data");
  }
  info = TABSBlobInfo::Load(data.data());
  // The subtraction cannot wrap, because the length was checked above. A 25-byte record must state
  // a stored size of 5; missing or surplus bytes are both refused.
  if (info.StoredSize < 0 || static_cast<uint64_t>(info.StoredSize) != data.size() - TABSBlobInfo::kSize) {
    throw EABSException(kInvalidBlobDataCode, "Invalid BLOB data");
  }
  return true;
}

uint32_t ReadBlobHandle(const uint8_t* buffer, int32_t offset) { return LoadLE<uint32_t>(buffer + offset); }

void WriteBlobHandle(uint8_t* buffer, int32_t offset, uint32_t handle) { StoreLE<uint32_t>(buffer + offset, handle); }

// The compressed stream is given OwnedBase and not `base`, which is already empty after the move.
TABSPrivateBLOBStream::TABSPrivateBLOBStream(std::unique_ptr<TABSStream> base, BlobOpen open,
                                             const TABSBLOBDescriptor& descriptor)
    : TABSBLOBBaseStreamHolder{std::move(base)},
      TABSCompressedBLOBStream(NonNil(OwnedBase), ChainTolerance::Strict, open, descriptor) {}

}  // namespace roz
