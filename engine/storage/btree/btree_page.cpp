// B-tree pages and controllers: search, insert with splits, delete with
// merges, positioning, freeing and the integrity check.
#include "engine/storage/btree/btree_page.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstring>

#include "engine/core/errors/exception.h"
#include "engine/core/values/little_endian.h"
#include "engine/core/memory/memory_manager.h"
#include "engine/storage/btree/btree_first_entry_memo.h"
#include "engine/storage/file/page_header.h"

namespace roz {

namespace {

using namespace btree_layout;

// Integrity codes of checks made when a page is read or walked.
constexpr int32_t kBadHeaderCode = 20303;
constexpr int32_t kBadLinkCode = 20304;
constexpr int32_t kBadChildCode = 20305;
constexpr int32_t kEndlessWalkCode = 20306;
constexpr int32_t kBadEntryCode = 20307;

// Checks of the tree's order and links made by CheckIntegrity.
constexpr int32_t kLeafOutOfOrderCode = 20028;
constexpr int32_t kNodeOutOfOrderCode = 20029;
constexpr int32_t kChildPastKeyCode = 20030;
constexpr int32_t kChildBelowKeyCode = 20031;
constexpr int32_t kCircularLinkCode = 20032;
constexpr int32_t kBadPreviousLinkCode = 20033;
constexpr int32_t kBadNextLinkCode = 20034;
constexpr int32_t kDuplicateAcrossChildrenCode = 20194;

// Misuse of a page by the tree code.
constexpr int32_t kInsertIntoLeafCode = 20020;
constexpr int32_t kDeleteFromLeafCode = 20024;
constexpr int32_t kEmptyPageCode = 20025;

constexpr const char* kIntegrityMessage = "Index integrity violated. PageNo=%d EntryNo=%d";

MemBlock ScratchKey(const TABSBTreeKeyRef& key_ref) { return key_ref.AllocKey(); }

// A zeroed key or value copied out of a page, on the stack when it fits:
// a descent that meets tied separators takes one per comparison.
class ScratchBytes {
 public:
  explicit ScratchBytes(int32_t size) {
    const size_t bytes = static_cast<size_t>(std::max(size, 1));
    if (bytes > sizeof(inline_)) {
      heap_ = MemBlock(static_cast<uint8_t*>(MemoryManager().AllocMem(static_cast<int64_t>(bytes))));
      data_ = heap_.get();
    }
    std::memset(data_, 0, bytes);
  }
  ScratchBytes(const ScratchBytes&) = delete;
  ScratchBytes& operator=(const ScratchBytes&) = delete;
  uint8_t* get() { return data_; }

