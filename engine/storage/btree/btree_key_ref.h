// Key references: how the keys of one B-tree are built and compared.
//
// A B-tree stores keys as fixed-size byte strings and never looks inside
// them; the key reference of the tree does. A record index key is one part
// per index column, packed in column order:
//
//   u8        null flag (1 null, 0 not null)
//   n bytes   the value as it lies in a record buffer
//
// A full part holds the whole value (n = DataSize). A text or byte column
// whose MaxIndexedSize is below its DataSize gets a truncated part: the
// first MaxIndexedSize bytes and two zero bytes. The full key (every part
// full) breaks ties between truncated parts and is only ever built from
// records, never stored.
//
// A page-number tree key is a bare little-endian page number (4 bytes).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/values/data_types.h"
#include "engine/core/memory/memory_manager.h"
#include "engine/core/values/record_address.h"
#include "platform/text/code_page.h"
#include "platform/text/collation.h"

namespace roz {

class TABSFullKeyCache;
class TABSRecordChangeLog;

// Whether a comparison of equal truncated parts reads the records.
enum class KeyCompare : uint8_t { KeyOnly = 0, Full = 1 };

struct TABSKeyColumn {
  int32_t KeyOffset = 0;
  int32_t FullKeyOffset = 0;
  int32_t BufferOffset = 0;
  int32_t FieldNo = 0;  // the field's null-bitmap bit
  int32_t PartSize = 0;
  int32_t FullPartSize = 0;
  int32_t ExtraSize = 0;  // 2 for a truncated part
  TABSBaseType BaseType = btUnknown;
  bool Descending = false;
  bool CaseInsensitive = false;
};

// Where a search's comparison is one integer read in place: the offset of
// the part in a key, whether a null flag byte leads it, and its direction.
struct TABSIntegerKeyPlace {
  int32_t Offset = 0;
  bool NullFlag = false;
  bool Descending = false;
};

// Where a search's comparison is one 8-bit text column read in place.
struct TABSText8KeyPlace {
  int32_t Offset = 0;
  int32_t ValueSize = 0;
  bool Descending = false;
  bool CaseInsensitive = false;
  bool Truncated = false;  // the part holds a prefix: records break its ties
};

class TABSBTreeKeyRef {
 public:
  virtual ~TABSBTreeKeyRef() = default;

  // True where the comparison is one integer (a page number, or a record
  // key's only compared column): searches then read it from the entries
  // themselves, the most common keys not paying for the general path.
  // Null parts still take Compare. Inline: every page search asks.
  bool SoleInteger(TABSIntegerKeyPlace& place) const {
    if (CompareColumnCount != 1 || Columns.empty()) return false;
    const TABSKeyColumn& column = Columns[0];
    if (column.BaseType != btInteger || column.ExtraSize != 0) return false;
    if (column.PartSize < (null_flags_ ? 5 : 4)) return false;
    place.Offset = column.KeyOffset;
    place.NullFlag = null_flags_;
    place.Descending = column.Descending;
    return true;
  }
  // True where the comparison is one whole 8-bit text column: a search
  // then collates the parts itself where they differ, and leaves to Compare
  // only the parts that tie (a tie-break may read records) and nulls.
  virtual bool SoleText8(TABSText8KeyPlace& place) const;
  // Compare's answer where the two parts at `place` are not null and
  // collate apart; 0 where Compare has to decide. `identical`, if given,
  // tells whether the parts hold the same bytes (null flags included).
  static int CompareText8Parts(const TABSText8KeyPlace& place, const uint8_t* key1, const uint8_t* key2,
                               bool* identical = nullptr);
  // key1's text at `place` made ready to be compared with the parts of
  // many keys (PreparedText), kept while key1's part stays the same: a
  // search's key meets a part at every step. Nil for a null part.
  // Where its answer is not 0 it is CompareText8Parts' before Descending.
  const platform::PreparedText* PreparedText8(const TABSText8KeyPlace& place, const uint8_t* key1);
  // Compare in full mode against a leaf entry whose part at the SoleText8
  // place holds the same bytes as key1's, not null and truncated: only the
  // tie-break can tell the keys apart.
  virtual int CompareTiedText8(uint8_t* key1, const uint8_t* key2, int32_t session_id, const uint8_t* record_id2) {
    return Compare(key1, key2, KeyCompare::Full, session_id, nullptr, record_id2);
  }

