// TestIndex: the test engine's index. It keeps its ordered (key, RecordID)
// entries in pages of the table's page store and implements the TABSIndex
// slots that the managers call; the others raise std::logic_error.
//
// Root page data: Int32 leaf count L, then L × Int32 leaf page number, in
// key order. Leaf page data: u16 entry count, then the entries in order.
// An entry: per key column a u8 null flag (1 null) and the field's DataSize
// bytes, then the 6-byte RecordID.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/table/index_manager.h"

namespace roz::test {

class FailureInjector;

class TestIndex : public TABSIndex {
 public:
  TestIndex(TABSBaseIndexManager& manager, FailureInjector& failures);

  void BuildIndex(TABSCursor& cursor, TABSIndexDef& index_def) override;
  void InitKeyRef(const TABSIndexDef& index_def) override;
  void DropIndex(int32_t session_id) override;
  void EmptyIndex(int32_t session_id) override;
  void RebuildIndex(TABSCursor& cursor) override;
  void GetRecordByMode(int32_t session_id, TABSNavigationInfo& info, uint32_t stamp,
                       TABSIndexPositionCache* position_cache) override;
  void GetRecordByKey(int32_t session_id, TABSNavigationInfo& info, uint32_t stamp,
                      TABSIndexPositionCache* position_cache) override;
  TABSKeyPath* CreateKeyPath() override;
  void FreeKeyPath(TABSKeyPath*& path) override;
  bool LocateRecord(int32_t, RecordID, TABSKeyPath&, const uint8_t*) override;
  int32_t CompareKeyPaths(const TABSKeyPath&, const TABSKeyPath&) override;
  int64_t GetRecNo(int32_t, RecordID, const uint8_t*) override;
  void SetRecNo(int32_t, RecordID&, int64_t) override;
  void RemoveDuplicateKeys(int32_t, TABSRecordBitmap&, int32_t) override;
  std::unique_ptr<TABSIndexSearchState> CreateSearchState() override;
  void FreeSearchState(std::unique_ptr<TABSIndexSearchState>& state) override;
  bool FindKey(int32_t, TFirstStep, TAscending, const TABSScanSearchCondition*, const TABSScanSearchCondition*,
               uint8_t*, RecordID&, TABSIndexSearchState&) override;
  int32_t CompareRecordKeys(const uint8_t* buffer1, const uint8_t* buffer2, int32_t column_count) override;
  int32_t GetConditionDirection(const TABSScanSearchCondition&) override;
  int64_t EstimateRangeCount(int32_t, const TABSScanSearchCondition*, const TABSScanSearchCondition*,
                             int64_t) override;
  bool IsKeyUnique(int32_t session_id, const uint8_t* record_buffer) override;
  bool IsKeyUniqueForUpdate(int32_t session_id, const uint8_t* old_buffer, const uint8_t* new_buffer) override;
  void InsertEntry(TABSCursor& cursor) override;
  void DeleteEntry(TABSCursor& cursor) override;
  void UpdateEntry(TABSCursor& cursor, TRemoveOldKey remove_old) override;
  int32_t GetFanOut() override;
  void GetRecordIDAtPath(int32_t, const TABSKeyPath&, RecordID&) override;

  // Every entry in order, as the session sees them.
  struct Entry {
    std::vector<uint8_t> Key;
    RecordID Record;
  };
  std::vector<Entry> Entries(int32_t session_id);
  // The entry's key of a record buffer.
  std::vector<uint8_t> KeyOf(const uint8_t* record_buffer);
  // The key's column values as text, for the probe ("NULL" for a null).
  std::string KeyText(const std::vector<uint8_t>& key);

 private:
  struct Column {
    int32_t FieldNo;
    int32_t Offset;
    int32_t Size;
    TABSBaseType Type;
    bool Descending;
    bool CaseInsensitive;
  };
  void PrepareColumns();
  TABSPageManager& Pages();
  int32_t EntrySize() const { return key_size_ + RecordID::kSize; }
  int32_t LeafCapacity();
  int32_t CompareKeys(const uint8_t* a, const uint8_t* b, int32_t column_count) const;
  int32_t CompareEntries(const uint8_t* a, const uint8_t* b) const;
  void MakeEntry(const uint8_t* record_buffer, RecordID record, std::vector<uint8_t>& entry);
  void Insert(int32_t session_id, const std::vector<uint8_t>& entry);
  bool Remove(int32_t session_id, const std::vector<uint8_t>& entry);
  // Leaf position of the first entry not less than `entry`: leaf index and
  // position within; leaf index = leaf count when none.
  void LowerBound(int32_t session_id, const uint8_t* entry, int32_t& leaf, int32_t& position);
  bool KeyExists(int32_t session_id, const std::vector<uint8_t>& key);
  void Move(int32_t session_id, TABSNavigationInfo& info);
  void Fill(TABSCursor& cursor, int32_t session_id);

  FailureInjector& failures_;
  std::vector<Column> columns_;
  int32_t key_size_ = 0;
  std::vector<uint8_t> entry_;  // scratch entry
};

// Registers TestIndex as the index implementation for one scope.
class ScopedTestIndexFactory {
 public:
  ScopedTestIndexFactory();
  ~ScopedTestIndexFactory();
  ScopedTestIndexFactory(const ScopedTestIndexFactory&) = delete;
  ScopedTestIndexFactory& operator=(const ScopedTestIndexFactory&) = delete;
};

}  // namespace roz::test
