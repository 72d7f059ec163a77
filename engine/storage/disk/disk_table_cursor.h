// What the parts of the disk table data read of the cursor a table
// operation runs for.
#pragma once

#include <cstdint>

#include "engine/core/cursor/base_session.h"
#include "engine/core/cursor/cursor.h"
#include "engine/storage/table/table_data.h"

namespace roz::disk_table {

inline int32_t SessionOf(const TABSCursor& cursor) { return cursor.Session->SessionID; }

inline TInTransaction InTransactionOf(const TABSCursor& cursor) {
  return cursor.Session->InTransaction ? TInTransaction::Yes : TInTransaction::No;
}

// Why a failed lock release is passed over.
inline constexpr const char* kReleaseWhy = "a release never hides the outcome of the work it ends";

}  // namespace roz::disk_table
