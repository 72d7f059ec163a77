// TABSBTreeRecordIndex: the B-tree index of a table. Leaf entries map the
// key of a record to its address; the tree lies in pages of the page
// manager the index manager gives for it, its root page number in the
// index definition.
//
// RegisterBTreeRecordIndex makes it the index of every table; the engine
// calls it at start-up, tests through ScopedBTreeRecordIndex.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "engine/storage/btree/btree_first_entry_memo.h"
#include "engine/storage/btree/btree_path_stamp.h"
#include "engine/storage/table/index_key_path.h"
#include "engine/storage/btree/btree_key_ref.h"
#include "engine/storage/table/index_manager.h"

namespace roz {

class TABSBTreePage;

// Reads records for the tie-breaks of a table's keys through its record
// manager.
class TABSTableRecordSource : public IKeyRecordSource {
 public:
  explicit TABSTableRecordSource(TABSTableData& table_data) : table_data_(table_data) {}
  int32_t RecordBufferSize() const override;
  bool ReadRecord(int32_t session_id, RecordID record_id, uint8_t* buffer) override;
  const TABSRecordChangeLog* ChangeLog(uint64_t& generation) override;

 private:
  TABSTableData& table_data_;
};

// Lays out the key reference of an index definition over the fields of the
// table. 20044 without a field manager, 20043 for an unknown field, 20295
// for a BLOB field.
void InitRecordKeyRef(TABSRecordKeyRef& key_ref, const TABSIndexDef& index_def, TABSTableData& table_data,
                      IKeyRecordSource* source);

// The state of one FindKey range scan. The steps after the first take the
// conditions of the first.
class TABSBTreeSearchState final : public TABSIndexSearchState {
 public:
  bool Ascending = false;
  bool Started = false;
  bool HasEndPath = false;
  // The end of the range is found at the second step, not the first.
  bool EndPending = false;
  TABSKeyPath EndPath;
  TABSKeyPath Path;
  // Where the last scan of a restarted state started, while its stamp
  // holds (RestartSearchState), and how many scans pass it by after its
  // leaf failed to tell: keys far apart pay for no leaf read in vain. A
  // state never restarted keeps no hint.
  bool Restarted = false;
  bool HasHint = false;
  TABSKeyPath Hint;
  TABSKeptPathStamp HintStamp;
  int32_t HintMisses = 0;
  int32_t HintSkips = 0;
  // The records of the first entries of the run of equal keys a hinted
  // seek found whole in its leaf, read while the leaf was at hand, and how
  // many of them the walk has taken: while RunStamp holds, the walk's next
  // steps in the run read no page.
  static constexpr int32_t kRunRecords = 8;
  int32_t RunCount = 0;
  int32_t RunTaken = 0;
  // The run's last entry in the leaf, which ends the walk's range; -1
  // where the range has another end.
  int32_t RunEnd = -1;
  std::array<RecordID, kRunRecords> RunRecords;
  TABSKeptPathStamp RunStamp;

  const TABSKeyPath* Position() const override { return &Path; }
};

class TABSBTreeRecordIndex : public TABSIndex {
 public:
  explicit TABSBTreeRecordIndex(TABSBaseIndexManager& index_manager);
  ~TABSBTreeRecordIndex() override;

