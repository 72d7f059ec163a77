// The target table of a kept INSERT, UPDATE or DELETE, left open by its
// cursor alone (field definitions loaded) between two runs, so a rerun
// opens nothing. No lock is held between runs: each run takes and lets go
// of its own. The table is closed before any change the watch hears of
// (table_change_watch.h): another statement's write, a structure change,
// an exclusive open, a commit or a rollback of its database. The
// statement's own writes are not heard, as the table is off the watch
// while a run holds it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/datasets/local/table_change_watch.h"

namespace roz {

class TABSDataSet;
class TABSTable;

class TABSKeptTarget final : public ITableChangeWatcher {
 public:
  TABSKeptTarget();
  ~TABSKeptTarget();
  TABSKeptTarget(const TABSKeptTarget&) = delete;
  TABSKeptTarget& operator=(const TABSKeptTarget&) = delete;

  // Whether the statement is kept between runs; a statement that is not
  // closes its table after each run.
  void SetKeeping(bool keeping) noexcept { keeping_ = keeping; }

  // The table kept from the last run, off the watch, where it serves a run
  // for dataset (the same session, database, memory flag and transaction
  // state as when it was kept); else null, with whatever was kept closed.
  std::unique_ptr<TABSTable> Take(const TABSDataSet& dataset);
  // Keeps the table a run for dataset opened by its cursor alone, for the
  // next run, where the statement is kept and every change of the table is
  // heard in this process; else closes it. Called after the run's locks
  // are let go.
  void Keep(std::unique_ptr<TABSTable> table, const TABSDataSet& dataset) noexcept;
  // Closes whatever is kept.
  void Drop() noexcept;

  void BeforeTableChange() override;

  // Target tables the write statements have opened (tests).
  static int64_t OpenCount() noexcept;
  static void NoteOpen() noexcept;

 private:
  bool keeping_ = false;
  // Guards table_ against the watch, which may be told of a change on
  // another session's thread.
  std::mutex lock_;
  std::unique_ptr<TABSTable> table_;
  bool in_transaction_ = false;
  bool dataset_in_memory_ = false;
};

}  // namespace roz
