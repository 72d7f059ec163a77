// Table change watch: a result that reads a table in place, instead of a
// copy taken when it opened, must hear of every change of that table
// before it is made, so that it can take its copy then.
//
// Every record write of this process goes through a local cursor's post or
// delete, every structure change through its definitions, and a
// transaction ends through its session: each tells the watch first. A
// change made by another process is never heard of, so a result reads in
// place only where ChangesSeenHere holds.
#pragma once

#include <cstdint>

namespace roz {

class TABSDatabaseData;
class TABSLocalCursor;
class TABSTableData;

class ITableChangeWatcher {
 public:
  // Runs once, before the change: the watcher is off the watch by then. An
  // error raised here refuses the change.
  virtual void BeforeTableChange() = 0;

 protected:
  ~ITableChangeWatcher() = default;
};

// Whether every change of the cursor's table passes through this
// process's cursors: a table in memory or in "TEMP", or of a disk file
// this process alone writes.
bool ChangesSeenHere(TABSLocalCursor& cursor);

// Whether a watcher is told of a commit of the cursor's own session.
// Its rows stay as that session saw them (others' changes are told as they
// are made, their commits as they come), so what was built over them for
// that session alone may stay.
enum class TOwnCommit : uint8_t { Tells, Passes };

// Puts the watcher on the watch of the cursor's table until it is told of
// a change or taken off.
void WatchTableChanges(TABSLocalCursor& cursor, ITableChangeWatcher& watcher,
                       TOwnCommit own_commit = TOwnCommit::Tells);
void StopWatchingTableChanges(ITableChangeWatcher& watcher) noexcept;

// A record of the table is about to be written or deleted.
void BeforeRecordChange(const TABSTableData* table);
// A table of the database is about to change its structure, or a
// transaction of the database ends (either may change any of its tables).
void BeforeDatabaseChange(const TABSDatabaseData* database);
// A transaction of the session ends in a commit: as BeforeDatabaseChange,
// but for the watchers of that session that let its commit pass.
void BeforeCommit(const TABSDatabaseData* database, int32_t session_id);

// Tables watched now (tests).
int32_t WatchedTableCount() noexcept;
// Whether the watch's count per slot of table addresses, which lets a write
// to an unwatched table pass, agrees with the watches (tests).
bool WatchSlotsAgree() noexcept;

}  // namespace roz
