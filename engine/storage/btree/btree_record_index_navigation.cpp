// The B-tree record index's navigation: a cursor's moves along the index,
// keys read without the record, and the positions kept between moves.
#include "engine/storage/btree/btree_record_index.h"

#include <algorithm>
#include <cstring>

#include "engine/core/containers/bit_array.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/cursor/index_position_cache.h"
#include "engine/core/errors/exception.h"
#include "engine/core/errors/nil_pointer.h"
#include "engine/core/schema/field_def.h"
#include "engine/core/memory/scope_guard.h"
#include "engine/storage/btree/btree_page.h"
#include "engine/storage/btree/btree_walk.h"
#include "engine/storage/table/field_manager.h"
#include "engine/storage/btree/btree_codes.h"
#include "engine/storage/btree/btree_record_index_codes.h"

namespace roz {

using namespace btree_codes;
using namespace btree_record_index_codes;

// Every move ends here: the outcome of a search or step becomes the fields the cursor reads from
// info. A found entry is answered from its key when that is enough and from the record otherwise.
// The position cache is updated only when an entry was found and its data was read.
void TABSBTreeRecordIndex::Finish(int32_t session_id, TABSNavigationInfo& info, bool found, const TABSKeyPath& path,
                                  uint32_t stamp, TABSIndexPositionCache* position_cache) {
  // A move that ran out flags the end it was heading for: grmNext gives grEOF with Eof set and Bof
  // cleared, any other mode gives grBOF and the reverse. Position and the kept path stay as they
  // were.
  if (!found) {
    const bool next = info.Mode == grmNext;
    info.Result = next ? grEOF : grBOF;
    info.Bof = !next;
    info.Eof = next;
    return;
  }
  info.Bof = false;
  info.Eof = false;
  // ReadFromKey may set Position and still return false, having left the buffer alone. The record
  // read below then sets Position again.
  if (info.KeyOnlyFields != nullptr && info.Buffer != nullptr && ReadFromKey(session_id, path, info)) {
    if (position_cache != nullptr) KeepPosition(*position_cache, info.Position, stamp, path);
    return;
  }
  info.Position = ReadRecordID(session_id, path);
  const TABSGetRecordMode mode = info.Mode;
  // The tree has already made the move, so the record manager is asked for the record at Position
  // itself. The guard gives the caller its own mode back, also when the read throws.
  info.Mode = grmCurrent;
  ScopeGuard restore([&] { info.Mode = mode; });
  NotNil(IndexManager.TableData.RecordManager.get(), kNoRecordManagerCode).GetRecordByMode(session_id, info);
  // The entry was just read from the tree: a record that is not there is damage.
  if (info.Result != grOK) {
    RaiseIndexEntryWithoutRecord(IndexManager.TableData.TableName, IndexDef()->Name().str(), info.Position);
  }
  // Reached only after the record was read, so an entry that raised above is never kept as a
  // position.
  if (position_cache != nullptr) KeepPosition(*position_cache, info.Position, stamp, path);
}

// Keeps the path together with the index, record and stamp it belongs to. A later move compares
// these three before it trusts the path, so both branches must set all of them.
void TABSBTreeRecordIndex::KeepPosition(TABSIndexPositionCache& cache, RecordID position, uint32_t stamp,
                                        const TABSKeyPath& path) {
  // A scan stores a position at every step: the path kept is overwritten
  // in place rather than made anew.
  if (auto* kept = dynamic_cast<TABSKeyPath*>(cache.KeyPath.get()); kept != nullptr) {
    *kept = path;
    cache.IndexID = IndexDef()->ObjectID;
    cache.PositionRecordID = position;
    cache.ChangeStamp = stamp;
    return;
  }
  // Nothing is kept yet, or the path is of another type: a new one is made and handed over to the
  // cache.
  cache.Store(IndexDef()->ObjectID, position, stamp, std::make_unique<TABSKeyPath>(path));
}

// Serves entries from a copy of the whole leaf, so that steps within one leaf do not each read the
// page. The pointer returned leads into leaf_copy_ and is good only until a call that refills it,
// which a path to another leaf causes.
const uint8_t* TABSBTreeRecordIndex::CopiedLeafEntry(int32_t session_id, const TABSKeyPath& path) {
  const TABSKeyPathLevel& leaf = path.Leaf();
  const int32_t root_no = RootPageNo();
  // The copy serves only the same page, an index inside it, and a stamp that still holds. Without
  // the stamp check a changed tree would be answered with old entries.
  if (!leaf_copy_.Valid || leaf_copy_.PageNo != leaf.PageNo || leaf.EntryIndex < 0 ||
      leaf.EntryIndex >= leaf_copy_.EntryCount || !leaf_copy_.Stamp.Holds(Pages(), session_id, root_no, tree_changes_)) {
    // Cleared before the read and set last: if the read raises, a half-filled copy is not taken
    // for a good one.
    leaf_copy_.Valid = false;
    TABSBTreePage page(Pages(), *key_ref_);
    TABSBTreeWalk(Pages(), *key_ref_, session_id).ReadLeaf(path, page, kReadRecordIDCode);
    // Callers find the record ID right behind the key by these sizes, so a page with other sizes
    // must not be copied.
    if (page.KeySize() != key_ref_->KeySize || page.ValueSize() != RecordID::kSize) {
      page.RaiseIntegrity(kBadEntryCode, leaf.EntryIndex);
    }
    leaf_copy_.EntryCount = page.EntryCount();
    leaf_copy_.EntrySize = page.EntrySize();
    leaf_copy_.KeySize = page.KeySize();
    const auto bytes = static_cast<size_t>(leaf_copy_.EntryCount) * static_cast<size_t>(leaf_copy_.EntrySize);
    leaf_copy_.Entries.assign(page.EntryKey(0), page.EntryKey(0) + bytes);
    leaf_copy_.PageNo = leaf.PageNo;
    leaf_copy_.Stamp = TABSKeptPathStamp::Now(Pages(), session_id, root_no, tree_changes_);
    leaf_copy_.Valid = true;
  }
  // With entries of 14 bytes, for example, index 3 starts at byte 42.
  return leaf_copy_.Entries.data() + static_cast<size_t>(leaf.EntryIndex) * static_cast<size_t>(leaf_copy_.EntrySize);
}

// Builds the record buffer from the index entry alone. It returns false when there is no field
// manager or the key does not hold every wanted field whole, and the buffer is then untouched.
bool TABSBTreeRecordIndex::ReadFromKey(int32_t session_id, const TABSKeyPath& path, TABSNavigationInfo& info) {
  const TABSBaseFieldManager* field_manager = IndexManager.TableData.FieldManager.get();
  if (field_manager == nullptr) return false;
  const uint8_t* key = CopiedLeafEntry(session_id, path);
  info.Position = RecordID::Read(key + leaf_copy_.KeySize);
  const std::span<const int32_t> fields(*info.KeyOnlyFields);
  if (!key_ref_->KeyHoldsFields(key, fields)) return false;
  // An empty record as a cursor makes one (every null bit set, the data
  // zeroed), then the key's fields.
  const TABSFieldDefs& defs = field_manager->FieldDefs;
  const int32_t count = defs.GetCount();
  const int32_t bitmap_size = defs.GetNullBitmapSize();
  const TABSFieldDef* last = count > 0 ? &defs.GetItem(count - 1) : nullptr;
  // The last field's end is taken as the end of the data, counted from the start of the buffer.
  // With a 2-byte bitmap and a last field of 4 bytes at offset 10, bytes 0 to 1 become 0xFF and
  // bytes 2 to 13 zero.
  const int32_t data_end = last != nullptr ? last->BufferOffset + last->DataSize : bitmap_size;
  std::memset(info.Buffer, 0xFF, static_cast<size_t>(bitmap_size));
  if (data_end > bitmap_size) std::memset(info.Buffer + bitmap_size, 0, static_cast<size_t>(data_end - bitmap_size));
  key_ref_->CopyKeyFields(key, fields, info.Buffer);
  info.Result = grOK;
  return true;
}

// Tells whether the fields, in whatever order, are exactly the index's leading columns, and gives
// the bytes those take in the key. With columns on fields 7, 3, 5, the list {3, 7} passes, while
// {7, 5} fails at the second column.
bool TABSBTreeRecordIndex::KeyPrefixOfFields(std::span<const int32_t> field_nos, int32_t& begin, int32_t& end) const {
  const auto count = field_nos.size();
  if (count == 0 || count > key_ref_->Columns.size()) return false;
  for (size_t i = 0; i < count; ++i) {
    const TABSKeyColumn& column = key_ref_->Columns[i];
    if (std::find(field_nos.begin(), field_nos.end(), column.FieldNo) == field_nos.end()) return false;
    // A column repeated in the prefix would fill a place without covering another field: columns
    // 7, 7 would otherwise pass for the list {7, 3}.
    for (size_t j = 0; j < i; ++j) {
      if (key_ref_->Columns[j].FieldNo == column.FieldNo) return false;
    }
  }
  begin = key_ref_->Columns.front().KeyOffset;
  end = key_ref_->Columns[count - 1].KeyOffset + key_ref_->Columns[count - 1].PartSize;
  return end > begin;
}

// Moves from the current entry to the last one with the same leading values and reads only that
// one's data. The result is the number of entries moved over; on 0 both info and the cache are
// unchanged.
int64_t TABSBTreeRecordIndex::SkipEqualKeyPrefix(int32_t session_id, TABSNavigationInfo& info,
                                                 std::span<const int32_t> field_nos, uint32_t stamp,
                                                 TABSIndexPositionCache& position_cache) {
  int32_t begin = 0;
  int32_t end = 0;
  if (!KeyPrefixOfFields(field_nos, begin, end)) return 0;
  // Only from the place the last step kept: the table is unchanged since.
  if (!position_cache.Matches(IndexDef()->ObjectID, info.Position, stamp)) return 0;
  const auto* kept = dynamic_cast<const TABSKeyPath*>(position_cache.KeyPath.get());
  if (kept == nullptr || kept->Depth == 0 || RootPageNo() < 0) return 0;
  // A copy is moved, so the kept path stays right if nothing is skipped.
  TABSKeyPath path = *kept;
  const uint8_t* first = CopiedLeafEntry(session_id, path);
  // Entries of the same bytes hold the same whole values when this one
  // does (a cut part: a null, or text that ends within it).
  if (!key_ref_->KeyHoldsFields(first, field_nos)) return 0;
  // Copied out because moving to another leaf refills leaf_copy_ and leaves `first` dangling.
  run_prefix_.assign(first + begin, first + end);
  // A null part's value bytes are whatever the record held: only its flag counts.
  const std::span<const TABSKeyColumn> columns(key_ref_->Columns.data(), field_nos.size());
  const auto same_prefix = [&](const uint8_t* key) {
    for (const TABSKeyColumn& column : columns) {
      const uint8_t* part = key + column.KeyOffset;
      const uint8_t* held = run_prefix_.data() + (column.KeyOffset - begin);
      // Each part starts with its null flag, 0 for a value. Two nulls match by the flag alone.
      if (part[0] != held[0]) return false;
      if (part[0] == 0 && std::memcmp(part + 1, held + 1, static_cast<size_t>(column.PartSize - 1)) != 0) return false;
    }
    return true;
  };
  int64_t skipped = 0;
  for (;;) {
    // Along the copied leaf first, then over to the next one.
    TABSKeyPathLevel& leaf = path.Leaf();
    // Steps back from the path's entry to the leaf's first. It is taken anew each round, since the
    // copy may have been refilled.
    const uint8_t* entries = CopiedLeafEntry(session_id, path) -
                             static_cast<size_t>(leaf.EntryIndex) * static_cast<size_t>(leaf_copy_.EntrySize);
    int32_t last = leaf.EntryIndex;
    while (last + 1 < leaf_copy_.EntryCount &&
           same_prefix(entries + static_cast<size_t>(last + 1) * static_cast<size_t>(leaf_copy_.EntrySize))) {
      ++last;
    }
    // If the run goes from entry 7 to the end of a 10-entry leaf and takes two entries of the
    // next, this adds 2, the crossing below adds 1, and the next round adds 1: 4 in all.
    skipped += last - leaf.EntryIndex;
    leaf.EntryIndex = last;
    // A differing entry in the same leaf closes the run, so the next leaf need not be looked at.
    if (last + 1 < leaf_copy_.EntryCount) break;
    // The crossing is tried on a second path: at the end of the index, or where the next leaf
    // starts with another prefix, `path` must stay on the run's last entry.
    TABSKeyPath ahead = path;
    if (!NextEntry(session_id, ahead) || !same_prefix(CopiedLeafEntry(session_id, ahead))) break;
    path = ahead;
    ++skipped;
  }
  if (skipped == 0) return 0;
  info.Mode = grmNext;
  Finish(session_id, info, true, path, stamp, &position_cache);
  return skipped;
}

// Moves one entry on or back. The start is an end of the index, the kept path if it still matches,
// or else a descent for the current record's key.
void TABSBTreeRecordIndex::GetRecordByMode(int32_t session_id, TABSNavigationInfo& info, uint32_t stamp,
                                           TABSIndexPositionCache* position_cache) {
  if (info.Mode == grmCurrent) throw EABSException(kCurrentModeCode, "Invalid get record mode for index: grmCurrent");
  RequireRoot(kNoRootForReadCode);
  TABSKeyPath path;
  const bool next = info.Mode == grmNext;
  if (info.Bof || info.Eof) {
    // From an end only the move into the table finds a record.
    if (info.Bof != next) {
      Finish(session_id, info, false, path, stamp, position_cache);
      return;
    }
    if (!(next ? FindFirstEntry(session_id, path) : FindLastEntry(session_id, path))) {
      // An empty tree is an error result if the table is empty too, but with records in the table
      // it is raised as damage.
      const int64_t records = IndexManager.TableData.RecordCount();
      if (records > 0) RaiseIndexWithoutEntries(IndexManager.TableData.TableName, IndexDef()->Name().str(), records);
      info.Result = grError;
      return;
    }
    Finish(session_id, info, true, path, stamp, position_cache);
    return;
  }
  const TABSKeyPath* cached = nullptr;
  if (position_cache != nullptr && position_cache->Matches(IndexDef()->ObjectID, info.Position, stamp)) {
    cached = dynamic_cast<const TABSKeyPath*>(position_cache->KeyPath.get());
  }
  if (cached != nullptr) {
    path = *cached;
  } else if (!LocateRecord(session_id, info.Position, path, info.Buffer)) {
    info.Result = grError;
    return;
  }
  const bool found = next ? NextEntry(session_id, path) : PriorEntry(session_id, path);
  Finish(session_id, info, found, path, stamp, position_cache);
}

// Moves from the key in the buffer rather than from a record's entry: to the nearest greater key
// for grmNext, to the nearest smaller one otherwise. The record itself need not be in the index.
void TABSBTreeRecordIndex::GetRecordByKey(int32_t session_id, TABSNavigationInfo& info, uint32_t stamp,
                                          TABSIndexPositionCache* position_cache) {
  if (RootPageNo() < 0) throw EABSException(kNoRootForKeySearchCode, "Invalid page number");
  key_ref_->BuildKey(info.Buffer, key_.get());
  const bool next = info.Mode == grmNext;
  TABSKeyPath path;
  const bool found = PositionByCondition(session_id, next, next ? kSearchGreater : kSearchLess, key_.get(), path);
  Finish(session_id, info, found, path, stamp, position_cache);
}

// The caller owns the path and gives it back through FreeKeyPath, which also clears the caller's
// pointer.
TABSKeyPath* TABSBTreeRecordIndex::CreateKeyPath() { return new TABSKeyPath(); }

void TABSBTreeRecordIndex::FreeKeyPath(TABSKeyPath*& path) {
  delete path;
  path = nullptr;
}

// Finds the entry of one particular record. The record ID goes into the search beside the key,
// because equal keys are told apart only by it. The key is built in the shared key_, so whatever
// was there is lost.
bool TABSBTreeRecordIndex::LocateRecord(int32_t session_id, RecordID record_id, TABSKeyPath& path,
                                        const uint8_t* record_buffer) {
  const int32_t root_no = RequireRoot(kNoRootForLocateCode);
  path.Clear();
  key_ref_->BuildKey(record_buffer, key_.get());
  uint8_t value[RecordID::kSize];
  record_id.Write(value);
  TABSBTreePage root(Pages(), *key_ref_);
  root.Read(session_id, root_no);
  return root.FindEntry(session_id, key_.get(), path, value);
}

int32_t TABSBTreeRecordIndex::CompareKeyPaths(const TABSKeyPath& path1, const TABSKeyPath& path2) {
  return path1.Compare(path2);
}

}  // namespace roz
