/*
 * Holds one open table between runs of a write statement and hands it back when the next run asks.
 * Keep stores the table with the session state of that moment and starts the watch; Take ends the
 * watch and compares that state. The watch can empty the slot from another thread, so the pointer
 * moves only under lock_, and the table is closed after the lock is let go.
 */
#include "engine/sql/statements/dml/kept_target.h"

#include <atomic>
#include <utility>

#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/operators/table_hold.h"
#include "engine/sql/statements/dml/statement_locks.h"

namespace roz {

namespace {

std::atomic<int64_t> g_target_opens{0};

}  // namespace

TABSKeptTarget::TABSKeptTarget() = default;

TABSKeptTarget::~TABSKeptTarget() { Drop(); }

int64_t TABSKeptTarget::OpenCount() noexcept { return g_target_opens.load(); }

void TABSKeptTarget::NoteOpen() noexcept { g_target_opens.fetch_add(1); }

std::unique_ptr<TABSTable> TABSKeptTarget::Take(const TABSDataSet& dataset) {
  // Off the watch first, then the lock: a change heard just before may already have emptied
  // table_, which ends in the null return below.
  StopWatchingTableChanges(*this);
  std::unique_ptr<TABSTable> table;
  bool in_transaction = false;
  bool in_memory = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    table = std::move(table_);
    in_transaction = in_transaction_;
    in_memory = dataset_in_memory_;
  }
  if (table == nullptr) return nullptr;
  TABSLocalCursor* cursor = table->Cursor();
  // A table kept outside a transaction has false recorded; if its session has begun one since,
  // true meets false and the table is closed.
  const bool serves = cursor != nullptr && CursorInTransaction(*cursor) == in_transaction &&
                      dataset.InMemory() == in_memory && table->SessionName() == dataset.SessionName() &&
                      table->DatabaseName() == dataset.DatabaseName();
  if (serves) return table;
  CloseOpenedByCursor(std::move(table));
  return nullptr;
}

void TABSKeptTarget::Keep(std::unique_ptr<TABSTable> table, const TABSDataSet& dataset) noexcept {
  Drop();
  TABSLocalCursor* cursor = table != nullptr ? table->Cursor() : nullptr;
  // A table another process may change or drop is never held open.
  if (!keeping_ || cursor == nullptr || !ChangesSeenHere(*cursor)) {
    CloseOpenedByCursor(std::move(table));
    return;
  }
  // The move into table_ comes last, so whatever raises before it leaves the table owned by this
  // call, and the handler can still close it.
  try {
    std::lock_guard<std::mutex> guard(lock_);
    in_transaction_ = CursorInTransaction(*cursor);
    dataset_in_memory_ = dataset.InMemory();
    WatchTableChanges(*cursor, *this);
    table_ = std::move(table);
  } catch (...) {
    // Without a watch the table is not kept.
    StopWatchingTableChanges(*this);
    CloseOpenedByCursor(std::move(table));
  }
}

void TABSKeptTarget::Drop() noexcept {
  StopWatchingTableChanges(*this);
  std::unique_ptr<TABSTable> dropped;
  {
    std::lock_guard<std::mutex> guard(lock_);
    dropped = std::move(table_);
  }
  CloseOpenedByCursor(std::move(dropped));
}

void TABSKeptTarget::BeforeTableChange() {
  std::unique_ptr<TABSTable> dropped;
  {
    std::lock_guard<std::mutex> guard(lock_);
    dropped = std::move(table_);
  }
  // Closed now, before the change: an open table would stop a DROP or an
  // ALTER, or an exclusive open.
  CloseOpenedByCursor(std::move(dropped));
}

}  // namespace roz