  virtual void SetColumnCount(int32_t count);
  // Back to comparing every column whole (KeyRefScope's end); only record
  // keys compare over search lengths.
  virtual void ClearCompareLengths() {}
  // -1, 0 or 1. key1 is the caller's key (it may be touched for a moment
  // during a tie-break, never left changed); key2 lies in a page.
  // record_id1/record_id2 are 6-byte record addresses or nil.
  virtual int Compare(uint8_t* key1, const uint8_t* key2, KeyCompare mode, int32_t session_id,
                      const uint8_t* record_id1, const uint8_t* record_id2) = 0;
  virtual int CompareFull(const uint8_t* key1, const uint8_t* key2) = 0;
  // Compare where key2 is a separator of a node page, which every search
  // meets again: a reference may keep what it learns of such keys.
  virtual int CompareSeparator(uint8_t* key1, const uint8_t* key2, KeyCompare mode, int32_t session_id) {
    return Compare(key1, key2, mode, session_id, nullptr, nullptr);
  }

  int32_t ColumnCount() const { return static_cast<int32_t>(Columns.size()); }
  bool HasTruncatedColumn() const { return KeySize != FullKeySize; }
  MemBlock AllocKey() const;
  MemBlock AllocFullKey() const;

  // Leaf values: a record address (6 bytes) orders by signed page number,
  // then slot; any other size byte by byte.
  static int CompareValues(const uint8_t* value1, const uint8_t* value2, int32_t size);

  int32_t KeySize = 0;
  int32_t FullKeySize = 0;
  uint16_t LeafValueSize = 0;
  int32_t CompareColumnCount = 0;
  std::vector<TABSKeyColumn> Columns;

 protected:
  friend class TABSKeySearchScope;
  bool null_flags_ = true;  // parts begin with a null flag byte
  // Open TABSKeySearchScope objects, and whether the records that
  // tie-breaks read were found unchanged since the outermost one began.
  int32_t search_depth_ = 0;
  bool records_checked_ = false;

 private:
  // PreparedText8's text, and the part and place it was prepared from.
  platform::PreparedText prepared_text8_;
  std::vector<uint8_t> prepared_part_;
  bool prepared_case_insensitive_ = false;
};

// The comparisons of one search of a page: no record changes until the
// scope ends, so what vouches for the records a tie-break reads is asked
// once per search instead of once per tie-break. Only keys with a
// truncated part break ties; the others are left untouched.
class TABSKeySearchScope {
 public:
  explicit TABSKeySearchScope(TABSBTreeKeyRef& key_ref)
      : key_ref_(key_ref.HasTruncatedColumn() ? &key_ref : nullptr) {
    if (key_ref_ != nullptr && key_ref_->search_depth_++ == 0) key_ref_->records_checked_ = false;
  }
  ~TABSKeySearchScope() {
    if (key_ref_ != nullptr && --key_ref_->search_depth_ == 0) key_ref_->records_checked_ = false;
  }
  TABSKeySearchScope(const TABSKeySearchScope&) = delete;
  TABSKeySearchScope& operator=(const TABSKeySearchScope&) = delete;

 private:
  TABSBTreeKeyRef* key_ref_;
};

// What a record key reference needs of the table: records by address, to
// build full keys for tie-breaks.
class IKeyRecordSource {
 public:
  virtual ~IKeyRecordSource() = default;
  virtual int32_t RecordBufferSize() const = 0;
  // Reads the record into `buffer`; false when there is no such record.
  virtual bool ReadRecord(int32_t session_id, RecordID record_id, uint8_t* buffer) = 0;
  // What vouches that a record reads the same until the log lists it or
  // `generation` moves (TABSBaseRecordManager::ChangeLog); nil: nothing.
  virtual const TABSRecordChangeLog* ChangeLog(uint64_t& generation);
};

// One column as the index definition and the field describe it.
struct TABSKeyColumnSpec {
  int32_t BufferOffset = 0;
  int32_t FieldNo = 0;
  int32_t DataSize = 0;
  int32_t MaxIndexedSize = 0;
  TABSBaseType BaseType = btUnknown;
  bool Descending = false;
  bool CaseInsensitive = false;
};

class TABSRecordKeyRef : public TABSBTreeKeyRef {
 public:
  TABSRecordKeyRef();
  ~TABSRecordKeyRef() override;

  void SetColumnCount(int32_t count) override;
  // Lays the key out. Only text and byte types are ever truncated: any other
  // type keeps its whole value, since its comparison reads all of it.
  void InitColumns(const std::vector<TABSKeyColumnSpec>& columns, IKeyRecordSource* source);