 private:
  alignas(8) uint8_t inline_[256];
  MemBlock heap_;
  uint8_t* data_ = inline_;
};

MemBlock ScratchValue() {
  return MemBlock(static_cast<uint8_t*>(MemoryManager().AllocMem(RecordID::kSize + kNodeValueSize)));
}

// The leftmost leaf of the subtree under `page`, the page itself when it is
// a leaf; -1 when a node on the way has no child.
int32_t LeftmostLeaf(const TABSBTreePage& page, int32_t session_id) {
  if (page.IsLeaf()) return page.GetPageNo();
  if (page.EntryCount() == 0) return -1;
  TABSBTreePage below(page.Manager, page.KeyRef);
  below.Read(session_id, page.ChildAt(0));
  for (int32_t depth = 1; !below.IsLeaf(); ++depth) {
    if (depth > TABSKeyPath::kMaxLevels) below.RaiseIntegrity(kBadChildCode, 0);
    if (below.EntryCount() == 0) return -1;
    below.Read(session_id, below.ChildAt(0));
  }
  return below.GetPageNo();
}

}  // namespace

// --- page object -----------------------------------------------------------

TABSBTreePage::TABSBTreePage(TABSPageManager& page_manager, TABSBTreeKeyRef& key_ref)
    : TABSPageController(nullptr), Manager(page_manager), KeyRef(key_ref), leaf_controller_(*this),
      node_controller_(*this) {}

TABSBTreePage::~TABSBTreePage() { Release(); }

void TABSBTreePage::Release() noexcept {
  if (Page != nullptr) {
    Manager.PutPage(*Page);
    Page = nullptr;
  }
}

void TABSBTreePage::Read(int32_t session_id, int32_t page_no) {
  Release();
  if (page_no < 0) throw EABSException(kBadChildCode, kIntegrityMessage, {page_no, -1});
  SessionID = session_id;
  Page = Manager.GetPage(session_id, page_no, ptTableIndex, true);
  assert(&Page->Owner() == &Manager);
  try {
    CheckHeader();
  } catch (...) {
    Release();
    throw;
  }
}

void TABSBTreePage::Add(int32_t session_id) {
  Release();
  SessionID = session_id;
  Page = Manager.AddPage(session_id, ptTableIndex);
  assert(&Page->Owner() == &Manager);
  Clear();
}

void TABSBTreePage::CheckHeader() {
  // Every pin runs this: the header is read once into locals, where the
  // accessors would each find the buffer again.
  const uint8_t* tree = Tree();
  const int32_t data_size = Manager.PageDataSize();
  const uint8_t leaf = tree[kLeafOffset];
  const uint8_t has_record_id = tree[kHasRecordIDOffset];
  const uint16_t key_size = LoadLE<uint16_t>(tree + kKeySizeOffset);
  const bool flags_ok = tree[kRootOffset] <= 1 && leaf <= 1 && has_record_id <= 1;
  if (!flags_ok || key_size != KeyRef.KeySize || data_size < kBaseHeaderSize) {
    RaiseIntegrity(kBadHeaderCode, -1);
  }
  const int32_t count = LoadLE<uint16_t>(tree + kEntryCountOffset);
  const int64_t header = kBaseHeaderSize + LoadLE<uint16_t>(tree + kExtraHeaderOffset);
  const int64_t entry_size = static_cast<int64_t>(key_size) + (leaf != 0 ? KeyRef.LeafValueSize : kNodeValueSize) +
                             (has_record_id != 0 ? RecordID::kSize : 0);
  if (header + count * entry_size > data_size) RaiseIntegrity(kBadHeaderCode, count);
  if (LoadLE<int32_t>(tree + kPreviousOffset) < -1 || LoadLE<int32_t>(tree + kNextOffset) < -1) {
    RaiseIntegrity(kBadLinkCode, -1);
  }
}

void TABSBTreePage::RaiseIntegrity(int32_t code, int32_t entry_no) const {
  throw EABSException(code, kIntegrityMessage, {Page != nullptr ? GetPageNo() : -1, entry_no});
}

int64_t TABSBTreePage::LinkWalkBound() const {
  const int32_t count = Manager.GetPageCount();
  return count > 0 ? count : INT32_MAX;
}

bool TABSBTreePage::IsRoot() const { return Tree()[kRootOffset] != 0; }
void TABSBTreePage::SetRoot(bool root) {
  SetDirty();
  Tree()[kRootOffset] = root ? 1 : 0;
}
void TABSBTreePage::SetLeaf(bool leaf) {
  SetDirty();
  Tree()[kLeafOffset] = leaf ? 1 : 0;
}
int32_t TABSBTreePage::Previous() const { return LoadLE<int32_t>(Tree() + kPreviousOffset); }
void TABSBTreePage::SetPrevious(int32_t page_no) {
  SetDirty();
  StoreLE<int32_t>(Tree() + kPreviousOffset, page_no);
}
int32_t TABSBTreePage::Next() const { return LoadLE<int32_t>(Tree() + kNextOffset); }
void TABSBTreePage::SetNext(int32_t page_no) {
  SetDirty();
  StoreLE<int32_t>(Tree() + kNextOffset, page_no);
}
void TABSBTreePage::SetKeySize(uint16_t size) {
  SetDirty();
  StoreLE<uint16_t>(Tree() + kKeySizeOffset, size);
}
void TABSBTreePage::SetEntryCount(int32_t count) {
  SetDirty();
  StoreLE<uint16_t>(Tree() + kEntryCountOffset, static_cast<uint16_t>(count));
}
void TABSBTreePage::SetNewTreeMark(bool mark) {
  SetDirty();
  Tree()[kNewTreeOffset] = mark ? 1 : 0;
}

void TABSBTreePage::GetEntryKey(int32_t index, uint8_t* dest) const {
  std::memcpy(dest, EntryKey(index), KeySize());
}
void TABSBTreePage::GetEntryValue(int32_t index, uint8_t* dest) const {
  std::memcpy(dest, EntryValue(index), static_cast<size_t>(ValueSize()));
}
void TABSBTreePage::SetEntryKey(int32_t index, const uint8_t* source) {
  SetDirty();
  SafeMove(source, EntryKey(index), KeySize());
}

int32_t TABSBTreePage::ChildAt(int32_t index) const {
  if (index < 0 || index >= EntryCount()) RaiseIntegrity(kBadEntryCode, index);
  const int32_t child = LoadLE<int32_t>(EntryValue(index));
  if (child < 0 || child == GetPageNo()) RaiseIntegrity(kBadChildCode, index);
  return child;
}

void TABSBTreePage::Clear() {
  SetDirty();
  std::memset(Tree(), 0, kBaseHeaderSize);
  SetPrevious(-1);
  SetNext(-1);
}

void TABSBTreePage::InitNewTree() {
  Clear();
  SetRoot(true);
  SetLeaf(true);
  SetNewTreeMark(true);
  SetKeySize(static_cast<uint16_t>(KeyRef.KeySize));
}

void TABSBTreePage::CopyFrom(const TABSBTreePage& source, int32_t start, int32_t count) {
  SetDirty();
  std::memcpy(Tree(), source.Tree(), static_cast<size_t>(source.HeaderSize()));
  SafeMove(source.EntryKey(start), EntryKey(0), count * source.EntrySize());
  SetEntryCount(count);
}

void TABSBTreePage::AppendFrom(const TABSBTreePage& source, int32_t start, int32_t count) {
  SetDirty();
  SafeMove(source.EntryKey(start), EntryKey(EntryCount()), count * EntrySize());
  SetEntryCount(EntryCount() + count);
}

void TABSBTreePage::PrependFrom(const TABSBTreePage& source, int32_t start, int32_t count) {
  SetDirty();
  SafeMove(EntryKey(0), EntryKey(count), EntryCount() * EntrySize());
  SafeMove(source.EntryKey(start), EntryKey(0), count * EntrySize());
  SetEntryCount(EntryCount() + count);
}

TABSBTreePageController& TABSBTreePage::Controller() {
  if (IsLeaf()) return leaf_controller_;
  return node_controller_;
}

void TABSBTreePage::InsertEntry(int32_t session_id, uint8_t* key, TABSKeyPath& path, const uint8_t* value) {
  Controller().InsertEntry(session_id, key, path, value);
}
bool TABSBTreePage::DeleteEntry(int32_t session_id, uint8_t* key, TABSKeyPath& path, const uint8_t* value) {
  return Controller().DeleteEntry(session_id, key, path, value);
}
void TABSBTreePage::FreePages(int32_t session_id, KeepRoot keep_root, int32_t depth) {
  Controller().FreePages(session_id, keep_root, depth);
}
void TABSBTreePage::CheckIntegrity(int32_t session_id, TABSKeyPath& path) {
  Controller().CheckIntegrity(session_id, path);
}
bool TABSBTreePage::FindEntry(int32_t session_id, uint8_t* key, TABSKeyPath& path, const uint8_t* value) {
  return Controller().FindEntry(session_id, key, path, value);
}
bool TABSBTreePage::FindFirst(int32_t session_id, TABSKeyPath& path) {
  return Controller().FindFirst(session_id, path);
}
bool TABSBTreePage::FindLast(int32_t session_id, TABSKeyPath& path) { return Controller().FindLast(session_id, path); }
bool TABSBTreePage::FindByCondition(int32_t session_id, TreeEnd end, TABSKeyPath& path, uint8_t kind, uint8_t* key,
                                    TABSFirstEntryMemo* memo) {
  if (EntryCount() == 0) return false;
  return Controller().FindByCondition(session_id, end, path, kind, key, memo);
}
bool TABSBTreePage::GetFirstEntry(int32_t session_id, uint8_t* dest_key, uint8_t* dest_value, int32_t depth) {
  if (depth > TABSKeyPath::kMaxLevels) RaiseIntegrity(kBadChildCode, 0);
  return Controller().GetFirstEntry(session_id, dest_key, dest_value, depth);
}
bool TABSBTreePage::GetLastEntry(int32_t session_id, uint8_t* dest_key, uint8_t* dest_value, int32_t depth) {
  if (depth > TABSKeyPath::kMaxLevels) RaiseIntegrity(kBadChildCode, EntryCount() - 1);
  return Controller().GetLastEntry(session_id, dest_key, dest_value, depth);
}
void TABSBTreePage::InsertNodeEntry(int32_t session_id, const uint8_t* key, TABSKeyPath& path, int32_t child) {
  if (IsLeaf()) throw EABSException(kInsertIntoLeafCode, "Internal index error");
  node_controller_.InsertNodeEntry(session_id, key, path, child);
}
void TABSBTreePage::DeleteNodeEntry(int32_t session_id, TABSKeyPath& path, MergedInto merged_into) {
  if (IsLeaf()) throw EABSException(kDeleteFromLeafCode, "Internal index error");
  node_controller_.DeleteNodeEntry(session_id, path, merged_into);
}

// --- controller helpers ----------------------------------------------------

int TABSBTreePage::CompareKeyAt(KeyCompare mode, int32_t session_id, int32_t index, uint8_t* key) {
  // Only a record index leaf holds record addresses to break ties with.
  if (!IsLeaf()) return KeyRef.CompareSeparator(key, EntryKey(index), mode, session_id);
  const uint8_t* entry_record = KeyRef.LeafValueSize == RecordID::kSize ? EntryValue(index) : nullptr;
  return KeyRef.Compare(key, EntryKey(index), mode, session_id, nullptr, entry_record);
}

int TABSBTreePage::CompareRecordIDAt(const uint8_t* record_id, int32_t index) const {
  return TABSBTreeKeyRef::CompareValues(record_id, EntryValue(index), ValueSize());
}

namespace {

// One key against a page's entries: a sole integer or 8-bit text part is
// compared in place, anything else (and every tie) through the key
// reference.
class EntryComparison {
 public:
  EntryComparison(TABSBTreePage& page, KeyCompare mode, int32_t session_id, uint8_t* key)
      : page_(page), mode_(mode), session_id_(session_id), key_(key), first_entry_(page.EntryKey(0)),
        entry_size_(page.EntrySize()) {
    integer_ = key != nullptr && page.KeyRef.SoleInteger(place_);
    text8_ = key != nullptr && !integer_ && page.KeyRef.SoleText8(text_place_);
    // Only a record index leaf holds record addresses to break ties with.
    tie_breaks_ = text8_ && mode == KeyCompare::Full && text_place_.Truncated && page.IsLeaf();
    record_values_ = page.KeyRef.LeafValueSize == RecordID::kSize;
    if (text8_) prepared_ = page.KeyRef.PreparedText8(text_place_, key);
  }

  int operator()(int32_t index) {
    if (integer_) {
      const uint8_t* mine = key_ + place_.Offset;
      const uint8_t* theirs = first_entry_ + static_cast<ptrdiff_t>(index) * entry_size_ + place_.Offset;
      if (!place_.NullFlag || (mine[0] == 0 && theirs[0] == 0)) {
        const int32_t skip = place_.NullFlag ? 1 : 0;
        const int32_t a = LoadLE<int32_t>(mine + skip);
        const int32_t b = LoadLE<int32_t>(theirs + skip);
        const int c = a < b ? -1 : a > b ? 1 : 0;
        return place_.Descending ? -c : c;
      }
    }
    if (text8_) return Text8At(index);
    return page_.CompareKeyAt(mode_, session_id_, index, key_);
  }

