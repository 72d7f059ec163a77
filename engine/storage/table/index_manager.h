// TABSIndex, the abstract index of a table, and TABSBaseIndexManager, which
// keeps a table's index definitions, loads index objects on first use, and
// keeps every index in step with the table's records. It also makes and
// refreshes the temporary indexes that cursors ask for when they order or
// search by fields without an index.
//
// Index objects are made through the factory registered at start-up (the
// B-tree record index); there is no default.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/schema/index_def.h"
#include "engine/core/values/record_address.h"
#include "engine/storage/table/table_data.h"

namespace roz {

class TABSBaseIndexManager;
class TABSCursor;
class TABSFieldDefs;
class TABSIndexPositionCache;
class TABSKeyPath;
class TABSPageManager;
class TABSRecordBitmap;
class TABSScanSearchCondition;
class TABSStream;

// An index that names a record which is not there, or names none while the
// table holds records: damage, which a read reports rather than taking it
// for the end of the data.
inline constexpr int32_t kDamagedIndexEntryCode = 10561;
inline constexpr int32_t kEmptyIndexCode = 10562;
[[noreturn]] void RaiseIndexEntryWithoutRecord(const std::string& table_name, const std::string& index_name,
                                               RecordID record_id);
[[noreturn]] void RaiseIndexWithoutEntries(const std::string& table_name, const std::string& index_name,
                                           int64_t record_count);

// The state of one range scan, owned by whoever asked for it.
class TABSIndexSearchState {
 public:
  virtual ~TABSIndexSearchState() = default;
  // The path of the entry the last step reached, for a record bitmap in
  // index positions; nil where the index keeps none.
  virtual const TABSKeyPath* Position() const { return nullptr; }
};

// Leave the old key (first half of a key change) or put the new one in.
enum class TRemoveOldKey : bool { No = false, Yes = true };
enum class TFirstStep : bool { No = false, Yes = true };
enum class TAscending : bool { No = false, Yes = true };
// Whether the cursor's buffer already holds the record as stored, or it is
// read again before its keys go out.
enum class TStoredValues : bool { Reread = false, InBuffer = true };

class TABSIndex {
 public:
  explicit TABSIndex(TABSBaseIndexManager& index_manager) : IndexManager(index_manager) {}
  virtual ~TABSIndex();
  TABSIndex(const TABSIndex&) = delete;
  TABSIndex& operator=(const TABSIndex&) = delete;

