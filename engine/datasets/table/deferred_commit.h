// DeferredCommit: a copy's destination takes its records under the cursor's
// deferred-commit mark and is committed once, when the copy is through; on
// any other way out the records are dropped. A copy then never syncs once
// per record, and a failed copy leaves nothing half-written behind.
#pragma once

#include "engine/datasets/local/local_cursor.h"

namespace roz {

class DeferredCommit {
 public:
  explicit DeferredCommit(TABSLocalCursor& cursor) : cursor_(cursor) { cursor_.MarkModified(); }
  ~DeferredCommit() {
    if (committed_) return;
    try {
      cursor_.RollbackChanges();
    } catch (...) {
      // The copy's own error is the one to report.
    }
  }
  DeferredCommit(const DeferredCommit&) = delete;
  DeferredCommit& operator=(const DeferredCommit&) = delete;
  void Commit() {
    cursor_.CommitChanges();
    committed_ = true;
  }

 private:
  TABSLocalCursor& cursor_;
  bool committed_ = false;
};

}  // namespace roz