  void BuildIndex(TABSCursor& cursor, TABSIndexDef& index_def) override;
  void DropIndex(int32_t session_id) override;
  void EmptyIndex(int32_t session_id) override;
  void InitKeyRef(const TABSIndexDef& index_def) override;
  void RebuildIndex(TABSCursor& cursor) override;
  void GetRecordByMode(int32_t session_id, TABSNavigationInfo& info, uint32_t stamp,
                       TABSIndexPositionCache* position_cache) override;
  void GetRecordByKey(int32_t session_id, TABSNavigationInfo& info, uint32_t stamp,
                      TABSIndexPositionCache* position_cache) override;
  TABSKeyPath* CreateKeyPath() override;
  void FreeKeyPath(TABSKeyPath*& path) override;
  bool LocateRecord(int32_t session_id, RecordID record_id, TABSKeyPath& path, const uint8_t* record_buffer) override;
  int32_t CompareKeyPaths(const TABSKeyPath& path1, const TABSKeyPath& path2) override;
  int64_t GetRecNo(int32_t session_id, RecordID record_id, const uint8_t* record_buffer) override;
  // A number below 1 goes to the first record.
  void SetRecNo(int32_t session_id, RecordID& record_id, int64_t rec_no) override;
  void RemoveDuplicateKeys(int32_t session_id, TABSRecordBitmap& bitmap, int32_t column_count) override;
  std::unique_ptr<TABSIndexSearchState> CreateSearchState() override;
  bool RestartSearchState(TABSIndexSearchState& state, int32_t session_id) override;
  void FreeSearchState(std::unique_ptr<TABSIndexSearchState>& state) override;
  bool FindKey(int32_t session_id, TFirstStep first, TAscending ascending,
               const TABSScanSearchCondition* start_condition, const TABSScanSearchCondition* end_condition,
               uint8_t* record_buffer, RecordID& record_id, TABSIndexSearchState& state) override;
  // Its search state lives on the stack: no allocation per lookup.
  bool FindFirstKey(int32_t session_id, const TABSScanSearchCondition& condition, RecordID& record_id,
                    TABSIndexPositionCache* position_cache, uint32_t stamp) override;
  int64_t SkipEqualKeyPrefix(int32_t session_id, TABSNavigationInfo& info, std::span<const int32_t> field_nos,
                             uint32_t stamp, TABSIndexPositionCache& position_cache) override;
  int32_t CompareRecordKeys(const uint8_t* buffer1, const uint8_t* buffer2, int32_t column_count) override;
  int32_t EntryKeySize() const override;
  int32_t GetConditionDirection(const TABSScanSearchCondition& condition) override;
  int64_t EstimateRangeCount(int32_t session_id, const TABSScanSearchCondition* condition1,
                             const TABSScanSearchCondition* condition2, int64_t total_count) override;
  int64_t CountRangeEntries(int32_t session_id, const TABSScanSearchCondition& lower,
                            const TABSScanSearchCondition* upper) override;
  bool IsKeyUnique(int32_t session_id, const uint8_t* record_buffer) override;
  bool IsKeyUniqueForUpdate(int32_t session_id, const uint8_t* old_buffer, const uint8_t* new_buffer) override;
  void InsertEntry(TABSCursor& cursor) override;
  void DeleteEntry(TABSCursor& cursor) override;
  void UpdateEntry(TABSCursor& cursor, TRemoveOldKey remove_old) override;
  int32_t GetFanOut() override;
  void GetRecordIDAtPath(int32_t session_id, const TABSKeyPath& path, RecordID& record_id) override;

  // The entries a build gathers and sorts at a time: a large table's build
  // holds no more than these in memory.
  size_t FillBatchEntries = size_t{1} << 16;

  // Raises the integrity error of the first fault found in the tree.
  void CheckIntegrity(int32_t session_id);
  // Levels of the tree (1 for a lone root leaf) and its leaf pages.
  int32_t Height(int32_t session_id);
  TABSRecordKeyRef& KeyRef() { return *key_ref_; }
  int32_t RootPageNo() const;

  // Read steps along the tree; false at its ends.
  bool FindFirstEntry(int32_t session_id, TABSKeyPath& path);
  bool FindLastEntry(int32_t session_id, TABSKeyPath& path);
  bool NextEntry(int32_t session_id, TABSKeyPath& path);
  bool PriorEntry(int32_t session_id, TABSKeyPath& path);
  RecordID ReadRecordID(int32_t session_id, const TABSKeyPath& path);

  // For a reader that walks the entries itself (TABSIndexEntryWalk): the
  // path on the first entry the condition selects in the index's order,
  // the entry a path names (its key, then the record address) from a copy
  // of its leaf, and the stamp under which a path kept may be taken again.
  bool SeekEntry(int32_t session_id, const TABSScanSearchCondition& condition, TABSKeyPath& path);
  const uint8_t* EntryAt(int32_t session_id, const TABSKeyPath& path) { return CopiedLeafEntry(session_id, path); }
  TABSKeptPathStamp PathStampNow(int32_t session_id);
  bool PathStampHolds(const TABSKeptPathStamp& stamp, int32_t session_id);

  // For the table check: the digest of the key a record buffer gives, and
  // a walk over every entry in key order (leaf page, entry number, digest
  // of the entry's key, its record). Gives the entries walked.
  uint64_t RecordKeyDigest(const uint8_t* record_buffer);
  using EntryVisitor = std::function<void(int32_t page_no, int32_t entry_no, uint64_t key_digest, RecordID record)>;
  int64_t WalkEntries(int32_t session_id, const EntryVisitor& visit);