  // ---- virtual operations ----
  // Base: takes a copy of the definition unless it is the own copy. The
  // implementation then creates the index (its root page number goes into
  // index_def.RootPageNo) and fills it from the table's records.
  virtual void BuildIndex(TABSCursor& cursor, TABSIndexDef& index_def);
  virtual void DropIndex(int32_t session_id) = 0;   // frees every page
  virtual void EmptyIndex(int32_t session_id) = 0;  // every entry out, the root kept
  // Base: takes a new copy of the definition.
  virtual void InitKeyRef(const TABSIndexDef& index_def);
  virtual void RebuildIndex(TABSCursor& cursor) = 0;
  virtual void GetRecordByMode(int32_t session_id, TABSNavigationInfo& info, uint32_t stamp,
                               TABSIndexPositionCache* position_cache) = 0;
  // Moves on from the key of the info's buffer when the current record
  // no longer exists.
  virtual void GetRecordByKey(int32_t session_id, TABSNavigationInfo& info, uint32_t stamp,
                              TABSIndexPositionCache* position_cache) = 0;
  virtual TABSKeyPath* CreateKeyPath() = 0;
  virtual void FreeKeyPath(TABSKeyPath*& path) = 0;
  virtual bool LocateRecord(int32_t session_id, RecordID record_id, TABSKeyPath& path,
                            const uint8_t* record_buffer) = 0;
  virtual int32_t CompareKeyPaths(const TABSKeyPath& path1, const TABSKeyPath& path2) = 0;
  virtual int64_t GetRecNo(int32_t session_id, RecordID record_id, const uint8_t* record_buffer) = 0;
  virtual void SetRecNo(int32_t session_id, RecordID& record_id, int64_t rec_no) = 0;
  virtual void RemoveDuplicateKeys(int32_t session_id, TABSRecordBitmap& bitmap, int32_t column_count) = 0;
  virtual std::unique_ptr<TABSIndexSearchState> CreateSearchState() = 0;
  virtual void FreeSearchState(std::unique_ptr<TABSIndexSearchState>& state) = 0;
  // Readies a state whose scan is over for a new scan from its first step,
  // keeping where the last one started: a start in the same leaf is then
  // found there, without a descent (a correlated lookup's keys come near
  // one another). False where the index keeps no such place; the caller
  // then makes a new state.
  virtual bool RestartSearchState(TABSIndexSearchState& /*state*/, int32_t /*session_id*/) { return false; }
  virtual bool FindKey(int32_t session_id, TFirstStep first, TAscending ascending,
                       const TABSScanSearchCondition* start_condition, const TABSScanSearchCondition* end_condition,
                       uint8_t* record_buffer, RecordID& record_id, TABSIndexSearchState& state) = 0;
  // The first step of a range scan by a condition alone, reading no record
  // buffer, for a lookup that wants one record. The base makes a search
  // state for it. An index that keeps paths leaves the entry found in the
  // position cache (at change count `stamp`), for the cursor's next step.
  virtual bool FindFirstKey(int32_t session_id, const TABSScanSearchCondition& condition, RecordID& record_id,
                            TABSIndexPositionCache* position_cache, uint32_t stamp);
  // From the entry the cursor's last step kept in position_cache (info
  // holds its position, buffer and key-only fields): passes over the
  // entries that follow while the leading key columns, which must be
  // exactly the fields named (table field numbers) and held whole, keep
  // the same bytes, and reads the last of them as a step would. Gives the
  // entries passed over; 0 (nothing moved) where the index cannot tell,
  // which the base always answers.
  virtual int64_t SkipEqualKeyPrefix(int32_t session_id, TABSNavigationInfo& info, std::span<const int32_t> field_nos,
                                     uint32_t stamp, TABSIndexPositionCache& position_cache);
  virtual int32_t CompareRecordKeys(const uint8_t* buffer1, const uint8_t* buffer2, int32_t column_count) = 0;
  // The bytes of an entry's key, for the search's cost estimates; the base
  // does not know and answers 0.
  virtual int32_t EntryKeySize() const { return 0; }
  virtual int32_t GetConditionDirection(const TABSScanSearchCondition& condition) = 0;
  virtual int64_t EstimateRangeCount(int32_t session_id, const TABSScanSearchCondition* condition1,
                                     const TABSScanSearchCondition* condition2, int64_t total_count) = 0;
  // The entries from the first that meets `lower` to the last that meets
  // `upper` (or `lower` again where upper is nil), as a FindKey walk between
  // them meets them, counted without a step per entry; -1 where the index
  // cannot tell, which the base always answers.
  virtual int64_t CountRangeEntries(int32_t session_id, const TABSScanSearchCondition& lower,
                                    const TABSScanSearchCondition* upper);
  // True when the index is neither unique nor primary, or no entry has
  // the record's key.
  virtual bool IsKeyUnique(int32_t session_id, const uint8_t* record_buffer) = 0;
  // True when the key did not change, else IsKeyUnique for the new buffer.
  virtual bool IsKeyUniqueForUpdate(int32_t session_id, const uint8_t* old_buffer, const uint8_t* new_buffer) = 0;
  virtual void InsertEntry(TABSCursor& cursor) = 0;
  virtual void DeleteEntry(TABSCursor& cursor) = 0;
  virtual void UpdateEntry(TABSCursor& cursor, TRemoveOldKey remove_old) = 0;
  virtual int32_t GetFanOut() = 0;
  virtual void GetRecordIDAtPath(int32_t session_id, const TABSKeyPath& path, RecordID& record_id) = 0;

  // The own copy of the definition; nil before the first build or InitKeyRef.
  const TABSIndexDef* IndexDef() const { return index_def_.get(); }
  TABSIndexDef* MutableIndexDef() { return index_def_.get(); }

  TABSBaseIndexManager& IndexManager;