 private:
  // Kept out of line: the integer comparison above is the one inlined into
  // the searches.
  [[gnu::noinline]] int Text8At(int32_t index) {
    const uint8_t* entry = first_entry_ + static_cast<ptrdiff_t>(index) * entry_size_;
    // Parts that differ are most comparisons: the key's text, prepared once,
    // against the entry's in place. Ties and nulls take the way below.
    bool identical = false;
    if (prepared_ != nullptr && entry[text_place_.Offset] == 0) {
      const int c = prepared_->CompareWith(reinterpret_cast<const char*>(entry + text_place_.Offset + 1),
                                           static_cast<size_t>(text_place_.ValueSize));
      if (c != 0) return text_place_.Descending ? -c : c;
      // Alike texts: CompareText8Parts would answer 0 and tell whether the
      // parts hold the same bytes.
      identical = std::memcmp(key_ + text_place_.Offset, entry + text_place_.Offset,
                              static_cast<size_t>(text_place_.ValueSize) + 1) == 0;
    } else {
      const int c = TABSBTreeKeyRef::CompareText8Parts(text_place_, key_, entry, &identical);
      if (c != 0) return c;
    }
    if (!identical) return page_.CompareKeyAt(mode_, session_id_, index, key_);
    // Identical parts are equal keys unless records tell them apart: a
    // search meets such parts all along a run of keys tied on a prefix.
    if (!tie_breaks_ || key_[text_place_.Offset] != 0) return 0;
    return page_.KeyRef.CompareTiedText8(key_, entry, session_id_, record_values_ ? page_.EntryValue(index) : nullptr);
  }

  TABSBTreePage& page_;
  KeyCompare mode_;
  int32_t session_id_;
  uint8_t* key_;
  const uint8_t* first_entry_;
  int32_t entry_size_;
  bool integer_ = false;
  bool text8_ = false;
  bool tie_breaks_ = false;
  bool record_values_ = false;
  TABSIntegerKeyPlace place_;
  TABSText8KeyPlace text_place_;
  const platform::PreparedText* prepared_ = nullptr;
};

// The last entry of the run of entries equal to the key that begins at
// `index`: most runs are one entry long, so the run is stepped out in
// doubling strides from its start rather than halved over the whole page.
int32_t LastOfRun(TABSBTreePage& page, KeyCompare mode, int32_t session_id, uint8_t* key, int32_t index) {
  EntryComparison compare_at(page, mode, session_id, key);
  const int32_t count = page.EntryCount();
  int32_t last = index;
  int32_t step = 1;
  while (step <= count - 1 - last && compare_at(last + step) == 0) {
    last += step;
    step = step <= count / 2 ? step * 2 : count;
  }
  int32_t l = last + 1;
  int32_t h = std::min(count - 1, last + std::min(step, count) - 1);
  while (l <= h) {
    const int32_t m = l + (h - l) / 2;
    if (compare_at(m) == 0) {
      last = m;
      l = m + 1;
    } else {
      h = m - 1;
    }
  }
  return last;
}

}  // namespace

TABSPageSearch TABSBTreePage::SearchPage(KeyCompare mode, int32_t session_id, uint8_t* key, const uint8_t* record_id,
                                         int32_t low, MatchMode match) {
  const int32_t count = EntryCount();
  if (count == 0) return {kSearchEmptyPage, 0};
  TABSKeySearchScope scope(KeyRef);
  EntryComparison compare_at(*this, mode, session_id, key);
  int32_t lo = low;
  int32_t hi = count - 1;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    int c = compare_at(mid);
    if (c == 0 && record_id != nullptr) c = Controller().CompareEntry(mode, session_id, key, record_id, mid);
    if (c < 0) {
      hi = mid - 1;
    } else if (c > 0) {
      lo = mid + 1;
    } else {
      // The run of equal keys is found by halving, not by stepping: each
      // comparison of a truncated key may read two records.
      // Most keys are unique: a neighbour that differs ends the run at once.
      // Without a record address the halving has placed every entry
      // before lo below the key and every one after hi above it: the run
      // lies within lo .. hi.
      int32_t index = mid;
      if (match == MatchMode::Leftmost) {
        int32_t left = record_id == nullptr ? lo : low;
        if (index > left && compare_at(index - 1) != 0) left = index;
        while (left < index) {
          const int32_t m = left + (index - left) / 2;
          if (compare_at(m) == 0) {
            index = m;
          } else {
            left = m + 1;
          }
        }
      } else if (match == MatchMode::Rightmost) {
        int32_t right = record_id == nullptr ? hi : count - 1;
        if (index < right && compare_at(index + 1) != 0) right = index;
        while (index < right) {
          const int32_t m = index + (right - index + 1) / 2;
          if (compare_at(m) == 0) {
            index = m;
          } else {
            right = m - 1;
          }
        }
      }
      return {kSearchFound, index};
    }
  }
  return {kSearchNotFound, lo};
}

void TABSBTreePage::SetDirtyShift(int32_t index, int32_t entries, int32_t by) {
  // A savepoint keeps the entry an insert or delete pushes out, and the
  // count, instead of the entries it shifts or the whole page.
  const int32_t tree = Manager.PageHeaderSize();
  const int32_t entry_size = EntrySize();
  Page->MarkDirtyShift(tree + HeaderSize() + index * entry_size, entries * entry_size, by * entry_size);
  Page->MarkDirtyBytes(tree + kEntryCountOffset, 2);
}

void TABSBTreePage::InsertEntryAt(const uint8_t* key, const uint8_t* value, int32_t index) {
  // The layout is read once: the calls below may move the buffer, never
  // change the header.
  const int32_t count = EntryCount();
  const int32_t key_size = KeySize();
  const int32_t value_size = ValueSize();
  const int32_t entry_size = EntrySize();
  if (CanInsert()) {
    SetDirtyShift(index, count - index + 1, 1);
  } else {
    SetDirty();
    ResizeBuffer(GetPageSize() + entry_size);
  }
  uint8_t* entry = Tree() + HeaderSize() + index * entry_size;
  SafeMove(entry, entry + entry_size, (count - index) * entry_size);
  if (key != nullptr) {
    std::memcpy(entry, key, static_cast<size_t>(key_size));
  } else {
    std::memset(entry, 0, static_cast<size_t>(key_size));
  }
  std::memcpy(entry + key_size, value, static_cast<size_t>(value_size));
  // The record ID an entry may carry is written 0.
  std::memset(entry + key_size + value_size, 0, static_cast<size_t>(entry_size - key_size - value_size));
  StoreLE<uint16_t>(Tree() + kEntryCountOffset, static_cast<uint16_t>(count + 1));
}

void TABSBTreePage::ForgetFirstEntryAt(int32_t index) {
  if (index == 0 && FirstEntries != nullptr) FirstEntries->ForgetLeaf(GetPageNo());
}

void TABSBTreePage::DeleteEntryAt(int32_t index) {
  const int32_t count = EntryCount();
  if (count == 0) throw EABSException(kEmptyPageCode, "Index error: page is empty");
  if (index < 0 || index >= count) RaiseIntegrity(kBadEntryCode, index);
  const int32_t entry_size = EntrySize();
  SetDirtyShift(index, count - index, -1);
  uint8_t* entry = Tree() + HeaderSize() + index * entry_size;
  SafeMove(entry + entry_size, entry, (count - index - 1) * entry_size);
  StoreLE<uint16_t>(Tree() + kEntryCountOffset, static_cast<uint16_t>(count - 1));
}

bool TABSBTreePage::CanInsert() const {
  return (EntryCount() + 1) * EntrySize() + HeaderSize() <= Manager.PageDataSize();
}

bool TABSBTreePage::IsOverflow() const { return EntryCount() * EntrySize() + HeaderSize() > Manager.PageDataSize(); }

bool TABSBTreePage::IsUnderflow() const {
  return EntryCount() * EntrySize() < (Manager.PageDataSize() - kBaseHeaderSize - ExtraHeaderSize()) / 2;
}

bool TABSBTreePage::CanMerge(const TABSBTreePage& other) const {
  return (EntryCount() + other.EntryCount()) * EntrySize() + HeaderSize() < Manager.PageDataSize();
}

void TABSBTreePage::Split(int32_t session_id, TABSKeyPath& path) {
  if (IsRoot()) {
    SplitRoot(session_id, path);
  } else {
    SplitPage(session_id, path);
  }
}

