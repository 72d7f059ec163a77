// TABSRecordOperationGuard: savepoints and a snapshot around one record
// operation, put back when it fails.
#include "engine/storage/table/record_operation_guard.h"

#include <algorithm>

#include "engine/core/cursor/base_session.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/errors/best_effort.h"
#include "engine/core/memory/scope_guard.h"
#include "engine/storage/table/index_manager.h"
#include "engine/storage/pages/page_manager.h"
#include "engine/storage/table/table_data.h"

namespace roz {

TABSRecordOperationGuard::TABSRecordOperationGuard(TABSTableData& table_data, TABSCursor& cursor, TGuardedWork work)
    : table_data_(table_data), cursor_(cursor), session_id_(cursor.Session->SessionID),
      page_manager_(table_data.PageManager) {
  if (table_data_.guard_active_) return;
  auto& stamps = table_data_.index_stamps_;
  stamps.clear();
  // The temporary pages need a savepoint of their own only when the work
  // can reach them: most tables have no temporary index.
  bool temporary_reached = work == TGuardedWork::IndexBuild;
  if (table_data_.IndexManager != nullptr) {
    const TABSIndexDefs& defs = table_data_.IndexManager->IndexDefs;
    for (int32_t i = 0; i < defs.GetCount(); ++i) {
      const TABSIndexDef& def = defs.GetItem(i);
      stamps.push_back({def.ObjectID, def.ChangeStamp, def.RootPageNo});
      temporary_reached = temporary_reached || def.Temporary != 0;
    }
    if (temporary_reached && table_data_.IndexManager->TemporaryPageManager != page_manager_) {
      temporary_page_manager_ = table_data_.IndexManager->TemporaryPageManager;
    }
  }
  // A record operation that reaches no page is put back by the snapshot
  // below and the table's own undo (RestoreAfterFailedOperation) alone.
  if (table_data_.RecordsOutsidePages && work == TGuardedWork::RecordOperation && stamps.empty()) {
    page_manager_ = nullptr;
  }
  if (page_manager_ != nullptr) page_manager_->SetSavepoint(session_id_);
  ScopeGuard release_first([this] {
    if (page_manager_ != nullptr) page_manager_->ReleaseSavepoint(session_id_);
  });
  if (temporary_page_manager_ != nullptr) temporary_page_manager_->SetSavepoint(session_id_);
  record_count_ = table_data_.RecordCount();
  change_count_ = table_data_.ChangeCount();
  position_ = cursor.CurrentRecordID;
  bof_ = cursor.Bof;
  eof_ = cursor.Eof;
  release_first.Dismiss();
  table_data_.guard_active_ = true;
  active_ = true;
}

TABSRecordOperationGuard::~TABSRecordOperationGuard() {
  if (!active_) return;
  if (!released_) Undo();
  table_data_.guard_active_ = false;
}

void TABSRecordOperationGuard::Release() {
  if (!active_ || released_) return;
  released_ = true;
  if (page_manager_ != nullptr) page_manager_->ReleaseSavepoint(session_id_);
  if (temporary_page_manager_ != nullptr) temporary_page_manager_->ReleaseSavepoint(session_id_);
}

void TABSRecordOperationGuard::Undo() {
  // The failure itself goes on to the caller; nothing here may replace it.
  for (TABSPageManager* manager : {page_manager_, temporary_page_manager_}) {
    if (manager == nullptr) continue;
    try {
      manager->RollbackToSavepoint(session_id_);
    } catch (...) {
      // A page still pinned by a failed step: the savepoint cannot act, and
      // only the session's own rollback can drop its changes now.
      BestEffort("the operation's own failure goes on to the caller",
                 [&] { manager->ReleaseSavepoint(session_id_); });
    }
  }
  if (table_data_.RecordManager != nullptr) {
    table_data_.RecordManager->RecordCount = record_count_;
    table_data_.RecordManager->ChangeCount = change_count_;
  }
  if (TABSBaseIndexManager* indexes = table_data_.IndexManager.get()) {
    const auto& stamps = table_data_.index_stamps_;
    TABSIndexDefs& defs = indexes->IndexDefs;
    for (int32_t i = defs.GetCount() - 1; i >= 0; --i) {
      TABSIndexDef& def = defs.GetItem(i);
      auto found = std::find_if(stamps.begin(), stamps.end(),
                                [&def](const auto& stamp) { return stamp.ObjectID == def.ObjectID; });
      if (found == stamps.end()) {
        defs.Delete(i);  // added by the failed step; its pages are gone
        continue;
      }
      def.ChangeStamp = found->ChangeStamp;
      def.RootPageNo = found->RootPageNo;
    }
    indexes->UnloadIndexes();
  }
  cursor_.CurrentRecordID = position_;
  cursor_.Bof = bof_;
  cursor_.Eof = eof_;
  cursor_.ResetRecordBitmap();
  BestEffort("the operation's own failure goes on to the caller",
             [&] { table_data_.RestoreAfterFailedOperation(cursor_); });
}

}  // namespace roz