 private:
  static int32_t SessionOf(const TABSCursor& cursor);
  TABSPageManager& Pages();
  void MakeKeyRef();
  // Raises when too few entries fit in a page for the tree to work.
  void CheckKeyFits();
  int32_t RequireRoot(int32_t code) const;
  // Puts an entry for every record of the table in; a unique index with a
  // key repeated raises 30790 instead.
  void Fill(TABSCursor& cursor);
  // Fill's entries for keys with a column cut short, whose order only the
  // records tell: one insert per record in table order.
  void FillByInserts(TABSCursor& reader, int32_t session_id, bool unique);
  // Fill's entries gathered and put in sorted, at most `batch_entries` at a
  // time: each goes after the last of the tree, with no descent.
  void FillSorted(TABSCursor& reader, int32_t session_id, bool unique, size_t batch_entries);
  // Puts one entry of the key in key_ and the record's address in the tree
  // of root root_no; record_buffer, the key's record, is read only for a
  // key cut short. The address comes by value: a record's insert ends in
  // this call and keeps nothing of its own on the stack.
  void InsertBuiltKey(int32_t session_id, int32_t root_no, const uint8_t* record_buffer, RecordID record_id);
  // InsertBuiltKey's body, shared with InsertEntry.
  void PutBuiltKey(int32_t session_id, int32_t root_no, const uint8_t* record_buffer, RecordID record_id);
  // IsKeyUnique for the key in key_, of record_buffer (read only for a key
  // cut short); keeps the place found for the insert that follows.
  bool BuiltKeyUnique(int32_t session_id, int32_t root_no, const uint8_t* record_buffer);
  // Positions the path by a condition's key; an empty leaf reached is
  // stepped over in the direction of the search.
  // `leaf`, when given, ends pinned on the leaf the descent reached, which
  // is the path's leaf unless the walk went on from an empty one.
  bool PositionByCondition(int32_t session_id, bool first, uint8_t kind, uint8_t* key, TABSKeyPath& path,
                           TABSBTreePage* leaf = nullptr);
  bool PositionByCondition(int32_t session_id, bool first, const TABSScanSearchCondition& condition,
                           bool partial, TABSKeyPath& path, TABSBTreePage* leaf = nullptr);
  // The first entry an equality selects, looked for in the hint's leaf
  // alone: Found or None where the leaf decides (the key lies after its
  // first entry and not after its last), Unknown otherwise. Found also
  // tells the entry's record and, where the run of equal entries ends in
  // the leaf, its last entry (LastOfRun, else -1).
  enum class TLeafAnswer : uint8_t { Found, None, Unknown };
  struct TLeafFind {
    TLeafAnswer Answer = TLeafAnswer::Unknown;
    RecordID Record;
    int32_t LastOfRun = -1;
  };
  TLeafFind PositionInHintLeaf(int32_t session_id, const TABSScanSearchCondition& condition,
                               TABSBTreeSearchState& state);
  // The condition's key into key_, compared over the condition's columns
  // (partial: text columns over the search value's length only). Inside a
  // KeyRefScope, which puts the comparison back.
  void BuildConditionKey(const TABSScanSearchCondition& condition, bool partial);
  // For a walk up from entry `from` of leaf `leaf_no`: the index of the
  // last entry the end condition takes, from - 1 where it takes none from
  // `from` on, or -1 where its last may lie beyond the leaf (or the answer
  // is from - 1 = -1). `meets`: `from` is known to be taken. `leaf` is read
  // unless it is pinned on that leaf already.
  int32_t LastInLeaf(int32_t session_id, TABSBTreePage& leaf, int32_t leaf_no, const TABSScanSearchCondition& end,
                     bool partial, int32_t from, bool meets);
  // The last entry an ascending or descending walk from `from` (an entry
  // the end condition takes, when from_meets_end) takes under the end
  // condition, into end_path; false where there is none.
  bool PositionEnd(int32_t session_id, bool ascending, const TABSScanSearchCondition& end, bool partial,
                   const TABSKeyPath& from, bool from_meets_end, TABSKeyPath& end_path);
  void Finish(int32_t session_id, TABSNavigationInfo& info, bool found, const TABSKeyPath& path, uint32_t stamp,
              TABSIndexPositionCache* position_cache);
  // The entry the path's leaf level names, from the leaf's copy (made
  // again when the page or the tree changed).
  const uint8_t* CopiedLeafEntry(int32_t session_id, const TABSKeyPath& path);
  // The bytes [begin, end) of a key that the leading key columns take when
  // those are exactly the fields named; false otherwise.
  bool KeyPrefixOfFields(std::span<const int32_t> field_nos, int32_t& begin, int32_t& end) const;
  // The entry's record id into info.Position and, where the key holds the
  // fields info.KeyOnlyFields names whole, those fields into info.Buffer
  // (every other one null): true. False: the record must be read.
  bool ReadFromKey(int32_t session_id, const TABSKeyPath& path, TABSNavigationInfo& info);
  // Stores the position reached in the cursor's cache.
  void KeepPosition(TABSIndexPositionCache& cache, RecordID position, uint32_t stamp, const TABSKeyPath& path);
  bool DeleteKeyOf(int32_t session_id, const uint8_t* record_buffer, RecordID record_id);
  // Whether the two record buffers give one key, by the full comparison.
  bool SameFullKey(const uint8_t* buffer1, const uint8_t* buffer2);
  // Whether the first entry after the pinned leaf in key order holds key_
  // (by the full comparison).
  bool NextEntryHoldsKey(int32_t session_id, TABSBTreePage& leaf);
  // Pins `leaf` on the place the last uniqueness check found for key_,
  // built from `record_buffer`, and gives its path, when nothing changed
  // the tree since; false for the full descent. Either way the place is
  // used up.
  bool TakeCheckedPlace(int32_t session_id, int32_t root_no, const uint8_t* record_buffer, TABSKeyPath& path,
                        TABSBTreePage& leaf);
  // Where (key_, value) falls against the last entry of the tree, by the
  // place kept after it (value nil: the key alone): 1 after it, `path` at
  // the place past its end and `leaf`, unless nil, pinned on the last leaf
  // (checked); 0 equal to it; -1 not known (before it, or no place holds).
  int32_t AfterLastEntry(int32_t session_id, int32_t root_no, const uint8_t* value, TABSKeyPath& path,
                         TABSBTreePage* leaf);
  // Keeps `path` to the entry (key_, value) just inserted, `leaf` pinned
  // on its leaf, when that entry is the tree's last.
  void KeepLastEntry(int32_t session_id, int32_t root_no, const uint8_t* value, const TABSKeyPath& path,
                     const TABSBTreePage& leaf);
  // Every change to the tree through this index; a place found before one
  // is stale. `followed`: the first entries kept forget what it changes.
  void NoteTreeChange(bool followed = false) noexcept {
    ++tree_changes_;
    if (!followed) ++unfollowed_changes_;
    place_.Valid = false;
    last_entry_.Valid = false;
    leaf_copy_.Valid = false;
  }
  // The first entries kept for descents over keys cut short, brought in
  // line with the tree; nil where keys are whole or another process may
  // write the file.
  TABSFirstEntryMemo* FirstEntries(int32_t session_id, int32_t root_no);

