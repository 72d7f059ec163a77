// TABSTableHold: a second open of a table a plan read, by its cursor alone,
// kept after the plan goes. What the table's data holds for the session
// while any cursor has it open (a temporary index made for a correlated
// subquery's seeks) then stays for the next run of the statement instead
// of being made again. The table change watch closes it before any change
// of the table, of its structure, an exclusive open, another session's
// commit or a rollback: what it kept goes with the table's data, unless
// another cursor has the table open, which keeps such an index up to date.
// Its own session's commit leaves the rows as that session saw them: the
// hold stays, also from inside a transaction to the next.
#pragma once

#include <memory>
#include <mutex>

#include "engine/datasets/local/table_change_watch.h"

namespace roz {

class TABSTable;

class TABSTableHold final : public ITableChangeWatcher {
 public:
  // Opens `source`'s table (open itself) and watches it. Raises what the
  // open raises. Only for a table whose every change is heard here.
  explicit TABSTableHold(const TABSTable& source);
  ~TABSTableHold();
  TABSTableHold(const TABSTableHold&) = delete;
  TABSTableHold& operator=(const TABSTableHold&) = delete;

  // Whether the hold is still open on the table `table` has open: nothing
  // changed that table since the hold began.
  bool Holds(const TABSTable& table);
  // Whether the hold is still open: nothing changed its table since.
  bool Open();

  void BeforeTableChange() override;

 private:
  // Guards table_ against the watch, which may be told of a change on
  // another session's thread.
  std::mutex lock_;
  std::unique_ptr<TABSTable> table_;
};

// A second table component on the same table as `source`, not opened: a
// statement writes through its cursor (the internal SELECT's result, the
// base table itself), a hold keeps the table open by it.
std::unique_ptr<TABSTable> SecondTableOn(const TABSTable& source);
// Lets go of a table opened by its cursor alone (a hold's, a kept target's).
void CloseOpenedByCursor(std::unique_ptr<TABSTable> table) noexcept;

}  // namespace roz