 private:
  std::unique_ptr<TABSIndexDef> index_def_;
};

// Makes the index objects of every table; registered once at start-up.
using TABSIndexFactory = std::function<std::unique_ptr<TABSIndex>(TABSBaseIndexManager&)>;
void RegisterIndexFactory(TABSIndexFactory factory);
// Raises 30603 "No index implementation registered" while none is.
std::unique_ptr<TABSIndex> CreateIndexObject(TABSBaseIndexManager& index_manager);

class TABSBaseIndexManager {
 public:
  TABSBaseIndexManager(TABSTableData& table_data, TABSPageManager* temporary_page_manager);
  // Unloads the index objects one by one, then frees the definitions.
  virtual ~TABSBaseIndexManager();
  TABSBaseIndexManager(const TABSBaseIndexManager&) = delete;
  TABSBaseIndexManager& operator=(const TABSBaseIndexManager&) = delete;

  // ---- virtual operations ----
  virtual void LoadMetadata(TABSStream& stream);
  virtual void SaveMetadata(TABSStream& stream);
  virtual void SetIndexDefs(const TABSIndexDefs& index_defs);

  // The loaded index of that object id, loaded when missing; 20018 "Index
  // not found" when no definition has the id.
  TABSIndex& GetIndex(int32_t index_id);
  // TemporaryPageManager for a temporary index, else PageManager.
  TABSPageManager* GetPageManager(const TABSIndex& index) const;
  // Appends a copy of the definition (with a new object id) and builds the
  // index; a failed build takes the definition out again. The new id.
  int32_t AddIndex(TABSCursor& cursor, TABSIndexDef& index_def);
  void BuildAllIndexes(TABSCursor& cursor);
  void DropIndex(int32_t session_id, int32_t index_id);
  void EmptyAllIndexes(int32_t session_id);
  // Frees every loaded index object; they load again from the definitions.
  void UnloadIndexes() noexcept;

  // Record upkeep, with the table data's lock held.
  void InsertEntries(TABSCursor& cursor);
  void UpdateEntries(TABSCursor& cursor, TRemoveOldKey remove_old);
  void DeleteEntries(TABSCursor& cursor, TStoredValues stored = TStoredValues::Reread);

  bool IndexExists(const std::vector<std::string>& field_names, const std::vector<std::string>& orders,
                   const TABSFieldDefs& field_defs, int32_t session_id, const std::vector<std::string>& cases) const;
  int32_t FindIndex(const std::vector<std::string>& field_names, const std::vector<std::string>& orders,
                    const TABSFieldDefs& field_defs, int32_t session_id, const std::vector<std::string>& cases) const;
  int32_t FindOrCreateIndex(TABSCursor& cursor, const std::vector<std::string>& field_names,
                            const std::vector<std::string>& orders, const std::vector<std::string>& cases,
                            bool& created);
  int32_t CreateTemporaryIndex(TABSCursor& cursor, const std::vector<std::string>& field_names,
                               const std::vector<std::string>& orders, const std::vector<std::string>& cases);
  void RefreshTemporaryIndexes(TABSCursor& cursor, bool& rebuilt);
  // Every column named old_name (lower-cased by the locale) takes new_name.
  void RenameIndexColumns(const std::string& old_name, const std::string& new_name);
  TABSGetRecordResult GetRecordByIndex(int32_t session_id, TABSNavigationInfo& info, uint32_t stamp,
                                       TABSIndexPositionCache* position_cache);

  TABSTableData& TableData;
  TABSIndexDefs IndexDefs;
  TABSPageManager* PageManager;
  TABSPageManager* TemporaryPageManager;
  bool IndexManagerBusy = false;

  int32_t LoadedIndexCount() const { return static_cast<int32_t>(loaded_.size()); }
  // Moves whenever the definitions may have changed (set, loaded, an index
  // added, dropped or renamed, the index objects unloaded); unique across
  // managers, so a plan made over them can tell it still fits.
  uint64_t DefinitionStamp() const { return definition_stamp_; }
  void DefinitionsChanged();

 private:
  void Unload(int32_t index_id) noexcept;

  std::vector<std::unique_ptr<TABSIndex>> loaded_;
  uint64_t definition_stamp_ = 0;
};

}  // namespace roz
