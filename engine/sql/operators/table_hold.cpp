#include "engine/sql/operators/table_hold.h"

#include <utility>

#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/table/table.h"

namespace roz {

void CloseOpenedByCursor(std::unique_ptr<TABSTable> table) noexcept {
  if (table != nullptr && table->Cursor() != nullptr) table->CloseCursorOnly();
}

std::unique_ptr<TABSTable> SecondTableOn(const TABSTable& source) {
  auto table = std::make_unique<TABSTable>();
  table->SetDatabaseName(source.DatabaseName());
  table->SetSessionName(source.SessionName());
  table->SetTableName(source.TableName());
  table->SetInMemory(source.InMemory());
  return table;
}

TABSTableHold::TABSTableHold(const TABSTable& source) {
  std::unique_ptr<TABSTable> table = SecondTableOn(source);
  table->OpenCursorOnly();
  try {
    std::lock_guard<std::mutex> guard(lock_);
    // Its session's commit changes no row it sees.
    WatchTableChanges(*table->Cursor(), *this, TOwnCommit::Passes);
    table_ = std::move(table);
  } catch (...) {
    StopWatchingTableChanges(*this);
    CloseOpenedByCursor(std::move(table));
    throw;
  }
}

TABSTableHold::~TABSTableHold() {
  StopWatchingTableChanges(*this);
  CloseOpenedByCursor(std::move(table_));
}

bool TABSTableHold::Holds(const TABSTable& table) {
  const TABSLocalCursor* cursor = table.Cursor();
  std::lock_guard<std::mutex> guard(lock_);
  return cursor != nullptr && table_ != nullptr && table_->Cursor() != nullptr &&
         table_->Cursor()->TableData() == cursor->TableData();
}

bool TABSTableHold::Open() {
  std::lock_guard<std::mutex> guard(lock_);
  // A database closed meanwhile took the cursor with it.
  return table_ != nullptr && table_->Cursor() != nullptr;
}

void TABSTableHold::BeforeTableChange() {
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
