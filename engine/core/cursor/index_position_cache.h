// TABSIndexPositionCache: the last position a cursor reached in an index.
//
// Index navigation starts again from the cached key path instead of
// searching the tree for the current record, as long as the index, the
// record and the record manager's change count are still those of the
// cache. A new cache never matches: its index id and change stamp are -1,
// and the stamp is wider than the 32-bit change count so that no count can
// ever equal it.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/cursor/key_path_base.h"
#include "engine/core/values/record_address.h"

namespace roz {

class TABSIndexPositionCache {
 public:
  static constexpr int32_t kNoIndex = -1;
  static constexpr int64_t kNoChangeStamp = -1;

  TABSIndexPositionCache() = default;
  TABSIndexPositionCache(const TABSIndexPositionCache&) = delete;
  TABSIndexPositionCache& operator=(const TABSIndexPositionCache&) = delete;

  // Whether the cached path may be reused for this record of this index at
  // this change count.
  bool Matches(int32_t index_id, RecordID position, uint32_t change_count) const {
    return KeyPath != nullptr && IndexID != kNoIndex && IndexID == index_id && PositionRecordID == position &&
           ChangeStamp == static_cast<int64_t>(change_count);
  }
  // Takes a navigation's outcome; the cache owns the path from now on.
  void Store(int32_t index_id, RecordID position, uint32_t change_count, std::unique_ptr<TABSKeyPathBase> path) {
    KeyPath = std::move(path);
    IndexID = index_id;
    PositionRecordID = position;
    ChangeStamp = change_count;
  }
  // Forgets the position and frees the path.
  void Invalidate() noexcept {
    KeyPath.reset();
    IndexID = kNoIndex;
    PositionRecordID = {};
    ChangeStamp = kNoChangeStamp;
  }

  std::unique_ptr<TABSKeyPathBase> KeyPath;  // nil until the first navigation
  int32_t IndexID = kNoIndex;                // object id of the index the path lies in
  RecordID PositionRecordID;                 // the record reached
  int64_t ChangeStamp = kNoChangeStamp;      // the record manager's change count then
};

}  // namespace roz
