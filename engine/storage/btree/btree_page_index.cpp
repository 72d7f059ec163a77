// Page-number trees over the B-tree pages.
#include "engine/storage/btree/btree_page_index.h"

#include <climits>

#include "engine/core/errors/exception.h"
#include "engine/core/values/little_endian.h"
#include "engine/storage/btree/btree_walk.h"

namespace roz {

namespace {

// First shares its pair with next, and last with prior, so a raised code tells the direction of
// the walk, not which of the two calls was running.
constexpr TABSTreeStepCodes kNextCodes{20099, 20100};
constexpr TABSTreeStepCodes kPriorCodes{20101, 20102};
constexpr TABSTreeStepCodes kFirstCodes{20099, 20100};
constexpr TABSTreeStepCodes kLastCodes{20101, 20102};

// A tree without its root page, by the routine that needed it.
constexpr int32_t kNoRootCode = 20117;
constexpr int32_t kNoRootForFirstCode = 20115;
constexpr int32_t kNoRootForLastCode = 20116;
constexpr int32_t kNoRootForAddCode = 20118;
constexpr int32_t kNoRootForSubtractCode = 20110;

// A path that does not end on a leaf entry.
constexpr int32_t kCounterReadPositionCode = 20107;
constexpr int32_t kCounterWritePositionCode = 20108;
// Raised by whatever reads a page number through a path: GetPageNoAt, EntryAt and the descent in
// FindPageWithRoom.
constexpr int32_t kPageNoPositionCode = 20103;

// A page the tree does not hold, by the routine that looked for it.
constexpr int32_t kUnknownPageForSubtractCode = 20111;
constexpr int32_t kUnknownPageForNextCode = 20104;
constexpr int32_t kUnknownPageForPriorCode = 20105;
constexpr int32_t kUnknownPageForCountCode = 20114;

constexpr int32_t kCounterFullCode = 20106;
constexpr int32_t kCounterEmptyCode = 20112;
constexpr int32_t kRecNoPastCountCode = 20113;
constexpr int32_t kRecordCountMismatchCode = 20292;
constexpr int32_t kEndlessWalkCode = 20306;

// Page 0 can be a root; only negative numbers, such as the -1 left by DropTree, mean that there is
// no tree.
bool HasRoot(int32_t root_page_no) { return root_page_no >= 0; }

}  // namespace

// RootPageNo is replaced without freeing the pages of an earlier tree, so a tree that exists has
// to go through DropTree first. The number is stored only once the new root is set up.
void TABSBTreePageIndex::CreateTree(int32_t session_id) {
  NoteShapeChange();
  TABSBTreePage root(PageManager, KeyRef);
  root.Add(session_id);
  root.InitNewTree();
  RootPageNo = root.GetPageNo();
}

void TABSBTreePageIndex::DropTree(int32_t session_id) {
  if (!HasRoot(RootPageNo)) throw EABSException(kNoRootCode, "Index error: invalid page number");
  NoteShapeChange();
  TABSBTreePage root(PageManager, KeyRef);
  root.Read(session_id, RootPageNo);
  root.FreePages(session_id, KeepRoot::No);
  // From here on the calls that start at the root throw until CreateTree or SetRootPageNo gives a
  // root again.
  RootPageNo = -1;
}

// Unlike DropTree this keeps the root page and its number, so a RootPageNo stored elsewhere stays
// valid. InitNewTree then turns the kept page back into an empty tree.
void TABSBTreePageIndex::EmptyTree(int32_t session_id) {
  if (!HasRoot(RootPageNo)) throw EABSException(kNoRootCode, "Index error: invalid page number");
  NoteShapeChange();
  TABSBTreePage root(PageManager, KeyRef);
  root.Read(session_id, RootPageNo);
  root.FreePages(session_id, KeepRoot::Yes);
  root.InitNewTree();
}

void TABSBTreePageIndex::CheckIntegrity(int32_t session_id) {
  if (!HasRoot(RootPageNo)) throw EABSException(kNoRootCode, "Index error: invalid page number");
  TABSBTreePage root(PageManager, KeyRef);
  root.Read(session_id, RootPageNo);
  TABSKeyPath path;
  root.CheckIntegrity(session_id, path);
}

// The key is the page number as four little-endian bytes, the form GetPageNoAt decodes. On false
// the path does not stand on an entry for page_no, so it must not be passed to GetCounter or
// SetCounter.
bool TABSBTreePageIndex::FindPage(int32_t session_id, int32_t page_no, TABSKeyPath& path) {
  if (!HasRoot(RootPageNo)) throw EABSException(kNoRootCode, "Index error: invalid page number");
  path.Clear();
  uint8_t key[4];
  StoreLE<int32_t>(key, page_no);
  TABSBTreePage root(PageManager, KeyRef);
  root.Read(session_id, RootPageNo);
  return root.FindByCondition(session_id, TreeEnd::First, path, kSearchEqual, key);
}

uint16_t TABSBTreePageIndex::GetCounter(int32_t session_id, const TABSKeyPath& path) {
  uint8_t value[2];
  TABSBTreeWalk(PageManager, KeyRef, session_id).ReadLeafValue(path, value, kCounterReadPositionCode);
  return LoadLE<uint16_t>(value);
}

// Overwrites the counter in place. No entry moves, so NoteShapeChange is not called and the kept
// end leaf stays usable. A 0 written here leaves the entry in the tree; taking it out is the work
// of SubtractFromCounter.
void TABSBTreePageIndex::SetCounter(int32_t session_id, const TABSKeyPath& path, uint16_t value) {
  TABSBTreePage page(PageManager, KeyRef);
  const int32_t index = TABSBTreeWalk(PageManager, KeyRef, session_id).ReadLeaf(path, page, kCounterWritePositionCode);
  // The two bytes are marked dirty before they change; the other in-place counter writes keep the
  // same order.
  page.SetDirtyBytes(page.EntryValue(index), 2);
  StoreLE<uint16_t>(page.EntryValue(index), value);
}

int32_t TABSBTreePageIndex::GetPageNoAt(int32_t session_id, const TABSKeyPath& path) {
  TABSBTreePage page(PageManager, KeyRef);
  const int32_t index = TABSBTreeWalk(PageManager, KeyRef, session_id).ReadLeaf(path, page, kPageNoPositionCode);
  return LoadLE<int32_t>(page.EntryKey(index));
}

bool TABSBTreePageIndex::NextEntry(int32_t session_id, TABSKeyPath& path) {
  return TABSBTreeWalk(PageManager, KeyRef, session_id).NextEntry(path, kNextCodes);
}

bool TABSBTreePageIndex::PriorEntry(int32_t session_id, TABSKeyPath& path) {
  return TABSBTreeWalk(PageManager, KeyRef, session_id).PriorEntry(path, kPriorCodes);
}

bool TABSBTreePageIndex::FindFirstEntry(int32_t session_id, TABSKeyPath& path) {
  if (!HasRoot(RootPageNo)) throw EABSException(kNoRootForFirstCode, "Index error: invalid page number");
  return TABSBTreeWalk(PageManager, KeyRef, session_id).FindFirst(RootPageNo, path, kFirstCodes);
}

bool TABSBTreePageIndex::FindLastEntry(int32_t session_id, TABSKeyPath& path) {
  if (!HasRoot(RootPageNo)) throw EABSException(kNoRootForLastCode, "Index error: invalid page number");
  return TABSBTreeWalk(PageManager, KeyRef, session_id).FindLast(RootPageNo, path, kLastCodes);
}

bool TABSBTreePageIndex::FindPageWithRoom(int32_t session_id, int32_t needed, int32_t& page_no) {
  TABSKeyPath path;
  return FindPageWithRoom(session_id, needed, page_no, path);
}

bool TABSBTreePageIndex::FindPageWithRoom(int32_t session_id, int32_t needed, int32_t& page_no, TABSKeyPath& path) {
  TABSBTreePage leaf(PageManager, KeyRef);
  return FindPageWithRoom(session_id, needed, page_no, path, leaf);
}

// Tries the last leaf from its last entry backwards, then the first leaf from its first entry
// forwards. On true, page_no, path and the pinned leaf all describe the same entry, ready for
// AddToCounterAt. On false page_no is unchanged and the leaf is released; the caller is then
// expected to bring in a new page.
bool TABSBTreePageIndex::FindPageWithRoom(int32_t session_id, int32_t needed, int32_t& page_no, TABSKeyPath& path,
                                          TABSBTreePage& leaf) {
  // Only the two end leaves are looked at: pages in the middle of the tree
  // fill up again through deletes, and a new page is cheaper than a search.
  for (const bool from_end : {true, false}) {
    int32_t index = 0;
    // The kept path is tried only for the last leaf; the pass from the front has to descend from
    // the root.
    if (from_end && TakeEndLeaf(session_id, path, leaf)) {
      index = path.Leaf().EntryIndex;
    } else {
      const bool found = from_end ? FindLastEntry(session_id, path) : FindFirstEntry(session_id, path);
      // No last entry means the whole tree is empty, so the pass from the other end is not worth
      // trying.
      if (!found) {
        leaf.Release();
        return false;
      }
      index = TABSBTreeWalk(PageManager, KeyRef, session_id).ReadLeaf(path, leaf, kPageNoPositionCode);
      // Empty leaves at the end are stepped over by the descent; only the
      // very last leaf is kept.
      if (from_end && leaf.Next() == -1 && PageManager.SoleWriter()) {
        // shape_changes_ counts only changes made through this object, so the path is kept only
        // under SoleWriter. The stamp also ties it to the current root, which SetRootPageNo can
        // replace without a NoteShapeChange.
        end_leaf_ = {true, TABSKeptPathStamp::Now(PageManager, session_id, RootPageNo, shape_changes_), path};
      }
    }
    const int32_t count = leaf.EntryCount();
    // Each pass leaves out one entry of a leaf with two or more. In a tree of a single leaf the
    // passes still cover everything: with 3 entries the first tests 2 and 1, the second 0 and 1. A
    // leaf with one entry still gets its one test.
    const int32_t limit = count - 1 > 1 ? count - 1 : 1;
    for (int32_t tested = 0; tested < limit && index >= 0 && index < count; ++tested) {
      if (HasRoom(LoadLE<uint16_t>(leaf.EntryValue(index)), needed)) {
        page_no = LoadLE<int32_t>(leaf.EntryKey(index));
        // The path still points at the entry where the pass began, so it is moved to the one that
        // was chosen; otherwise AddToCounterAt would see another page number and descend again.
        path.Leaf().EntryIndex = index;
        return true;
      }
      index += from_end ? -1 : 1;
    }
  }
  leaf.Release();
  return false;
}

// The stamp vouches for the path, and the page itself is checked as well before it is used. On
// false the leaf is not pinned by this call and FindPageWithRoom makes the normal descent.
bool TABSBTreePageIndex::TakeEndLeaf(int32_t session_id, TABSKeyPath& path, TABSBTreePage& leaf) {
  const TEndLeaf& end = end_leaf_;
  if (!end.Valid || !end.Stamp.Holds(PageManager, session_id, RootPageNo, shape_changes_)) return false;
  leaf.Read(session_id, end.Path.Leaf().PageNo);
  const int32_t count = leaf.EntryCount();
  // The page must still be a leaf, have no successor and hold an entry. If not, the kept path is
  // dropped so that the next call does not try it again.
  if (!leaf.IsLeaf() || leaf.Next() != -1 || count == 0) {
    leaf.Release();
    end_leaf_.Valid = false;
    return false;
  }
  path = end.Path;
  // Position and count come from the page as it is now, not from the kept path: with 7 entries the
  // path ends on index 6.
  path.Leaf().EntryIndex = count - 1;
  path.Leaf().EntryCount = count;
  return true;
}

// A page already in the tree has its counter raised in place: 300 plus an amount of 200 is stored
// as 500. An unknown page is inserted with the amount as its first counter, without asking
// HasRoom, so the amount has to fit in 16 bits.
void TABSBTreePageIndex::AddToCounter(int32_t session_id, TABSCounterChange change) {
  if (!HasRoot(RootPageNo)) throw EABSException(kNoRootForAddCode, "Index error: invalid page number");
  TABSKeyPath path;
  if (FindPage(session_id, change.PageNo, path)) {
    const uint16_t counter = GetCounter(session_id, path);
    if (!HasRoom(counter, change.Amount)) {
      throw EABSException(kCounterFullCode, "Cannot add data item to page. Page is full");
    }
    SetCounter(session_id, path, static_cast<uint16_t>(counter + change.Amount));
    return;
  }
  uint8_t key[4];
  uint8_t value[2];
  StoreLE<int32_t>(key, change.PageNo);
  StoreLE<uint16_t>(value, static_cast<uint16_t>(change.Amount));
  // Called before the insert, so the kept end leaf is already forgotten should the insert throw
  // halfway.
  NoteShapeChange();
  TABSBTreePage root(PageManager, KeyRef);
  root.Read(session_id, RootPageNo);
  TABSKeyPath insert_path;
  root.InsertEntry(session_id, key, insert_path, value);
}

void TABSBTreePageIndex::AddToCounterAt(int32_t session_id, const TABSKeyPath& path, TABSCounterChange change) {
  TABSBTreePage leaf(PageManager, KeyRef);
  AddToCounterAt(session_id, path, leaf, change);
}

// Saves the descent when the path still fits. The path is only a hint: the page number in change
// decides which counter is raised, and a mismatch falls back to AddToCounter.
void TABSBTreePageIndex::AddToCounterAt(int32_t session_id, const TABSKeyPath& path, TABSBTreePage& leaf,
                                        TABSCounterChange change) {
  if (!HasRoot(RootPageNo)) throw EABSException(kNoRootForAddCode, "Index error: invalid page number");
  // Has to come before the first path.Leaf(), since an empty path has no leaf level.
  if (path.Depth <= 0) throw EABSException(kCounterWritePositionCode, "Index error: invalid position");
  // The leaf pinned by FindPageWithRoom is used as it is; a page is read only when the caller
  // passed an unpinned leaf or one on another page.
  if (!leaf.Pinned() || leaf.GetPageNo() != path.Leaf().PageNo) leaf.Read(session_id, path.Leaf().PageNo);
  const int32_t index = path.Leaf().EntryIndex;
  // A path that no longer leads to the page takes the long way.
  if (!leaf.IsLeaf() || index < 0 || index >= leaf.EntryCount() || LoadLE<int32_t>(leaf.EntryKey(index)) != change.PageNo) {
    // The pin is given up first because AddToCounter descends with page objects of its own and may
    // insert into this very leaf.
    leaf.Release();
    AddToCounter(session_id, change);
    return;
  }
  const uint16_t counter = LoadLE<uint16_t>(leaf.EntryValue(index));
  if (!HasRoom(counter, change.Amount)) throw EABSException(kCounterFullCode, "Cannot add data item to page. Page is full");
  leaf.SetDirtyBytes(leaf.EntryValue(index), 2);
  StoreLE<uint16_t>(leaf.EntryValue(index), static_cast<uint16_t>(counter + change.Amount));
}

// With a negative new_value a counter of 5 and an amount of 1 store 4, while a counter of 1 gives
// 0 and the entry is deleted. With new_value 0 or more the amount is ignored.
void TABSBTreePageIndex::SubtractFromCounter(int32_t session_id, TABSCounterChange change, int32_t new_value) {
  if (!HasRoot(RootPageNo)) throw EABSException(kNoRootForSubtractCode, "Invalid page number");
  TABSKeyPath path;
  if (!FindPage(session_id, change.PageNo, path)) {
    throw EABSException(kUnknownPageForSubtractCode, "Invalid page number");
  }
  // One pin of the leaf reads the counter and writes it back.
  TABSBTreePage leaf(PageManager, KeyRef);
  const int32_t index =
      TABSBTreeWalk(PageManager, KeyRef, session_id).ReadLeaf(path, leaf, kCounterReadPositionCode);
  const uint16_t counter = LoadLE<uint16_t>(leaf.EntryValue(index));
  int32_t result = new_value;
  if (new_value < 0) {
    // An empty counter is an error only when something is to be subtracted; setting an explicit
    // value is allowed from 0 too.
    if (counter == 0) throw EABSException(kCounterEmptyCode, "Index error: page is empty");
    result = counter - change.Amount;
  }
  const auto stored = static_cast<uint16_t>(result);
  if (stored != 0) {
    leaf.SetDirtyBytes(leaf.EntryValue(index), 2);
    StoreLE<uint16_t>(leaf.EntryValue(index), stored);
    return;
  }
  // The delete starts again at the root and can reshape or free this leaf, so it must not stay
  // pinned here.
  leaf.Release();
  uint8_t key[4];
  uint8_t value[2];
  StoreLE<int32_t>(key, change.PageNo);
  // The delete is given the entry as it still stands in the tree, so the value is the old counter,
  // not the new 0.
  StoreLE<uint16_t>(value, counter);
  NoteShapeChange();
  TABSBTreePage root(PageManager, KeyRef);
  root.Read(session_id, RootPageNo);
  TABSKeyPath delete_path;
  root.DeleteEntry(session_id, key, delete_path, value);
}

bool TABSBTreePageIndex::GetFirstPage(int32_t session_id, int32_t& page_no) {
  TEntry entry;
  if (!GetFirstEntry(session_id, entry)) return false;
  page_no = entry.PageNo;
  return true;
}

bool TABSBTreePageIndex::GetLastPage(int32_t session_id, int32_t& page_no) {
  TEntry entry;
  if (!GetLastEntry(session_id, entry)) return false;
  page_no = entry.PageNo;
  return true;
}

// page_no must be in the tree, otherwise this throws; GetEntryAfter accepts a number that is not.
// False means page_no was the last page, and next is then left unchanged.
bool TABSBTreePageIndex::GetNextPage(int32_t session_id, int32_t page_no, int32_t& next) {
  TABSKeyPath path;
  if (!FindPage(session_id, page_no, path)) throw EABSException(kUnknownPageForNextCode, "Invalid page number");
  if (!NextEntry(session_id, path)) return false;
  next = GetPageNoAt(session_id, path);
  return true;
}

bool TABSBTreePageIndex::GetPriorPage(int32_t session_id, int32_t page_no, int32_t& prior) {
  TABSKeyPath path;
  if (!FindPage(session_id, page_no, path)) throw EABSException(kUnknownPageForPriorCode, "Invalid page number");
  if (!PriorEntry(session_id, path)) return false;
  prior = GetPageNoAt(session_id, path);
  return true;
}

// Reads number and counter under one pin, where GetPageNoAt followed by GetCounter would read the
// leaf twice.
TABSBTreePageIndex::TEntry TABSBTreePageIndex::EntryAt(int32_t session_id, const TABSKeyPath& path) {
  TABSBTreePage leaf(PageManager, KeyRef);
  const int32_t index = TABSBTreeWalk(PageManager, KeyRef, session_id).ReadLeaf(path, leaf, kPageNoPositionCode);
  return {LoadLE<int32_t>(leaf.EntryKey(index)), LoadLE<uint16_t>(leaf.EntryValue(index))};
}

bool TABSBTreePageIndex::GetFirstEntry(int32_t session_id, TEntry& entry) {
  TABSKeyPath path;
  if (!FindFirstEntry(session_id, path)) return false;
  entry = EntryAt(session_id, path);
  return true;
}

bool TABSBTreePageIndex::GetLastEntry(int32_t session_id, TEntry& entry) {
  TABSKeyPath path;
  if (!FindLastEntry(session_id, path)) return false;
  entry = EntryAt(session_id, path);
  return true;
}

// In a tree with pages 3, 7 and 9, searching for 5 with First and kSearchGreater gives 7, and with
// Last and kSearchLess gives 3. The entry is written only on true.
bool TABSBTreePageIndex::FindEntryBy(int32_t session_id, TreeEnd end, uint8_t kind, int32_t page_no, TEntry& entry) {
  if (!HasRoot(RootPageNo)) throw EABSException(kNoRootCode, "Index error: invalid page number");
  TABSKeyPath path;
  uint8_t key[4];
  StoreLE<int32_t>(key, page_no);
  TABSBTreePage root(PageManager, KeyRef);
  root.Read(session_id, RootPageNo);
  if (!root.FindByCondition(session_id, end, path, kind, key)) return false;
  // The path now holds the position, so the root's pin is dropped before EntryAt pins the leaf,
  // which in a one-level tree is the same page.
  root.Release();
  entry = EntryAt(session_id, path);
  return true;
}

bool TABSBTreePageIndex::GetEntryAfter(int32_t session_id, int32_t page_no, TEntry& entry) {
  return FindEntryBy(session_id, TreeEnd::First, kSearchGreater, page_no, entry);
}

bool TABSBTreePageIndex::GetEntryBefore(int32_t session_id, int32_t page_no, TEntry& entry) {
  return FindEntryBy(session_id, TreeEnd::Last, kSearchLess, page_no, entry);
}

// Descends once to the first entry, then follows the leaves' Next links without going back through
// the nodes. The leaf stays pinned while visit runs and its entries are read by index, so visit
// must not insert into or delete from this tree.
void TABSBTreePageIndex::WalkEntries(int32_t session_id, const std::function<bool(int32_t, uint16_t)>& visit) {
  TABSKeyPath path;
  if (!FindFirstEntry(session_id, path)) return;
  TABSBTreePage leaf(PageManager, KeyRef);
  leaf.Read(session_id, path.Leaf().PageNo);
  const int32_t page_count = PageManager.GetPageCount();
  // A tree cannot have more leaves than the store has pages, so passing this bound means that the
  // Next links form a loop. When no page count is known, INT32_MAX still ends the walk.
  const int64_t bound = page_count > 0 ? page_count : INT32_MAX;
  for (int64_t pages = 0;; ++pages) {
    if (pages > bound) leaf.RaiseIntegrity(kEndlessWalkCode, 0);
    for (int32_t i = 0; i < leaf.EntryCount(); ++i) {
      if (!visit(LoadLE<int32_t>(leaf.EntryKey(i)), LoadLE<uint16_t>(leaf.EntryValue(i)))) return;
    }
    if (leaf.Next() == -1) return;
    leaf.Read(session_id, leaf.Next());
  }
}

// --- record pages ----------------------------------------------------------

bool TABSBTreeRecordPageIndex::HasRoom(uint16_t value, int32_t) const { return value < MaxRecordsPerPage; }

void TABSBTreeRecordPageIndex::AddToCounter(int32_t session_id, TABSCounterChange change) {
  TABSBTreePageIndex::AddToCounter(session_id, change);
}

void TABSBTreeRecordPageIndex::SubtractFromCounter(int32_t session_id, int32_t page_no,
                                                   std::optional<uint16_t> new_value) {
  // A missing new_value becomes -1, which selects the subtraction of one record. A given 0 is
  // passed on as 0 and removes the page.
  TABSBTreePageIndex::SubtractFromCounter(session_id, {page_no, 1}, new_value ? *new_value : -1);
}

// Adds up counters until the running sum passes rec_no. With counters 10, 5 and 8, record 12 is
// not among the first 10, but 10 + 5 is above 12, so it lies in the second page at offset 2. The
// cost grows with the number of pages before the record.
void TABSBTreeRecordPageIndex::FindPageByRecNo(int32_t session_id, int32_t& page_no, int32_t& offset,
                                               int64_t rec_no) {
  int64_t sum = 0;
  bool found = false;
  WalkEntries(session_id, [&](int32_t page, uint16_t counter) {
    if (sum + counter > rec_no) {
      page_no = page;
      offset = static_cast<int32_t>(rec_no - sum);
      found = true;
      return false;
    }
    sum += counter;
    return true;
  });
  // A negative rec_no would match the first page at once, so its sign is tested as well. By then
  // page_no and offset may already have been written; they mean nothing after the throw.
  if (!found || rec_no < 0) throw EABSException(kRecNoPastCountCode, "Cannot set RecNo greater than RecordCount");
}

void TABSBTreeRecordPageIndex::CountRecordsBefore(int32_t session_id, int32_t page_no, int64_t& count,
                                                  int64_t extra) {
  TABSKeyPath path;
  // Without this lookup a page missing from the tree would quietly yield the total of all pages.
  if (!FindPage(session_id, page_no, path)) throw EABSException(kUnknownPageForCountCode, "Invalid page number");
  int64_t sum = 0;
  WalkEntries(session_id, [&](int32_t page, uint16_t counter) {
    if (page == page_no) return false;
    sum += counter;
    return true;
  });
  // The page's own counter is left out; extra stands for the part the caller adds. With counters
  // 10, 5 and 8, the third page and an extra of 2 give 17.
  count = sum + extra;
}

void TABSBTreeRecordPageIndex::CheckRecordCount(int32_t session_id, int64_t expected) {
  int64_t sum = 0;
  WalkEntries(session_id, [&](int32_t, uint16_t counter) {
    sum += counter;
    return true;
  });
  if (sum != expected) {
    throw EABSException(kRecordCountMismatchCode,
                        "Invalid table RecordPageIndex or MostUpdated. RecordPageIndex.RecordCount=%d, "
                        "MostUpdated.RecordCount=%d",
                        {sum, expected});
  }
}

// --- BLOB pages --------------------------------------------------------------

bool TABSBTreeBlobPageIndex::HasRoom(uint16_t value, int32_t needed) const {
  // Widened to 64 bits so that a large needed cannot overflow the sum. The comparison is strict:
  // with a PageDataSize of 4000 and 3000 bytes used, 997 more are accepted and 998 are not.
  return static_cast<int64_t>(value) + needed < PageManager.PageDataSize() - 2;
}

void TABSBTreeBlobPageIndex::AddToCounter(int32_t session_id, TABSCounterChange change) {
  TABSBTreePageIndex::AddToCounter(session_id, change);
}

void TABSBTreeBlobPageIndex::SubtractFromCounter(int32_t session_id, TABSCounterChange change) {
  // The -1 always selects subtraction, so a BLOB page leaves the tree when its last used bytes are
  // freed.
  TABSBTreePageIndex::SubtractFromCounter(session_id, change, -1);
}

// The result is wider than the counter so that -1 cannot be mistaken for a stored value, which
// runs from 0 to 65535.
int32_t TABSBTreeBlobPageIndex::GetUsedBytes(int32_t session_id, int32_t page_no) {
  TABSKeyPath path;
  if (!FindPage(session_id, page_no, path)) return -1;
  return GetCounter(session_id, path);
}

}  // namespace roz
