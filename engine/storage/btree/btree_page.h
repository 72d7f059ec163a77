// B-tree pages: the page object, its header and entries, splits and
// merges. The tree algorithms run in the leaf and node controllers
// (btree_leaf_controller.h, btree_node_controller.h); the walks along a
// tree's leaf level are in btree_walk.h.
//
// A B-tree page is a cache page of type 12 (TableIndex). Its B-tree part
// starts at the page's data area (after the 40-byte page header of disk and
// temporary pages, at the start of an in-memory page). All numbers are
// little-endian:
//
//   offset  size  field
//   0       u8    root: 1 on the root page of a tree
//   1       u8    leaf: 1 on a leaf page, 0 on a node page
//   2       i32   previous page of the same level, -1 for none
//   6       i32   next page of the same level, -1 for none
//   10      u8    new-tree mark: 1 on a page made as the first of a tree
//   11      u8    has record ID: every entry carries 6 more bytes (written 0)
//   12      u16   key size of every entry
//   14      u16   entry count
//   16      u16   extra header size after these 18 bytes (written 0)
//
// Entries follow the header, packed, in key order; entry i starts at
// header size + i * entry size. Entry size = key size + value size (+ 6
// when the has-record-ID flag is set). A leaf entry is a key and a value of
// the key reference's leaf value size (a 6-byte record address, or a u16
// counter in page-number trees); a node entry is a key and the i32 page
// number of its child, which holds the keys from that entry's key up to
// the next entry's key. Node searches never compare the key of entry 0; in
// the leftmost node of every node level it is all zero bytes. All pages of
// one level form a doubly linked list across parents.
//
// While an entry is being inserted the page buffer may hold one entry more
// than fits; the page is split before the operation ends. The root keeps
// its page number for the life of the tree.
//
// Every page read is checked against the key reference and the page size
// before any entry is touched, so that a damaged file gives an engine error
// instead of reads and writes outside the buffer.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/values/little_endian.h"
#include "engine/core/values/record_address.h"
#include "engine/storage/table/index_key_path.h"
#include "engine/storage/btree/btree_key_ref.h"
#include "engine/storage/btree/btree_leaf_controller.h"
#include "engine/storage/btree/btree_node_controller.h"
#include "engine/storage/pages/page_controller.h"
#include "engine/storage/pages/page_manager.h"

namespace roz {

// Offsets in the B-tree header above.
namespace btree_layout {
inline constexpr int kRootOffset = 0;
inline constexpr int kLeafOffset = 1;
inline constexpr int kPreviousOffset = 2;
inline constexpr int kNextOffset = 6;
inline constexpr int kNewTreeOffset = 10;
inline constexpr int kHasRecordIDOffset = 11;
inline constexpr int kKeySizeOffset = 12;
inline constexpr int kEntryCountOffset = 14;
inline constexpr int kExtraHeaderOffset = 16;
inline constexpr int32_t kNodeValueSize = 4;
}  // namespace btree_layout

// SearchPage: leftmost, rightmost or any matching entry.
enum class MatchMode : uint8_t { Leftmost = 0, Rightmost = 1, Any = 2 };

// Search condition kinds.
inline constexpr uint8_t kSearchNone = 0;
inline constexpr uint8_t kSearchEqual = 1;
inline constexpr uint8_t kSearchLess = 2;
inline constexpr uint8_t kSearchGreater = 3;
inline constexpr uint8_t kSearchLessOrEqual = 4;
inline constexpr uint8_t kSearchGreaterOrEqual = 5;

// SearchPage results.
inline constexpr int kSearchFound = 1;
inline constexpr int kSearchNotFound = 2;
inline constexpr int kSearchEmptyPage = 5;

struct TABSPageSearch {
  int Result = kSearchEmptyPage;
  int32_t Index = 0;
};

class TABSFirstEntryMemo;

// One pinned B-tree page. The pin is taken by Read or Add and released by
// the destructor (or Release) on every path.
class TABSBTreePage : public TABSPageController {
 public:
  static constexpr int32_t kBaseHeaderSize = 18;

  TABSBTreePage(TABSPageManager& page_manager, TABSBTreeKeyRef& key_ref);
  ~TABSBTreePage() override;
  TABSBTreePage(const TABSBTreePage&) = delete;
  TABSBTreePage& operator=(const TABSBTreePage&) = delete;

  // Pins and checks an existing page of the tree.
  void Read(int32_t session_id, int32_t page_no);
  // Pins a new page and clears its B-tree header.
  void Add(int32_t session_id);
  void Release() noexcept;
  bool Pinned() const { return Page != nullptr; }
  // Takes over the pin of `other`, which ends unpinned.
  void TakePin(TABSBTreePage& other) noexcept;