void TABSBTreePage::SplitRoot(int32_t session_id, TABSKeyPath& path) {
  TABSBTreePage left(Manager, KeyRef);
  TABSBTreePage right(Manager, KeyRef);
  left.Add(session_id);
  right.Add(session_id);
  const int32_t count = EntryCount();
  const int32_t half = count / 2;
  left.CopyFrom(*this, 0, half);
  right.CopyFrom(*this, half, count - half);
  left.SetRoot(false);
  right.SetRoot(false);
  left.SetNext(right.GetPageNo());
  right.SetPrevious(left.GetPageNo());
  SetDirty();
  SetLeaf(false);
  SetEntryCount(0);
  InsertNodeEntry(session_id, nullptr, path, left.GetPageNo());
  InsertNodeEntry(session_id, right.EntryKey(0), path, right.GetPageNo());
}

void TABSBTreePage::SplitPage(int32_t session_id, TABSKeyPath& path) {
  TABSBTreePage right(Manager, KeyRef);
  right.Add(session_id);
  const int32_t count = EntryCount();
  const int32_t half = count / 2;
  right.CopyFrom(*this, half, count - half);
  right.SetNext(Next());
  right.SetPrevious(GetPageNo());
  if (right.Next() != -1) {
    TABSBTreePage after(Manager, KeyRef);
    after.Read(session_id, right.Next());
    after.SetDirty();
    after.SetPrevious(right.GetPageNo());
  }
  SetDirty();
  SetNext(right.GetPageNo());
  SetEntryCount(half);
  path.LevelUp();
  TABSBTreePage parent(Manager, KeyRef);
  parent.Read(session_id, path.CurrentPageNo());
  parent.InsertNodeEntry(session_id, right.EntryKey(0), path, right.GetPageNo());
  path.LevelDown();
}

bool TABSBTreePage::HandleUnderflow(int32_t session_id, TABSKeyPath& path) {
  if (IsRoot()) return false;
  bool merged = false;
  if (Previous() != -1) merged = TryMerge(session_id, Previous(), path);
  if (!merged && Next() != -1) merged = TryMerge(session_id, Next(), path);
  return merged;
}

bool TABSBTreePage::TryMerge(int32_t session_id, int32_t sibling_no, TABSKeyPath& path) {
  TABSBTreePage sibling(Manager, KeyRef);
  sibling.Read(session_id, sibling_no);
  // An empty node always goes: left in place it would send searches into a
  // page without children. An empty leaf may stay (its walks skip it).
  const bool empty_node = !IsLeaf() && EntryCount() == 0;
  if (!CanMerge(sibling) && !empty_node) return false;
  if (sibling.IsLeaf() != IsLeaf()) RaiseIntegrity(kBadLinkCode, -1);
  if (FirstEntries != nullptr) {
    // The pages whose first entry a merge changes (the sibling, the parent,
    // pages above either) start at the leftmost leaf of this page or of
    // the sibling.
    const int32_t mine = LeftmostLeaf(*this, session_id);
    const int32_t theirs = LeftmostLeaf(sibling, session_id);
    if (mine < 0 || theirs < 0) {
      FirstEntries->Clear();
    } else {
      FirstEntries->ForgetLeaf(mine);
      FirstEntries->ForgetLeaf(theirs);
    }
  }
  if (sibling_no != Previous()) {
    MergeIntoNext(session_id, sibling, path);
  } else {
    MergeIntoPrior(session_id, sibling, path);
  }
  Manager.RemovePage(session_id, GetPageNo());
  return true;
}

void TABSBTreePage::MergeIntoPrior(int32_t session_id, TABSBTreePage& prior, TABSKeyPath& path) {
  if (Next() != -1) {
    TABSBTreePage after(Manager, KeyRef);
    after.Read(session_id, Next());
    after.SetDirty();
    after.SetPrevious(Previous());
  }
  path.LevelUp();
  TABSBTreePage parent(Manager, KeyRef);
  parent.Read(session_id, path.CurrentPageNo());
  parent.FirstEntries = FirstEntries;
  if (!IsLeaf() && EntryCount() > 0) {
    // Entry 0 becomes an inner separator of the prior page.
    MemBlock key = ScratchKey(KeyRef);
    MemBlock value = ScratchValue();
    TABSBTreePage child(Manager, KeyRef);
    child.Read(session_id, ChildAt(0));
    if (child.GetFirstEntry(session_id, key.get(), value.get())) SetEntryKey(0, key.get());
  }
  prior.AppendFrom(*this, 0, EntryCount());
  prior.SetNext(Next());
  parent.DeleteNodeEntry(session_id, path, MergedInto::Prior);
}

void TABSBTreePage::MergeIntoNext(int32_t session_id, TABSBTreePage& next, TABSKeyPath& path) {
  if (Previous() != -1) {
    TABSBTreePage before(Manager, KeyRef);
    before.Read(session_id, Previous());
    before.SetDirty();
    before.SetNext(Next());
  }
  path.LevelUp();
  TABSBTreePage parent(Manager, KeyRef);
  parent.Read(session_id, path.CurrentPageNo());
  parent.FirstEntries = FirstEntries;
  if (!IsLeaf() && next.EntryCount() > 0) {
    MemBlock key = ScratchKey(KeyRef);
    MemBlock value = ScratchValue();
    TABSBTreePage child(Manager, KeyRef);
    child.Read(session_id, next.ChildAt(0));
    if (child.GetFirstEntry(session_id, key.get(), value.get())) next.SetEntryKey(0, key.get());
  }
  next.PrependFrom(*this, 0, EntryCount());
  next.SetPrevious(Previous());
  parent.DeleteNodeEntry(session_id, path, MergedInto::Next);
}

// --- leaf controller -------------------------------------------------------

int TABSBTreeLeafController::CompareEntry(KeyCompare, int32_t, uint8_t*, const uint8_t* record_id, int32_t index) {
  return page_.CompareRecordIDAt(record_id, index);
}

void TABSBTreeLeafController::InsertEntry(int32_t session_id, uint8_t* key, TABSKeyPath& path, const uint8_t* value) {
  const TABSPageSearch search = page_.SearchPage(KeyCompare::Full, session_id, key, value, 0, MatchMode::Any);
  page_.ForgetFirstEntryAt(search.Index);
  page_.InsertEntryAt(key, value, search.Index);
  if (!page_.IsOverflow()) {
    path.Push(page_.GetPageNo(), search.Index, page_.EntryCount());
  } else {
    page_.Split(session_id, path);
  }
}

bool TABSBTreeLeafController::DeleteEntry(int32_t session_id, uint8_t* key, TABSKeyPath& path, const uint8_t* value) {
  const int32_t count = page_.EntryCount();
  int32_t found = -1;
  if (key == nullptr) {
    for (int32_t i = 0; i < count && found < 0; ++i) {
      if (page_.CompareRecordIDAt(value, i) == 0) found = i;
    }
  } else if (page_.KeyRef.HasTruncatedColumn() && page_.KeyRef.LeafValueSize == RecordID::kSize) {
    // A record has one entry in the tree, and the descent has reached its
    // leaf: its address finds it, where the full search would read a
    // record at each halving over a run of tied stored keys. Its key must
    // still be the key, by the full comparison, as for that search.
    const int32_t entry_size = page_.EntrySize();
    const uint8_t* at = count > 0 ? page_.EntryValue(0) : nullptr;
    for (int32_t i = 0; i < count; ++i, at += entry_size) {
      if (std::memcmp(at, value, RecordID::kSize) == 0) {
        if (page_.CompareKeyAt(KeyCompare::Full, session_id, i, key) == 0) found = i;
        break;
      }
    }
  } else {
    // Entries lie in (key, value) order and the search compares both, so
    // a match is the entry itself: no halving over a run of equal keys.
    const TABSPageSearch search = page_.SearchPage(KeyCompare::Full, session_id, key, value, 0, MatchMode::Any);
    if (search.Result == kSearchFound && page_.CompareRecordIDAt(value, search.Index) == 0) found = search.Index;
  }
  if (found < 0) return false;
  page_.ForgetFirstEntryAt(found);
  page_.DeleteEntryAt(found);
  if (page_.IsUnderflow()) page_.HandleUnderflow(session_id, path);
  return true;
}

