// TABSRecordOperationGuard: makes a record operation (or an index build)
// all or nothing. It sets savepoints on the table's page managers (none
// where the table's record operations reach no page) and takes a snapshot
// of the counters, the index stamps and the cursor's position; unless
// released, it brings all of them back when it goes out of scope.
// Its cost follows the pages the operation touches, and it allocates
// nothing once the table has run one operation.
#pragma once

#include <cstdint>

#include "engine/core/values/record_address.h"

namespace roz {

class TABSCursor;
class TABSPageManager;
class TABSTableData;

// What the guard covers: a record operation only changes the indexes the
// table has, an index build may add a temporary one.
enum class TGuardedWork : uint8_t { RecordOperation, IndexBuild };

class TABSRecordOperationGuard {
 public:
  TABSRecordOperationGuard(TABSTableData& table_data, TABSCursor& cursor, TGuardedWork work);
  // Rolls back unless released; never throws.
  ~TABSRecordOperationGuard();
  TABSRecordOperationGuard(const TABSRecordOperationGuard&) = delete;
  TABSRecordOperationGuard& operator=(const TABSRecordOperationGuard&) = delete;

  // The operation succeeded: its changes stay.
  void Release();

 private:
  void Undo();

  TABSTableData& table_data_;
  TABSCursor& cursor_;
  int32_t session_id_;
  TABSPageManager* page_manager_;
  TABSPageManager* temporary_page_manager_ = nullptr;
  bool released_ = false;
  bool active_ = false;  // false inside an outer guard, which does the work
  int64_t record_count_ = 0;
  uint32_t change_count_ = 0;
  RecordID position_;
  bool bof_ = false;
  bool eof_ = false;
};

}  // namespace roz