  // Header.
  bool IsRoot() const;
  void SetRoot(bool root);
  bool IsLeaf() const { return Tree()[btree_layout::kLeafOffset] != 0; }
  void SetLeaf(bool leaf);
  int32_t Previous() const;
  void SetPrevious(int32_t page_no);
  int32_t Next() const;
  void SetNext(int32_t page_no);
  bool HasRecordID() const { return Tree()[btree_layout::kHasRecordIDOffset] != 0; }
  uint16_t KeySize() const { return LoadLE<uint16_t>(Tree() + btree_layout::kKeySizeOffset); }
  void SetKeySize(uint16_t size);
  int32_t EntryCount() const { return LoadLE<uint16_t>(Tree() + btree_layout::kEntryCountOffset); }
  void SetEntryCount(int32_t count);
  uint16_t ExtraHeaderSize() const { return LoadLE<uint16_t>(Tree() + btree_layout::kExtraHeaderOffset); }
  void SetNewTreeMark(bool mark);

  // Inline: a search calls these once per entry it compares.
  int32_t HeaderSize() const { return kBaseHeaderSize + ExtraHeaderSize(); }
  int32_t ValueSize() const { return IsLeaf() ? KeyRef.LeafValueSize : btree_layout::kNodeValueSize; }
  int32_t EntrySize() const { return KeySize() + ValueSize() + (HasRecordID() ? RecordID::kSize : 0); }
  uint8_t* EntryKey(int32_t index) const { return Tree() + HeaderSize() + index * EntrySize(); }
  uint8_t* EntryValue(int32_t index) const { return EntryKey(index) + KeySize(); }
  void GetEntryKey(int32_t index, uint8_t* dest) const;
  void GetEntryValue(int32_t index, uint8_t* dest) const;
  void SetEntryKey(int32_t index, const uint8_t* source);
  // The child page of a node entry; a number that cannot name a page is
  // an integrity violation.
  int32_t ChildAt(int32_t index) const;

  void Clear();
  void InitNewTree();
  void CopyFrom(const TABSBTreePage& source, int32_t start, int32_t count);
  void AppendFrom(const TABSBTreePage& source, int32_t start, int32_t count);
  void PrependFrom(const TABSBTreePage& source, int32_t start, int32_t count);

  // Forwarded to the controller of the page's kind.
  void InsertEntry(int32_t session_id, uint8_t* key, TABSKeyPath& path, const uint8_t* value);
  bool DeleteEntry(int32_t session_id, uint8_t* key, TABSKeyPath& path, const uint8_t* value);
  void FreePages(int32_t session_id, KeepRoot keep_root, int32_t depth = 0);
  void CheckIntegrity(int32_t session_id, TABSKeyPath& path);
  bool FindEntry(int32_t session_id, uint8_t* key, TABSKeyPath& path, const uint8_t* value);
  bool FindFirst(int32_t session_id, TABSKeyPath& path);
  bool FindLast(int32_t session_id, TABSKeyPath& path);
  bool FindByCondition(int32_t session_id, TreeEnd end, TABSKeyPath& path, uint8_t kind, uint8_t* key,
                       TABSFirstEntryMemo* memo = nullptr);
  bool GetFirstEntry(int32_t session_id, uint8_t* dest_key, uint8_t* dest_value, int32_t depth = 0);
  bool GetLastEntry(int32_t session_id, uint8_t* dest_key, uint8_t* dest_value, int32_t depth = 0);
  void InsertNodeEntry(int32_t session_id, const uint8_t* key, TABSKeyPath& path, int32_t child);
  void DeleteNodeEntry(int32_t session_id, TABSKeyPath& path, MergedInto merged_into);

  // Takes the descent an insert of (key, value) takes from this page,
  // changing nothing: `path` gets the nodes passed and the leaf with the
  // index that insert goes to; this object ends pinned on that leaf.
  void DescendToPlace(int32_t session_id, uint8_t* key, const uint8_t* value, TABSKeyPath& path);
  // The same for (key, lowest), `lowest` being a value below every stored
  // one: the leaf's index is that of its first entry not below the key.
  // True when that entry holds the key.
  bool DescendAheadOfKey(int32_t session_id, uint8_t* key, const uint8_t* lowest, TABSKeyPath& path);
  // Inserts (key, value) into this leaf at the index that ends `path` (of
  // a descent above, the tree unchanged since; for DescendAheadOfKey a key
  // no entry holds), splitting as InsertEntry does. True: `path` leads to
  // the new entry and this object stays pinned on its leaf; false: the
  // leaf split.
  bool InsertAtPlace(int32_t session_id, const uint8_t* key, const uint8_t* value, TABSKeyPath& path);