void TABSBTreeLeafController::FreePages(int32_t session_id, KeepRoot keep_root, int32_t) {
  if (page_.IsRoot() && keep_root == KeepRoot::Yes) return;
  page_.Manager.RemovePage(session_id, page_.GetPageNo());
}

void TABSBTreeLeafController::CheckIntegrity(int32_t session_id, TABSKeyPath&) {
  const bool exact = !page_.KeyRef.HasTruncatedColumn();
  for (int32_t i = 0; i + 1 < page_.EntryCount(); ++i) {
    const int c = page_.KeyRef.Compare(page_.EntryKey(i), page_.EntryKey(i + 1), KeyCompare::KeyOnly, session_id,
                                       nullptr, nullptr);
    const int r = TABSBTreeKeyRef::CompareValues(page_.EntryValue(i), page_.EntryValue(i + 1), page_.ValueSize());
    if (c > 0 || (exact && c == 0 && r >= 0)) page_.RaiseIntegrity(kLeafOutOfOrderCode, i);
  }
}

bool TABSBTreeLeafController::FindEntry(int32_t session_id, uint8_t* key, TABSKeyPath& path, const uint8_t* value) {
  const TABSPageSearch search = page_.SearchPage(KeyCompare::Full, session_id, key, value, 0, MatchMode::Any);
  if (search.Result != kSearchFound) return false;
  path.Push(page_.GetPageNo(), search.Index, page_.EntryCount());
  return true;
}

bool TABSBTreeLeafController::FindFirst(int32_t, TABSKeyPath& path) {
  path.Push(page_.GetPageNo(), 0, page_.EntryCount());
  return page_.EntryCount() > 0;
}

bool TABSBTreeLeafController::FindLast(int32_t, TABSKeyPath& path) {
  path.Push(page_.GetPageNo(), page_.EntryCount() - 1, page_.EntryCount());
  return page_.EntryCount() > 0;
}

bool TABSBTreeLeafController::FindByCondition(int32_t session_id, TreeEnd end, TABSKeyPath& path, uint8_t kind,
                                              uint8_t* key, TABSFirstEntryMemo*) {
  const int32_t count = page_.EntryCount();
  const bool first = end == TreeEnd::First;
  auto search = [&](MatchMode match) {
    return page_.SearchPage(KeyCompare::Full, session_id, key, nullptr, 0, match);
  };
  int32_t index = -1;
  bool ok = false;
  if (key == nullptr || kind == kSearchNone) {
    index = first ? 0 : count - 1;
    ok = true;
  } else {
    switch (kind) {
      case kSearchEqual: {
        const TABSPageSearch s = search(first ? MatchMode::Leftmost : MatchMode::Rightmost);
        ok = s.Result == kSearchFound;
        index = s.Index;
        break;
      }
      case kSearchLess: {
        const TABSPageSearch s = search(MatchMode::Leftmost);
        ok = s.Index - 1 >= 0;
        index = first ? 0 : s.Index - 1;
        break;
      }
      case kSearchGreater: {
        const TABSPageSearch s = search(MatchMode::Rightmost);
        const int32_t after = s.Result == kSearchFound ? s.Index + 1 : s.Index;
        ok = after < count;
        index = first ? after : count - 1;
        break;
      }
      case kSearchLessOrEqual: {
        if (first) {
          const TABSPageSearch s = search(MatchMode::Leftmost);
          ok = (s.Result == kSearchNotFound ? s.Index - 1 : s.Index) >= 0;
          index = 0;
        } else {
          const TABSPageSearch s = search(MatchMode::Rightmost);
          index = s.Result == kSearchNotFound ? s.Index - 1 : s.Index;
          ok = index >= 0;
        }
        break;
      }
      case kSearchGreaterOrEqual: {
        if (first) {
          const TABSPageSearch s = search(MatchMode::Leftmost);
          index = s.Index;
          ok = index < count;
        } else {
          const TABSPageSearch s = search(MatchMode::Any);
          ok = s.Index < count;
          index = count - 1;
        }
        break;
      }
      default: ok = false;
    }
  }
  if (!ok) return false;
  path.Push(page_.GetPageNo(), index, count);
  return true;
}

bool TABSBTreeLeafController::GetFirstEntry(int32_t session_id, uint8_t* dest_key, uint8_t* dest_value, int32_t) {
  if (page_.EntryCount() > 0) {
    if (dest_key != nullptr) page_.GetEntryKey(0, dest_key);
    if (dest_value != nullptr) page_.GetEntryValue(0, dest_value);
    return true;
  }
  // An empty leaf: the entry that follows it in key order.
  TABSBTreePage leaf(page_.Manager, page_.KeyRef);
  int32_t next = page_.Next();
  TABSBTreePage::TWalkGuard guard(page_);
  for (int64_t steps = 0; next != -1; ++steps) {
    if (guard.Exceeded(steps)) page_.RaiseIntegrity(kEndlessWalkCode, 0);
    leaf.Read(session_id, next);
    if (leaf.EntryCount() > 0) {
      if (dest_key != nullptr) leaf.GetEntryKey(0, dest_key);
      if (dest_value != nullptr) leaf.GetEntryValue(0, dest_value);
      return true;
    }
    next = leaf.Next();
  }
  return false;
}

bool TABSBTreeLeafController::GetLastEntry(int32_t session_id, uint8_t* dest_key, uint8_t* dest_value, int32_t) {
  if (page_.EntryCount() > 0) {
    const int32_t last = page_.EntryCount() - 1;
    if (dest_key != nullptr) page_.GetEntryKey(last, dest_key);
    if (dest_value != nullptr) page_.GetEntryValue(last, dest_value);
    return true;
  }
  TABSBTreePage leaf(page_.Manager, page_.KeyRef);
  int32_t prior = page_.Previous();
  TABSBTreePage::TWalkGuard guard(page_);
  for (int64_t steps = 0; prior != -1; ++steps) {
    if (guard.Exceeded(steps)) page_.RaiseIntegrity(kEndlessWalkCode, 0);
    leaf.Read(session_id, prior);
    if (leaf.EntryCount() > 0) {
      const int32_t last = leaf.EntryCount() - 1;
      if (dest_key != nullptr) leaf.GetEntryKey(last, dest_key);
      if (dest_value != nullptr) leaf.GetEntryValue(last, dest_value);
      return true;
    }
    prior = leaf.Previous();
  }
  return false;
}

// --- node controller -------------------------------------------------------

namespace {

// The key against leaf entries (children's first entries) under the full
// comparison: identical sole text parts go to the tie-break at once, as in
// a search of the leaf.
class LeafEntryComparison {
 public:
  LeafEntryComparison(TABSBTreeKeyRef& key_ref, int32_t session_id, uint8_t* key)
      : key_ref_(key_ref), session_id_(session_id), key_(key), text8_(key_ref.SoleText8(place_)),
        record_values_(key_ref.LeafValueSize == RecordID::kSize) {}

  int operator()(const uint8_t* entry_key, const uint8_t* entry_value) {
    const uint8_t* record = record_values_ ? entry_value : nullptr;
    if (text8_) {
      bool identical = false;
      const int c = TABSBTreeKeyRef::CompareText8Parts(place_, key_, entry_key, &identical);
      if (c != 0) return c;
      if (identical) {
        if (!place_.Truncated || key_[place_.Offset] != 0) return 0;
        return key_ref_.CompareTiedText8(key_, entry_key, session_id_, record);
      }
    }
    return key_ref_.Compare(key_, entry_key, KeyCompare::Full, session_id_, nullptr, record);
  }

