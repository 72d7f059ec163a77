// TABSResultTablePool: the result tables of a query's last run, kept open
// and empty for its next run.
//
// A query run again with new parameter values builds the same operators,
// whose result tables have the same fields and indexes. Creating a table in
// TEMP, opening it and deleting it again costs about as much as the rest of
// a one-row lookup, so an operator whose run ends gives its table here
// emptied, and an operator of the next run that asks for the same layout
// takes it and fills it anew (an operator of a plan kept for the next run
// keeps its own table, parked the same way). The result stays a copy made
// by its own run: a kept table holds no rows while it waits, and it is
// parked, left out of TEMP's table list, so that a closed query shows no
// result tables there.
//
// A table is kept under a key of its layout (field names, types and sizes,
// index definitions without their generated names, session, temporary
// file setting) and goes only to an operator that asks for that key. The
// pool keeps at most kMaxKept tables, deleting the oldest to make room;
// tables left over are deleted with the pool or by Clear, and a kept table
// that something else closes (its session, say) is deleted by that close.
//
// The room a sorted fill kept its rows in (TABSSortedRows) is kept the same
// way, emptied, up to kMaxSortRoom bytes: the next run's fill writes into
// memory the process has touched already, where new pages cost more than
// the copy itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace roz {

class TABSTable;

class TABSResultTablePool {
 public:
  static constexpr size_t kMaxKept = 8;
  static constexpr size_t kMaxSortRoom = size_t{16} << 20;

  TABSResultTablePool();
  // Deletes the kept tables; never throws.
  ~TABSResultTablePool();
  TABSResultTablePool(const TABSResultTablePool&) = delete;
  TABSResultTablePool& operator=(const TABSResultTablePool&) = delete;

  // The key of the layout a result table is about to be created with (its
  // AdvFieldDefs, AdvIndexDefs, SessionName and temporary file setting).
  static std::string LayoutKey(const TABSTable& table);

  // An open, empty table kept under the key, and the name of the index it
  // was created ordered by (empty when none); nil when none is kept.
  std::unique_ptr<TABSTable> Take(const std::string& key, std::string& index_name);
  // Empties the open TEMP table and keeps it under the key; a table that
  // cannot be emptied in place is handed back.
  std::unique_ptr<TABSTable> Give(std::string key, std::unique_ptr<TABSTable> table, std::string index_name);
  // Deletes every kept table and the sort room; never throws.
  void Clear() noexcept;
  size_t KeptCount() const noexcept { return entries_.size(); }

  // The kept sort room, empty (none kept: an empty vector).
  std::vector<uint8_t> TakeSortRoom() noexcept;
  // Keeps the larger of the kept room and this one, emptied, when it is
  // no larger than kMaxSortRoom.
  void GiveSortRoom(std::vector<uint8_t> room) noexcept;

 private:
  struct Entry {
    std::string Key;
    std::string IndexName;
    std::unique_ptr<TABSTable> Table;
  };
  static void CloseParked(TABSTable& table) noexcept;

  std::vector<Entry> entries_;
  std::vector<uint8_t> sort_room_;
};

}  // namespace roz
