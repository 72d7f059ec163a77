#include "engine/sql/operators/result_table_pool.h"

#include <cstdint>
#include <utility>

#include "engine/datasets/definitions/adv_field_defs.h"
#include "engine/datasets/definitions/adv_index_defs.h"
#include "engine/datasets/table/table.h"

namespace roz {

namespace {

// Texts are closed by a byte no name holds, so that no two layouts share
// a key.
void AppendText(std::string& key, const std::string& text) {
  key += text;
  key += '\x01';
}

// Numbers go in as their bytes: the key is compared, never read.
void AppendNumber(std::string& key, int64_t number) {
  key.append(reinterpret_cast<const char*>(&number), sizeof(number));
}

}  // namespace

TABSResultTablePool::TABSResultTablePool() = default;

TABSResultTablePool::~TABSResultTablePool() { Clear(); }

std::string TABSResultTablePool::LayoutKey(const TABSTable& table) {
  std::string key;
  key.reserve(256);
  AppendText(key, table.SessionName());
  AppendNumber(key, table.DisableTempFiles() ? 1 : 0);
  AppendNumber(key, table.AdvFieldDefs.Count());
  AppendNumber(key, table.AdvIndexDefs.Count());
  for (int32_t i = 0; i < table.AdvFieldDefs.Count(); ++i) {
    const TABSAdvFieldDef& field = table.AdvFieldDefs.Items(i);
    AppendText(key, field.Name);
    AppendNumber(key, static_cast<int64_t>(field.DataType));
    AppendNumber(key, field.Size);
    AppendNumber(key, field.BlobCompressionAlgorithm);
    AppendNumber(key, field.BlobCompressionMode);
    AppendNumber(key, field.BlobBlockSize);
  }
  for (int32_t i = 0; i < table.AdvIndexDefs.Count(); ++i) {
    const TABSAdvIndexDef& index = table.AdvIndexDefs.Items(i);
    AppendText(key, index.Fields);
    AppendText(key, index.DescFields);
    AppendText(key, index.CaseInsFields);
    AppendNumber(key, static_cast<int64_t>(index.Options));
    AppendText(key, index.KeyLengthLimits);
  }
  return key;
}

std::unique_ptr<TABSTable> TABSResultTablePool::Take(const std::string& key, std::string& index_name) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->Key != key) continue;
    Entry entry = std::move(*it);
    entries_.erase(it);
    // A session or database closed in between closed the table, and the
    // close deleted it.
    if (!entry.Table->Active()) return nullptr;
    entry.Table->UnparkTemporary();
    index_name = std::move(entry.IndexName);
    return std::move(entry.Table);
  }
  return nullptr;
}

std::unique_ptr<TABSTable> TABSResultTablePool::Give(std::string key, std::unique_ptr<TABSTable> table,
                                                     std::string index_name) {
  if (table == nullptr) return table;
  try {
    // The oldest layout makes room: a query whose tables changed shape
    // does not keep the old ones for good.
    if (entries_.size() >= kMaxKept) {
      Entry oldest = std::move(entries_.front());
      entries_.erase(entries_.begin());
      CloseParked(*oldest.Table);
    }
    // Room first, so that a table once emptied is surely kept.
    entries_.reserve(kMaxKept);
    if (!table->ParkEmptyTemporary()) return table;
  } catch (...) {
    return table;
  }
  entries_.push_back({std::move(key), std::move(index_name), std::move(table)});
  return nullptr;
}

void TABSResultTablePool::Clear() noexcept {
  std::vector<Entry> entries = std::move(entries_);
  entries_.clear();
  for (Entry& entry : entries) CloseParked(*entry.Table);
  std::vector<uint8_t>().swap(sort_room_);
}

std::vector<uint8_t> TABSResultTablePool::TakeSortRoom() noexcept { return std::exchange(sort_room_, {}); }

void TABSResultTablePool::GiveSortRoom(std::vector<uint8_t> room) noexcept {
  if (room.capacity() <= sort_room_.capacity() || room.capacity() > kMaxSortRoom) return;
  room.clear();
  sort_room_ = std::move(room);
}

void TABSResultTablePool::CloseParked(TABSTable& table) noexcept {
  try {
    // The close of a parked table deletes it.
    table.Close();
  } catch (...) {  // NOLINT(bugprone-empty-catch): never throws; the table goes with TEMP at the latest
  }
}

}  // namespace roz