 private:
  TABSBTreeKeyRef& key_ref_;
  int32_t session_id_;
  uint8_t* key_;
  TABSText8KeyPlace place_;
  bool text8_;
  bool record_values_;
};

// The first entry of the child page `child_no`: kept in `memo`, or else
// read, leaving `leaf` pinned on the leaf that holds it (a leaf with
// entries is read in place) and kept when it is entry 0 of the child's
// leftmost leaf; one found past empty leaves is not kept, as the memo
// follows changes by the leaf that gave the entry. False when the subtree
// and every leaf after it hold no entry.
bool ChildFirstEntry(int32_t session_id, int32_t child_no, TABSFirstEntryMemo* memo, TABSBTreePage& leaf,
                     uint8_t* key_buffer, uint8_t* value_buffer, TABSFirstEntryMemo::Entry& entry) {
  if (memo != nullptr && memo->Find(child_no, entry)) return true;
  leaf.Read(session_id, child_no);
  for (int32_t depth = 1; !leaf.IsLeaf(); ++depth) {
    if (depth > TABSKeyPath::kMaxLevels) leaf.RaiseIntegrity(kBadChildCode, 0);
    if (leaf.EntryCount() == 0) leaf.RaiseIntegrity(kBadEntryCode, 0);
    leaf.Read(session_id, leaf.ChildAt(0));
  }
  if (leaf.EntryCount() == 0) {
    entry.Key = key_buffer;
    entry.Value = value_buffer;
    return leaf.GetFirstEntry(session_id, key_buffer, value_buffer, 1);
  }
  entry.Key = leaf.EntryKey(0);
  entry.Value = leaf.EntryValue(0);
  if (memo != nullptr) memo->Add(child_no, leaf.GetPageNo(), entry.Key, entry.Value);
  return true;
}

}  // namespace

int TABSBTreeNodeController::CompareEntry(KeyCompare, int32_t session_id, uint8_t* key, const uint8_t* record_id,
                                          int32_t index) {
  // The separator may be cut short or stale; the child's first entry is
  // what the key and record address really have to be placed against.
  TABSBTreePage leaf(page_.Manager, page_.KeyRef);
  ScratchBytes first_key(page_.KeyRef.KeySize);
  ScratchBytes first_value(RecordID::kSize + kNodeValueSize);
  TABSFirstEntryMemo::Entry entry;
  if (!ChildFirstEntry(session_id, page_.ChildAt(index), page_.FirstEntries, leaf, first_key.get(),
                       first_value.get(), entry)) {
    return -1;
  }
  const int c = LeafEntryComparison(page_.KeyRef, session_id, key)(entry.Key, entry.Value);
  if (c != 0) return c;
  return TABSBTreeKeyRef::CompareValues(record_id, entry.Value, page_.KeyRef.LeafValueSize);
}

namespace {

// The child a descent for one (key, value) takes.
int32_t DescentIndex(TABSBTreePage& page, int32_t session_id, uint8_t* key, const uint8_t* value) {
  const TABSPageSearch search = page.SearchPage(KeyCompare::KeyOnly, session_id, key, value, 1, MatchMode::Any);
  if (search.Result == kSearchEmptyPage) page.RaiseIntegrity(kBadEntryCode, 0);
  return search.Result == kSearchNotFound ? search.Index - 1 : search.Index;
}

}  // namespace

bool TABSBTreePage::DescendAheadOfKey(int32_t session_id, uint8_t* key, const uint8_t* lowest, TABSKeyPath& path) {
  // The path's depth bound ends a descent that a damaged tree sends round.
  while (!IsLeaf()) {
    const int32_t index = DescentIndex(*this, session_id, key, lowest);
    path.Push(GetPageNo(), index, EntryCount());
    Read(session_id, ChildAt(index));
  }
  // Ahead of every equal key is where the leftmost search by key stops.
  const TABSPageSearch search = SearchPage(KeyCompare::Full, session_id, key, nullptr, 0, MatchMode::Leftmost);
  path.Push(GetPageNo(), search.Index, EntryCount());
  return search.Result == kSearchFound;
}

void TABSBTreePage::InsertAtPlace(int32_t session_id, const uint8_t* key, const uint8_t* value, TABSKeyPath& path) {
  if (path.Depth <= 0 || !IsLeaf() || path.Leaf().PageNo != GetPageNo()) {
    throw EABSException(kInsertIntoLeafCode, "Internal index error");
  }
  const int32_t index = path.Leaf().EntryIndex;
  if (index < 0 || index > EntryCount()) RaiseIntegrity(kBadEntryCode, index);
  // A split works on the node levels alone, as in the leaf's InsertEntry.
  path.Pop();
  ForgetFirstEntryAt(index);
  InsertEntryAt(key, value, index);
  if (!IsOverflow()) {
    path.Push(GetPageNo(), index, EntryCount());
  } else {
    Split(session_id, path);
  }
}

void TABSBTreeNodeController::InsertEntry(int32_t session_id, uint8_t* key, TABSKeyPath& path, const uint8_t* value) {
  const int32_t index = DescentIndex(page_, session_id, key, value);
  path.Push(page_.GetPageNo(), index, page_.EntryCount());
  TABSBTreePage child(page_.Manager, page_.KeyRef);
  child.Read(session_id, page_.ChildAt(index));
  child.FirstEntries = page_.FirstEntries;
  child.InsertEntry(session_id, key, path, value);
}

bool TABSBTreeNodeController::DeleteEntry(int32_t session_id, uint8_t* key, TABSKeyPath& path, const uint8_t* value) {
  if (key == nullptr) return false;
  const int32_t index = DescentIndex(page_, session_id, key, value);
  path.Push(page_.GetPageNo(), index, page_.EntryCount());
  TABSBTreePage child(page_.Manager, page_.KeyRef);
  child.Read(session_id, page_.ChildAt(index));
  child.FirstEntries = page_.FirstEntries;
  return child.DeleteEntry(session_id, key, path, value);
}

void TABSBTreeNodeController::FreePages(int32_t session_id, KeepRoot keep_root, int32_t depth) {
  if (page_.GetPageNo() == -1) return;
  if (depth >= TABSKeyPath::kMaxLevels) page_.RaiseIntegrity(kBadChildCode, 0);
  for (int32_t i = 0; i < page_.EntryCount(); ++i) {
    TABSBTreePage child(page_.Manager, page_.KeyRef);
    child.Read(session_id, page_.ChildAt(i));
    child.FreePages(session_id, keep_root, depth + 1);
  }
  if (page_.IsRoot() && keep_root == KeepRoot::Yes) return;
  page_.Manager.RemovePage(session_id, page_.GetPageNo());
}

void TABSBTreeNodeController::CheckIntegrity(int32_t session_id, TABSKeyPath& path) {
  const int32_t count = page_.EntryCount();
  const int32_t page_no = page_.GetPageNo();
  if (count == 0) page_.RaiseIntegrity(kBadEntryCode, 0);
  for (int32_t i = 0; i < count; ++i) {
    if (path.ContainsPage(page_no) || path.ContainsPage(page_.ChildAt(i))) {
      throw EABSException(kCircularLinkCode, "Index integrity violated. Circular links. PageNo=%d EntryNo=%d",
                          {page_no, i});
    }
    path.Push(page_no, i, count);
    TABSBTreePage child(page_.Manager, page_.KeyRef);
    child.Read(session_id, page_.ChildAt(i));
    if (i > 0 && page_.ChildAt(i - 1) != child.Previous()) {
      throw EABSException(kBadPreviousLinkCode, "Index integrity violated. Invlaid leaf link. PageNo=%d EntryNo=%d",
                          {page_no, i});
    }
    if (i < count - 1 && page_.ChildAt(i + 1) != child.Next()) {
      throw EABSException(kBadNextLinkCode, "Index integrity violated. Invlaid leaf link. PageNo=%d EntryNo=%d",
                          {page_no, i});
    }
    child.CheckIntegrity(session_id, path);
    path.Pop();
  }
  TABSBTreeKeyRef& key_ref = page_.KeyRef;
  MemBlock last_key = ScratchKey(key_ref);
  MemBlock last_value = ScratchValue();
  MemBlock first_key = ScratchKey(key_ref);
  MemBlock first_value = ScratchValue();
  for (int32_t i = 1; i + 1 < count; ++i) {
    if (key_ref.Compare(page_.EntryKey(i), page_.EntryKey(i + 1), KeyCompare::KeyOnly, session_id, nullptr,
                        nullptr) > 0) {
      page_.RaiseIntegrity(kNodeOutOfOrderCode, i);
    }
    TABSBTreePage before(page_.Manager, key_ref);
    before.Read(session_id, page_.ChildAt(i - 1));
    const bool has_last = before.GetLastEntry(session_id, last_key.get(), last_value.get(), 1);
    if (has_last &&
        key_ref.Compare(last_key.get(), page_.EntryKey(i), KeyCompare::KeyOnly, session_id, nullptr, nullptr) > 0) {
      page_.RaiseIntegrity(kChildPastKeyCode, i);
    }
    TABSBTreePage after(page_.Manager, key_ref);
    after.Read(session_id, page_.ChildAt(i + 1));
    const bool has_first = after.GetFirstEntry(session_id, first_key.get(), first_value.get(), 1);
    if (has_first && key_ref.Compare(first_key.get(), page_.EntryKey(i + 1), KeyCompare::KeyOnly, session_id,
                                     nullptr, nullptr) < 0) {
      page_.RaiseIntegrity(kChildBelowKeyCode, i);
    }
    if (has_last && has_first && !key_ref.HasTruncatedColumn() &&
        key_ref.Compare(last_key.get(), first_key.get(), KeyCompare::KeyOnly, session_id, nullptr, nullptr) == 0 &&
        TABSBTreeKeyRef::CompareValues(last_value.get(), first_value.get(), key_ref.LeafValueSize) >= 0) {
      page_.RaiseIntegrity(kDuplicateAcrossChildrenCode, i);
    }
  }
}

