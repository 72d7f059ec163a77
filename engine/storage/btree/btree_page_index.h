// Page-number trees: a B-tree per record or BLOB store whose key is a page
// number and whose value is a u16 counter of that page (records in a record
// page, used bytes in a BLOB page). They find pages with room and map
// record numbers to pages. A page whose counter drops to 0 leaves the tree.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "engine/storage/btree/btree_path_stamp.h"
#include "engine/storage/table/index_key_path.h"
#include "engine/storage/btree/btree_key_ref.h"
#include "engine/storage/btree/btree_page.h"
#include "engine/storage/pages/page_manager.h"

namespace roz {

// A change of one page's counter; named fields, so that the page number and
// the amount cannot trade places.
struct TABSCounterChange {
  int32_t PageNo = -1;
  int32_t Amount = 0;
};

class TABSBTreePageIndex {
 public:
  explicit TABSBTreePageIndex(TABSPageManager& page_manager) : PageManager(page_manager) {}
  virtual ~TABSBTreePageIndex() = default;
  TABSBTreePageIndex(const TABSBTreePageIndex&) = delete;
  TABSBTreePageIndex& operator=(const TABSBTreePageIndex&) = delete;

  // Whether a page whose counter is `value` takes `needed` more.
  virtual bool HasRoom(uint16_t value, int32_t needed) const = 0;

  void CreateTree(int32_t session_id);
  void DropTree(int32_t session_id);
  void EmptyTree(int32_t session_id);
  void SetRootPageNo(int32_t root_page_no) { RootPageNo = root_page_no; }

  bool FindPage(int32_t session_id, int32_t page_no, TABSKeyPath& path);
  uint16_t GetCounter(int32_t session_id, const TABSKeyPath& path);
  void SetCounter(int32_t session_id, const TABSKeyPath& path, uint16_t value);
  int32_t GetPageNoAt(int32_t session_id, const TABSKeyPath& path);
  bool FindPageWithRoom(int32_t session_id, int32_t needed, int32_t& page_no);
  // The same, with the path to the page's entry for AddToCounterAt.
  bool FindPageWithRoom(int32_t session_id, int32_t needed, int32_t& page_no, TABSKeyPath& path);
  // The same, leaving `leaf` pinned on the entry's leaf when true, for the
  // AddToCounterAt that takes it.
  bool FindPageWithRoom(int32_t session_id, int32_t needed, int32_t& page_no, TABSKeyPath& path,
                        TABSBTreePage& leaf);
  bool GetFirstPage(int32_t session_id, int32_t& page_no);
  bool GetLastPage(int32_t session_id, int32_t& page_no);
  bool GetNextPage(int32_t session_id, int32_t page_no, int32_t& next);
  bool GetPriorPage(int32_t session_id, int32_t page_no, int32_t& prior);
  // The entry of the first (last) page, or of the first page numbered above
  // (the last below) page_no, which need not be in the tree, with its
  // counter: one descent, for walks that check each page against its count.
  struct TEntry {
    int32_t PageNo = -1;
    uint16_t Counter = 0;
  };
  bool GetFirstEntry(int32_t session_id, TEntry& entry);
  bool GetLastEntry(int32_t session_id, TEntry& entry);
  bool GetEntryAfter(int32_t session_id, int32_t page_no, TEntry& entry);
  bool GetEntryBefore(int32_t session_id, int32_t page_no, TEntry& entry);
  // Raises on a damaged tree with the code of the violation.
  void CheckIntegrity(int32_t session_id);

  int32_t RootPageNo = -1;
  TABSPageKeyRef KeyRef;
  TABSPageManager& PageManager;

 protected:
  // A page with room for the amount gains it; a page not in the tree
  // comes in with the amount.
  void AddToCounter(int32_t session_id, TABSCounterChange change);
  // AddToCounter where `path` (of FindPageWithRoom, the tree unchanged
  // since) leads to the page's entry: no second descent.
  void AddToCounterAt(int32_t session_id, const TABSKeyPath& path, TABSCounterChange change);
  // The same with the leaf FindPageWithRoom left pinned (read again when
  // it is another page or not pinned).
  void AddToCounterAt(int32_t session_id, const TABSKeyPath& path, TABSBTreePage& leaf, TABSCounterChange change);
  // new_value < 0: the counter goes down by the amount; else it becomes
  // new_value. A result of 0 removes the page from the tree.
  void SubtractFromCounter(int32_t session_id, TABSCounterChange change, int32_t new_value);
  bool NextEntry(int32_t session_id, TABSKeyPath& path);
  bool PriorEntry(int32_t session_id, TABSKeyPath& path);
  bool FindFirstEntry(int32_t session_id, TABSKeyPath& path);
  bool FindLastEntry(int32_t session_id, TABSKeyPath& path);
  // Calls `visit`(page number, counter) for the entries in key order until
  // it answers false.
  void WalkEntries(int32_t session_id, const std::function<bool(int32_t, uint16_t)>& visit);

 private:
  // Pins `leaf` on the tree's last leaf as FindPageWithRoom last met it
  // and gives the path to its last entry, while the tree kept its shape;
  // false for the descent.
  bool TakeEndLeaf(int32_t session_id, TABSKeyPath& path, TABSBTreePage& leaf);
  // The entry a search for `kind` of page_no from the tree's `end` meets.
  bool FindEntryBy(int32_t session_id, TreeEnd end, uint8_t kind, int32_t page_no, TEntry& entry);
  TEntry EntryAt(int32_t session_id, const TABSKeyPath& path);
  void NoteShapeChange() noexcept {
    ++shape_changes_;
    end_leaf_.Valid = false;
  }

  // Every insert of a page runs FindPageWithRoom, which starts at the last
  // leaf: its path is kept while the stamp holds, this tree's changes being
  // those of its entries (counters aside).
  struct TEndLeaf {
    bool Valid = false;
    TABSKeptPathStamp Stamp;
    TABSKeyPath Path;
  };
  TEndLeaf end_leaf_;
  uint64_t shape_changes_ = 0;
};

class TABSBTreeRecordPageIndex : public TABSBTreePageIndex {
 public:
  using TABSBTreePageIndex::TABSBTreePageIndex;
  bool HasRoom(uint16_t value, int32_t needed) const override;

  void AddToCounter(int32_t session_id, TABSCounterChange change);
  using TABSBTreePageIndex::AddToCounterAt;
  // The counter goes down by one, or becomes new_value when given.
  void SubtractFromCounter(int32_t session_id, int32_t page_no, std::optional<uint16_t> new_value = std::nullopt);
  // The page holding record RecNo (0-based) and the record's place in it.
  void FindPageByRecNo(int32_t session_id, int32_t& page_no, int32_t& offset, int64_t rec_no);
  void CountRecordsBefore(int32_t session_id, int32_t page_no, int64_t& count, int64_t extra);
  void CheckRecordCount(int32_t session_id, int64_t expected);
  // Each record page and its counter, in page order, until `visit` says false.
  using TABSBTreePageIndex::WalkEntries;

  int32_t MaxRecordsPerPage = 0;
};

class TABSBTreeBlobPageIndex : public TABSBTreePageIndex {
 public:
  using TABSBTreePageIndex::TABSBTreePageIndex;
  bool HasRoom(uint16_t value, int32_t needed) const override;

  // Amount: the bytes added or freed.
  void AddToCounter(int32_t session_id, TABSCounterChange change);
  void SubtractFromCounter(int32_t session_id, TABSCounterChange change);
  // -1 when the page is not in the tree.
  int32_t GetUsedBytes(int32_t session_id, int32_t page_no);
};

}  // namespace roz
