// TABSFullKeyCache: full keys of records that B-tree tie-breaks read, kept
// prepared for comparing between searches.
//
// Keys that tie on their stored (truncated) prefix are told apart by full
// keys built from the records, and a descent meets the same records near
// the top of the tree on every search. A prepared key holds the full key's
// bytes and, for each 8-bit text part, its collation sort key, so that a
// comparison is a byte comparison (platform::AppendTextSortKey orders as
// the collation does). The cache serves one session while the table's
// record manager vouches for what it read (TABSRecordChangeLog); it is
// bounded, and keeps what it has once full: the records met first on the
// way down are the ones every search meets again. A key is kept plain
// (bytes only) when first read, and gets its sort keys when met again: a
// sort key costs more than one collation.
//
// A prepared key, laid out in one byte string:
//   u32                  its whole length; the top bit set with sort keys
//   FullKeySize bytes    the full key
//   per column: u32 offset, u32 length of the part's sort key (offset 0:
//                        none; the part compares by its bytes)
//   the sort keys
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/values/record_address.h"
#include "engine/storage/btree/btree_key_ref.h"
#include "platform/text/code_page.h"

namespace roz {

class TABSRecordChangeLog;

class TABSFullKeyCache {
 public:
  static constexpr size_t kMaxEntries = size_t{1} << 15;
  static constexpr size_t kMaxBytes = size_t{4} << 20;
  static constexpr size_t kChunkBytes = size_t{64} << 10;

  void Init(const std::vector<TABSKeyColumn>& columns, int32_t full_key_size);
  void Clear();
  // Brings the cache in line with the records as `session_id` reads them;
  // false when it may not be used now (nothing vouches for the records).
  bool Sync(IKeyRecordSource& source, int32_t session_id);

  // The prepared key of a record, or nil.
  const uint8_t* Find(RecordID record_id) const;
  // Keeps a prepared key (made by Prepare) when there is room.
  void Add(RecordID record_id, const std::string& prepared);
  // Whether adding may fail for want of room.
  bool Full() const;
  void Forget(RecordID record_id);

  // A prepared key of a full key, with or without sort keys, replacing `out`.
  void Prepare(const uint8_t* full_key, bool sort_keys, std::string& out) const;
  static uint32_t LengthOf(const uint8_t* prepared);
  static bool HasSortKeys(const uint8_t* prepared);
  // The full key inside a prepared key.
  static const uint8_t* FullKeyOf(const uint8_t* prepared) { return prepared + 4; }
  // The sort key of column i, false when the part has none.
  bool SortKeyOf(const uint8_t* prepared, size_t column, const uint8_t*& key, uint32_t& length) const;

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

  std::vector<TABSKeyColumn> columns_;
  std::vector<bool> sort_keyed_;
  int32_t full_key_size_ = 0;

  std::vector<Slot> slots_;  // open addressing, twice the entries at most
  uint32_t generation_ = 1;
  size_t entries_ = 0;
  // The prepared keys, in chunks that never move; an offset is the chunk's
  // index times kChunkBytes plus the place in it.
  std::vector<std::unique_ptr<char[]>> chunks_;
  size_t used_ = 0;  // bytes in the chunks, counting the ends left unused

  // What the kept keys were read under.
  bool synced_ = false;
  int32_t session_id_ = 0;
  uint64_t epoch_ = 0;
  uint64_t serial_ = 0;
  uint64_t pages_generation_ = 0;
  platform::CodePage code_page_ = platform::CodePage::Gbk;
};

}  // namespace roz