bool TABSBTreeNodeController::FindEntry(int32_t session_id, uint8_t* key, TABSKeyPath& path, const uint8_t* value) {
  // Entries lie in (key, value) order, so the one descent an insert of the
  // same entry would take leads to it.
  const int32_t index = DescentIndex(page_, session_id, key, value);
  path.Push(page_.GetPageNo(), index, page_.EntryCount());
  TABSBTreePage child(page_.Manager, page_.KeyRef);
  child.Read(session_id, page_.ChildAt(index));
  if (child.FindEntry(session_id, key, path, value)) return true;
  path.Pop();
  return false;
}

bool TABSBTreeNodeController::FindFirst(int32_t session_id, TABSKeyPath& path) {
  if (page_.EntryCount() == 0) page_.RaiseIntegrity(kBadEntryCode, 0);
  path.Push(page_.GetPageNo(), 0, page_.EntryCount());
  TABSBTreePage child(page_.Manager, page_.KeyRef);
  child.Read(session_id, page_.ChildAt(0));
  return child.FindFirst(session_id, path);
}

bool TABSBTreeNodeController::FindLast(int32_t session_id, TABSKeyPath& path) {
  const int32_t last = page_.EntryCount() - 1;
  if (last < 0) page_.RaiseIntegrity(kBadEntryCode, 0);
  path.Push(page_.GetPageNo(), last, page_.EntryCount());
  TABSBTreePage child(page_.Manager, page_.KeyRef);
  child.Read(session_id, page_.ChildAt(last));
  return child.FindLast(session_id, path);
}

bool TABSBTreeNodeController::FindByCondition(int32_t session_id, TreeEnd end, TABSKeyPath& path, uint8_t kind,
                                              uint8_t* key, TABSFirstEntryMemo* memo) {
  const int32_t count = page_.EntryCount();
  int32_t lo = 0;
  int32_t hi = count - 1;
  if (key != nullptr && kind != kSearchNone) {
    auto search = [&](MatchMode match) {
      return page_.SearchPage(KeyCompare::KeyOnly, session_id, key, nullptr, 1, match);
    };
    switch (kind) {
      case kSearchEqual: {
        const TABSPageSearch left = search(MatchMode::Leftmost);
        if (left.Result == kSearchFound) {
          lo = std::max(left.Index - 1, 0);
          hi = LastOfRun(page_, KeyCompare::KeyOnly, session_id, key, left.Index);
        } else {
          lo = hi = left.Index - 1;
        }
        break;
      }
      // Separators tied with the key on parts cut short may lie on either
      // side of it in full: strict conditions keep the whole run of them.
      case kSearchLess: {
        const TABSPageSearch left = search(MatchMode::Leftmost);
        hi = left.Index - 1;
        if (left.Result == kSearchFound && page_.KeyRef.HasTruncatedColumn()) {
          hi = LastOfRun(page_, KeyCompare::KeyOnly, session_id, key, left.Index);
        }
        break;
      }
      case kSearchGreater: {
        if (page_.KeyRef.HasTruncatedColumn()) {
          lo = search(MatchMode::Leftmost).Index - 1;
          break;
        }
        const TABSPageSearch right = search(MatchMode::Rightmost);
        lo = right.Result == kSearchNotFound ? right.Index - 1 : right.Index;
        break;
      }
      case kSearchLessOrEqual: {
        const TABSPageSearch right = search(MatchMode::Rightmost);
        hi = right.Result == kSearchNotFound ? right.Index - 1 : right.Index;
        break;
      }
      case kSearchGreaterOrEqual: lo = search(MatchMode::Leftmost).Index - 1; break;
      default: return false;
    }
  }
  lo = std::max(lo, 0);
  hi = std::min(hi, count - 1);
  const bool first = end == TreeEnd::First;
  if (key != nullptr && kind != kSearchNone && page_.KeyRef.HasTruncatedColumn() && hi - lo > 1) {
    NarrowByFirstEntries(session_id, first, kind, key, lo, hi, memo);
  }
  for (int32_t n = 0; n <= hi - lo; ++n) {
    const int32_t i = first ? lo + n : hi - n;
    path.Push(page_.GetPageNo(), i, count);
    TABSBTreePage child(page_.Manager, page_.KeyRef);
    child.Read(session_id, page_.ChildAt(i));
    if (child.FindByCondition(session_id, end, path, kind, key, memo)) return true;
    path.Pop();
  }
  return false;
}

void TABSBTreeNodeController::NarrowByFirstEntries(int32_t session_id, bool first, uint8_t kind, uint8_t* key,
                                                   int32_t& lo, int32_t& hi, TABSFirstEntryMemo* memo) {
  // Separators cut short cannot tell long keys with one prefix apart, so
  // the children's first entries (with their records) are halved over
  // instead of stepping through every child of the run.
  ScratchBytes first_key(page_.KeyRef.KeySize);
  ScratchBytes first_value(RecordID::kSize + kNodeValueSize);
  LeafEntryComparison compare_with(page_.KeyRef, session_id, key);
  // Whether child i starts before the key (or at it, with or_equal).
  auto starts_before = [&](int32_t i, bool or_equal) {
    TABSBTreePage leaf(page_.Manager, page_.KeyRef);
    TABSFirstEntryMemo::Entry entry;
    if (!ChildFirstEntry(session_id, page_.ChildAt(i), memo, leaf, first_key.get(), first_value.get(),
                         entry)) {
      return false;
    }
    const int c = compare_with(entry.Key, entry.Value);
    return or_equal ? c >= 0 : c > 0;
  };
  // The last child in lo + 1 .. hi that starts before the key, else lo.
  auto last_before = [&](bool or_equal) {
    int32_t found = lo;
    int32_t l = lo + 1;
    int32_t h = hi;
    while (l <= h) {
      const int32_t m = l + (h - l) / 2;
      if (starts_before(m, or_equal)) {
        found = m;
        l = m + 1;
      } else {
        h = m - 1;
      }
    }
    return found;
  };
  if (first && (kind == kSearchEqual || kind == kSearchGreaterOrEqual || kind == kSearchGreater)) {
    lo = last_before(kind == kSearchGreater);
  } else if (!first && (kind == kSearchEqual || kind == kSearchLessOrEqual || kind == kSearchLess)) {
    hi = last_before(kind != kSearchLess);
  }
}

bool TABSBTreeNodeController::GetFirstEntry(int32_t session_id, uint8_t* dest_key, uint8_t* dest_value,
                                            int32_t depth) {
  if (page_.EntryCount() == 0) page_.RaiseIntegrity(kBadEntryCode, 0);
  TABSBTreePage child(page_.Manager, page_.KeyRef);
  child.Read(session_id, page_.ChildAt(0));
  return child.GetFirstEntry(session_id, dest_key, dest_value, depth + 1);
}