  void BuildKey(const uint8_t* record_buffer, uint8_t* key);
  // A digest of what a key built by BuildKey holds: flags and values, text
  // up to its end, never the bytes BuildKey leaves untouched.
  uint64_t KeyDigest(const uint8_t* key) const;
  void BuildFullKey(const uint8_t* record_buffer, uint8_t* full_key) const;
  // Whether a stored key gives the whole value of each of these fields (by
  // null-bitmap bit): each is a column of the key, and a part cut to its
  // indexed size still holds the text's end. Bytes cut short never do.
  bool KeyHoldsFields(const uint8_t* key, std::span<const int32_t> field_nos) const;
  // Puts the values of these fields from a key that holds them (see
  // KeyHoldsFields) into a record buffer: null bit and value bytes.
  void CopyKeyFields(const uint8_t* key, std::span<const int32_t> field_nos, uint8_t* record_buffer) const;
  void ReadFullKey(RecordID record_id, uint8_t* full_key, int32_t session_id);
  // A partial comparison looks at text columns only over the length of the
  // search value; without `partial` every column compares whole.
  void SetCompareLengths(const uint8_t* record_buffer, bool partial);
  void ClearCompareLengths() override;

  int Compare(uint8_t* key1, const uint8_t* key2, KeyCompare mode, int32_t session_id, const uint8_t* record_id1,
              const uint8_t* record_id2) override;
  int CompareFull(const uint8_t* key1, const uint8_t* key2) override;
  bool SoleText8(TABSText8KeyPlace& place) const override;
  int CompareTiedText8(uint8_t* key1, const uint8_t* key2, int32_t session_id, const uint8_t* record_id2) override;

  const uint8_t* LastRecordBuffer = nullptr;  // of the latest BuildKey, not owned
  IKeyRecordSource* Source = nullptr;         // not owned
  std::vector<int32_t> CompareLengths;        // -1: the whole value

 private:
  int ComparePart(const TABSKeyColumn& column, size_t i, const uint8_t* part1, const uint8_t* part2,
                  int32_t value_size) const;
  // 0 or 1 where the marked prefix comparison of a tie-break is known
  // without collating, else -1.
  int MarkedVerdict(const TABSKeyColumn& column, size_t i, const uint8_t* part1) const;
  int TieBreak(uint8_t* key1, const TABSKeyColumn& column, size_t i, const uint8_t* key2, int32_t session_id,
               const uint8_t* record_id1, const uint8_t* record_id2);
  // The full-key comparison of a tie-break through the cache; false when
  // the cache may not be used.
  bool CompareCached(int32_t session_id, const uint8_t* record_id1, const uint8_t* record_id2, int& result);
  int CompareKeys(uint8_t* key1, const uint8_t* key2, KeyCompare mode, int32_t session_id, const uint8_t* record_id1,
                  const uint8_t* record_id2);
  // The full key of LastRecordBuffer, built once per BuildKey: a search
  // breaks many ties with it. Inline: every such tie-break asks.
  const uint8_t* LastFullKey() {
    if (last_full_key_of_ == LastRecordBuffer && LastRecordBuffer != nullptr) return last_full_key_.get();
    return BuildLastFullKey();
  }
  const uint8_t* BuildLastFullKey();
  // CompareFull(LastFullKey(), full_key2); a key of one 8-bit text column
  // has its text prepared once per BuildKey for the comparisons.
  int CompareLastFull(const uint8_t* full_key2);

  // Scratch space of tie-breaks, made once so that comparing allocates
  // nothing.
  MemBlock full_key1_;
  MemBlock full_key2_;
  MemBlock record_scratch_;
  MemBlock last_full_key_;
  const uint8_t* last_full_key_of_ = nullptr;  // the buffer it was built from, nil: not built
  platform::PreparedText last_full_text_;      // of last_full_key_, when prepared
  bool last_full_text_prepared_ = false;
  std::unique_ptr<TABSFullKeyCache> cache_;  // only with a truncated column
};

// Restores CompareColumnCount and the compare lengths of a record key
// reference when the scope ends, on error paths too: a reference left in a
// partial state would mis-compare every later key.
class KeyRefScope {
 public:
  explicit KeyRefScope(TABSBTreeKeyRef& key_ref);
  ~KeyRefScope();
  KeyRefScope(const KeyRefScope&) = delete;
  KeyRefScope& operator=(const KeyRefScope&) = delete;

 private:
  TABSBTreeKeyRef& key_ref_;
  int32_t column_count_;
};

class TABSPageKeyRef : public TABSBTreeKeyRef {
 public:
  TABSPageKeyRef();
  int Compare(uint8_t* key1, const uint8_t* key2, KeyCompare mode, int32_t session_id, const uint8_t* record_id1,
              const uint8_t* record_id2) override;
  int CompareFull(const uint8_t* key1, const uint8_t* key2) override;
};

}  // namespace roz
