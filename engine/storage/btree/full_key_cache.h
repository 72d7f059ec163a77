// TABSFullKeyCache: full keys of records that B-tree tie-breaks read, kept
// between searches.
//
// Keys that tie on their stored (truncated) prefix are told apart by full
// keys built from the records, and a descent meets the same records near
// the top of the tree on every search: reading such a record again costs
// more than the comparison it serves. The cache serves one session while
// the table's record manager vouches for what it read
// (TABSRecordChangeLog); it is bounded, and keeps what it has once full:
// the records met first on the way down are the ones every search meets
// again.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/values/record_address.h"
#include "engine/storage/btree/btree_key_ref.h"

namespace roz {

class TABSRecordChangeLog;

class TABSFullKeyCache {
 public:
  static constexpr size_t kMaxEntries = size_t{1} << 15;
  static constexpr size_t kMaxBytes = size_t{4} << 20;
  static constexpr size_t kChunkBytes = size_t{64} << 10;

  void Init(int32_t full_key_size);
  void Clear();
  // Brings the cache in line with the records as `session_id` reads them;
  // false when it may not be used now (nothing vouches for the records).
  bool Sync(IKeyRecordSource& source, int32_t session_id);

  // The full key of a record, or nil.
  const uint8_t* Find(RecordID record_id) const;
  // Keeps a full key when there is room.
  void Add(RecordID record_id, const uint8_t* full_key);
  void Forget(RecordID record_id);

 private:
  struct Slot {
    uint64_t Key = 0;  // the packed address + 1
    uint32_t Offset = 0;
    uint32_t Generation = 0;  // empty unless equal to the cache's
  };
  static constexpr uint32_t kForgotten = UINT32_MAX;

  static uint64_t Pack(RecordID record_id) {
    return ((static_cast<uint64_t>(record_id.PageNo) << 16) | record_id.RecordNo) + 1;
  }
  Slot* Probe(uint64_t key);
  const Slot* Probe(uint64_t key) const;
  void Grow();

  size_t full_key_size_ = 0;

  std::vector<Slot> slots_;  // open addressing, twice the entries at most
  uint32_t generation_ = 1;
  size_t entries_ = 0;
  // The full keys, in chunks that never move; an offset is the chunk's
  // index times kChunkBytes plus the place in it.
  std::vector<std::unique_ptr<char[]>> chunks_;
  size_t used_ = 0;  // bytes in the chunks, counting the ends left unused

  // What the kept keys were read under.
  bool synced_ = false;
  int32_t session_id_ = 0;
  uint64_t epoch_ = 0;
  uint64_t serial_ = 0;
  uint64_t pages_generation_ = 0;
};

}  // namespace roz