bool TABSBTreeNodeController::GetLastEntry(int32_t session_id, uint8_t* dest_key, uint8_t* dest_value,
                                           int32_t depth) {
  if (page_.EntryCount() == 0) page_.RaiseIntegrity(kBadEntryCode, 0);
  TABSBTreePage child(page_.Manager, page_.KeyRef);
  child.Read(session_id, page_.ChildAt(page_.EntryCount() - 1));
  return child.GetLastEntry(session_id, dest_key, dest_value, depth + 1);
}

void TABSBTreeNodeController::InsertNodeEntry(int32_t, const uint8_t* key, TABSKeyPath& path, int32_t child) {
  const int32_t count = page_.EntryCount();
  int32_t position = count;
  if (count >= 2) {
    position = path.Levels[static_cast<size_t>(path.Level)].EntryIndex + 1;
    if (position < 1 || position > count) page_.RaiseIntegrity(kBadEntryCode, position);
  }
  uint8_t value[4];
  StoreLE<int32_t>(value, child);
  page_.InsertEntryAt(key, value, position);
  if (page_.IsOverflow()) page_.Split(page_.SessionID, path);
}

void TABSBTreeNodeController::DeleteNodeEntry(int32_t session_id, TABSKeyPath& path, MergedInto merged_into) {
  TABSBTreePage& node = page_;
  const int32_t e = path.Levels[static_cast<size_t>(path.Level)].EntryIndex;
  if (e < 0 || e >= node.EntryCount()) node.RaiseIntegrity(kBadEntryCode, e);
  // Separator repair in the nearest ancestor that separates the pages
  // concerned.
  if (merged_into == MergedInto::Prior) {
    if (e == 0 && node.EntryCount() >= 2) {
      for (int32_t k = path.Level - 1; k >= 0; --k) {
        const TABSKeyPathLevel& level = path.Levels[static_cast<size_t>(k)];
        if (level.EntryIndex >= 1) {
          TABSBTreePage ancestor(node.Manager, node.KeyRef);
          ancestor.Read(session_id, level.PageNo);
          if (level.EntryIndex >= ancestor.EntryCount()) ancestor.RaiseIntegrity(kBadEntryCode, level.EntryIndex);
          ancestor.SetEntryKey(level.EntryIndex, node.EntryKey(1));
          break;
        }
      }
    }
  } else {
    if (e < node.EntryCount() - 1) {
      node.SetEntryKey(e + 1, node.EntryKey(e));
    } else {
      for (int32_t k = path.Level - 1; k >= 0; --k) {
        const TABSKeyPathLevel& level = path.Levels[static_cast<size_t>(k)];
        TABSBTreePage ancestor(node.Manager, node.KeyRef);
        ancestor.Read(session_id, level.PageNo);
        if (level.EntryIndex < ancestor.EntryCount() - 1) {
          ancestor.SetEntryKey(level.EntryIndex + 1, node.EntryKey(e));
          break;
        }
      }
    }
  }
  node.DeleteEntryAt(e);
  if (!node.IsUnderflow()) return;
  if (node.HandleUnderflow(session_id, path)) return;
  // A root with one child hands its place to that child, as often as that
  // holds, so the root keeps its page number.
  while (node.IsRoot() && !node.IsLeaf() && node.EntryCount() == 1) {
    if (node.FirstEntries != nullptr) node.FirstEntries->Clear();
    TABSBTreePage child(node.Manager, node.KeyRef);
    child.Read(session_id, node.ChildAt(0));
    node.CopyFrom(child, 0, child.EntryCount());
    node.SetRoot(true);
    node.SetPrevious(-1);
    node.SetNext(-1);
    node.Manager.RemovePage(session_id, child.GetPageNo());
  }
}

// --- walks -------------------------------------------------------------------

bool TABSBTreeWalk::FindFirst(int32_t root_page_no, TABSKeyPath& path, const TABSTreeStepCodes& codes) {
  path.Clear();
  TABSBTreePage root(manager_, key_ref_);
  root.Read(session_id_, root_page_no);
  if (root.FindFirst(session_id_, path)) return true;
  root.Release();
  return Step(path, codes, true);
}

bool TABSBTreeWalk::FindLast(int32_t root_page_no, TABSKeyPath& path, const TABSTreeStepCodes& codes) {
  path.Clear();
  TABSBTreePage root(manager_, key_ref_);
  root.Read(session_id_, root_page_no);
  if (root.FindLast(session_id_, path)) return true;
  root.Release();
  return Step(path, codes, false);
}

bool TABSBTreeWalk::NextEntry(TABSKeyPath& path, const TABSTreeStepCodes& codes) { return Step(path, codes, true); }

bool TABSBTreeWalk::PriorEntry(TABSKeyPath& path, const TABSTreeStepCodes& codes) { return Step(path, codes, false); }

bool TABSBTreeWalk::Step(TABSKeyPath& path, const TABSTreeStepCodes& codes, bool forward) {
  if (path.Depth <= 0) throw EABSException(codes.InvalidPosition, "Index error: invalid position");
  TABSBTreePage page(manager_, key_ref_);
  // The page count is read only when the walk meets empty leaves: reading
  // it takes the file lock, once per step of a scan otherwise.
  int64_t bound = -1;
  for (int64_t steps = 0;; ++steps) {
    if (steps > 1 && bound < 0) {
      const int32_t count = manager_.GetPageCount();
      bound = count > 0 ? static_cast<int64_t>(count) : static_cast<int64_t>(INT32_MAX);
    }
    if (steps > 1 && steps > bound) {
      const TABSKeyPathLevel& leaf = path.Leaf();
      throw EABSException(kEndlessWalkCode, kIntegrityMessage, {leaf.PageNo, leaf.EntryIndex});
    }
    int32_t k = path.Depth - 1;
    while (k >= 0) {
      const TABSKeyPathLevel& level = path.Levels[static_cast<size_t>(k)];
      if (forward ? level.EntryIndex < level.EntryCount - 1 : level.EntryIndex > 0) break;
      --k;
    }
    if (k < 0) return false;
    path.Levels[static_cast<size_t>(k)].EntryIndex += forward ? 1 : -1;
    for (int32_t j = k + 1; j < path.Depth; ++j) {
      TABSKeyPathLevel& level = path.Levels[static_cast<size_t>(j)];
      page.Read(session_id_, level.PageNo);
      const int32_t sibling = forward ? page.Next() : page.Previous();
      if (sibling == -1) throw EABSException(codes.InvalidPage, "Index error: invalid page number");
      const int32_t from = level.PageNo;
      page.Read(session_id_, sibling);
      // A page whose link back is not where the walk came from (a page
      // overwritten by another) would make the walk skip or repeat entries.
      if ((forward ? page.Previous() : page.Next()) != from) page.RaiseIntegrity(kBadLinkCode, -1);
      const int32_t count = page.EntryCount();
      level = {sibling, forward ? 0 : count - 1, count};
    }
    if (path.Leaf().EntryCount > 0) return true;
  }
}

int32_t TABSBTreeWalk::ReadLeaf(const TABSKeyPath& path, TABSBTreePage& page, int32_t invalid_position_code) {
  if (path.Depth <= 0) throw EABSException(invalid_position_code, "Index error: invalid position");
  const TABSKeyPathLevel& leaf = path.Leaf();
  page.Read(session_id_, leaf.PageNo);
  if (!page.IsLeaf() || leaf.EntryIndex < 0 || leaf.EntryIndex >= page.EntryCount()) {
    page.RaiseIntegrity(kBadEntryCode, leaf.EntryIndex);
  }
  return leaf.EntryIndex;
}

void TABSBTreeWalk::ReadLeafValue(const TABSKeyPath& path, uint8_t* value, int32_t invalid_position_code) {
  TABSBTreePage page(manager_, key_ref_);
  page.GetEntryValue(ReadLeaf(path, page, invalid_position_code), value);
}

}  // namespace roz