  // Controller helpers.
  // The child a descent for one (key, value) takes from this node.
  int32_t DescentIndex(int32_t session_id, uint8_t* key, const uint8_t* value);
  int CompareKeyAt(KeyCompare mode, int32_t session_id, int32_t index, uint8_t* key);
  int CompareRecordIDAt(const uint8_t* record_id, int32_t index) const;
  // The last entry of the run of entries equal to the key that begins at
  // `index`.
  int32_t LastOfRun(KeyCompare mode, int32_t session_id, uint8_t* key, int32_t index);
  // The last entry after `taken` (an entry the end takes, or the one before
  // the first to test, -1 at most) that an end condition of `kind` takes:
  // kSearchEqual (entries equal to the key), kSearchLess or
  // kSearchLessOrEqual, the entries after `taken` rising. `taken` where
  // the entry after it is past the end already.
  int32_t LastTaken(KeyCompare mode, int32_t session_id, uint8_t* key, int32_t taken, uint8_t kind);
  TABSPageSearch SearchPage(KeyCompare mode, int32_t session_id, uint8_t* key, const uint8_t* record_id,
                            int32_t low, MatchMode match);
  void InsertEntryAt(const uint8_t* key, const uint8_t* value, int32_t index);
  void DeleteEntryAt(int32_t index);
  // Before a leaf gains or loses the entry at `index`: the first entries
  // kept from this leaf go when its entry 0 changes.
  void ForgetFirstEntryAt(int32_t index);
  bool CanInsert() const;
  bool IsOverflow() const;
  bool IsUnderflow() const;
  bool CanMerge(const TABSBTreePage& other) const;
  // Splits the page that overflowed when its entry `inserted_at` went in.
  void Split(int32_t session_id, TABSKeyPath& path, int32_t inserted_at);
  bool HandleUnderflow(int32_t session_id, TABSKeyPath& path);
  bool TryMerge(int32_t session_id, int32_t sibling, TABSKeyPath& path);

  // How many pages a walk along links may visit before it must have met a
  // circle: the store's page count.
  int64_t LinkWalkBound() const;
  // Whether a walk of `steps` has passed that bound. The count is read
  // once per walk and only past the first steps, which never exceed it:
  // reading it takes the file lock.
  class TWalkGuard {
   public:
    explicit TWalkGuard(const TABSBTreePage& page) : page_(page) {}
    bool Exceeded(int64_t steps) {
      if (steps <= 1) return false;
      if (bound_ < 0) bound_ = page_.LinkWalkBound();
      return steps > bound_;
    }

   private:
    const TABSBTreePage& page_;
    int64_t bound_ = -1;
  };
  // "Index integrity violated. PageNo=%d EntryNo=%d" with the given code.
  [[noreturn]] void RaiseIntegrity(int32_t code, int32_t entry_no) const;

  TABSPageManager& Manager;
  TABSBTreeKeyRef& KeyRef;
  int32_t SessionID = 0;
  // Set on the root of an insert or a delete: the descent compares with
  // the first entries kept there, and the change, with the merges it
  // makes (handed on to the pages it reaches), forgets those it changes.
  // A split changes none: the page split keeps its entry 0, and the new
  // page's number is in no kept entry (a page that leaves the tree is
  // forgotten as it goes).
  TABSFirstEntryMemo* FirstEntries = nullptr;
  // Set on the root of a FindByCondition whose caller goes on in the leaf
  // it reaches (handed on to the pages it descends to): the pin of that
  // leaf passes to this page object, so that it is not read again.
  TABSBTreePage* KeepLeaf = nullptr;

 private:
  // The node levels of a descent for (key, value) into `path`; ends
  // pinned on the leaf reached.
  void DescendToLeaf(int32_t session_id, uint8_t* key, const uint8_t* value, TABSKeyPath& path);
  void SplitRoot(int32_t session_id, TABSKeyPath& path);
  void SplitPage(int32_t session_id, TABSKeyPath& path, int32_t inserted_at);
  void MergeIntoPrior(int32_t session_id, TABSBTreePage& prior, TABSKeyPath& path);
  void MergeIntoNext(int32_t session_id, TABSBTreePage& next, TABSKeyPath& path);
  void CheckHeader();
  // Announces that `entries` entries from `index` move `by` places within
  // themselves, and that the count changes.
  void SetDirtyShift(int32_t index, int32_t entries, int32_t by);
  TABSBTreePageController& Controller();
  // The page's owner is Manager: its header size is read inline.
  uint8_t* Tree() const { return Page->Buffer() + Manager.PageHeaderSize(); }

  TABSBTreeLeafController leaf_controller_;
  TABSBTreeNodeController node_controller_;
};

}  // namespace roz