  std::unique_ptr<TABSTableRecordSource> source_;
  std::unique_ptr<TABSRecordKeyRef> key_ref_;
  MemBlock key_;
  MemBlock key2_;

  // The insert place of a key found unique, so that the insert that
  // follows its check takes no second descent. It holds while the stamp of
  // the check holds and the key is the same to its last byte.
  struct TCheckedPlace {
    bool Valid = false;
    TABSKeptPathStamp Stamp;
    TABSKeyPath Path;
    MemBlock Key;
    MemBlock FullKey;
  };
  TCheckedPlace place_;
  // The path to the last entry of the tree, kept from the insert that put
  // it there: keys that come in ascending order go after it without a
  // descent. It holds while the stamp of that insert holds; keys with a
  // column cut short never keep it.
  // Its key and record address are copied: a key before it is told
  // without reading a page.
  struct TLastEntry {
    bool Valid = false;
    TABSKeptPathStamp Stamp;
    TABSKeyPath Path;
    MemBlock Key;
    uint8_t Value[RecordID::kSize] = {};
  };
  TLastEntry last_entry_;
  TABSFirstEntryMemo first_entries_;
  MemBlock full_key_;
  MemBlock old_full_key_;
  MemBlock new_full_key_;
  // The entries of the leaf a reader of keys alone stands in, copied
  // once: the steps along it read no page. It holds while its stamp does.
  struct TLeafCopy {
    bool Valid = false;
    TABSKeptPathStamp Stamp;
    int32_t PageNo = -1;
    int32_t EntryCount = 0;
    int32_t EntrySize = 0;
    int32_t KeySize = 0;
    std::vector<uint8_t> Entries;
  };
  TLeafCopy leaf_copy_;
  // The key prefix SkipEqualKeyPrefix compares the entries with.
  std::vector<uint8_t> run_prefix_;
  uint64_t tree_changes_ = 0;
  // Changes the first entries kept do not follow (all but inserts and
  // deletes): they are forgotten at the next use.
  uint64_t unfollowed_changes_ = 0;
};

// Makes TABSBTreeRecordIndex the index implementation.
void RegisterBTreeRecordIndex();

// Registers TABSBTreeRecordIndex for one scope and takes it out again.
class ScopedBTreeRecordIndex {
 public:
  ScopedBTreeRecordIndex() { RegisterBTreeRecordIndex(); }
  ~ScopedBTreeRecordIndex();
  ScopedBTreeRecordIndex(const ScopedBTreeRecordIndex&) = delete;
  ScopedBTreeRecordIndex& operator=(const ScopedBTreeRecordIndex&) = delete;
};

}  // namespace roz
