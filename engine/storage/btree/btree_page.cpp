// The B-tree page object: header and entries, search within a page,
// splits, merges and underflow, and the descent to an insert's place.
#include "engine/storage/btree/btree_page.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstring>
#include <utility>

#include "engine/core/errors/exception.h"
#include "engine/core/memory/memory_manager.h"
#include "engine/core/values/little_endian.h"
#include "engine/storage/btree/btree_codes.h"
#include "engine/storage/btree/btree_first_entry_memo.h"
#include "engine/storage/btree/btree_scratch.h"
#include "engine/storage/pages/page_header.h"

namespace roz {

using namespace btree_codes;
using namespace btree_layout;
using namespace btree_scratch;

namespace {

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

void TABSBTreePage::TakePin(TABSBTreePage& other) noexcept {
  if (&other == this) return;
  Release();
  SessionID = other.SessionID;
  Page = std::exchange(other.Page, nullptr);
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

int32_t TABSBTreePage::DescentIndex(int32_t session_id, uint8_t* key, const uint8_t* value) {
  const TABSPageSearch search = SearchPage(KeyCompare::KeyOnly, session_id, key, value, 1, MatchMode::Any);
  if (search.Result == kSearchEmptyPage) RaiseIntegrity(kBadEntryCode, 0);
  return search.Result == kSearchNotFound ? search.Index - 1 : search.Index;
}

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

// A sole integer part against a page's entries: the key's value is read
// once and each entry's in place. Null parts go through the key reference.
class IntegerComparison {
 public:
  IntegerComparison(TABSBTreePage& page, KeyCompare mode, int32_t session_id, uint8_t* key,
                    const TABSIntegerKeyPlace& place)
      : page_(page), mode_(mode), session_id_(session_id), key_(key),
        first_part_(page.EntryKey(0) + place.Offset), entry_size_(page.EntrySize()), skip_(place.NullFlag ? 1 : 0),
        descending_(place.Descending), key_null_(place.NullFlag && key[place.Offset] != 0),
        value_(LoadLE<int32_t>(key + place.Offset + skip_)) {}

  int operator()(int32_t index) {
    const uint8_t* theirs = first_part_ + static_cast<ptrdiff_t>(index) * entry_size_;
    if (!key_null_ && (skip_ == 0 || theirs[0] == 0)) {
      const int32_t b = LoadLE<int32_t>(theirs + skip_);
      const int c = value_ < b ? -1 : value_ > b ? 1 : 0;
      return descending_ ? -c : c;
    }
    return page_.CompareKeyAt(mode_, session_id_, index, key_);
  }

 private:
  TABSBTreePage& page_;
  KeyCompare mode_;
  int32_t session_id_;
  uint8_t* key_;
  const uint8_t* first_part_;
  int32_t entry_size_;
  int32_t skip_;
  bool descending_;
  bool key_null_;
  int32_t value_;
};

// Any other key against a page's entries: a sole 8-bit text part is
// compared in place, anything else (and every tie) through the key
// reference.
class EntryComparison {
 public:
  EntryComparison(TABSBTreePage& page, KeyCompare mode, int32_t session_id, uint8_t* key)
      : page_(page), mode_(mode), session_id_(session_id), key_(key), first_entry_(page.EntryKey(0)),
        entry_size_(page.EntrySize()) {
    text8_ = key != nullptr && page.KeyRef.SoleText8(text_place_);
    // Only a record index leaf holds record addresses to break ties with.
    tie_breaks_ = text8_ && mode == KeyCompare::Full && text_place_.Truncated && page.IsLeaf();
    record_values_ = page.KeyRef.LeafValueSize == RecordID::kSize;
    if (text8_) prepared_ = page.KeyRef.PreparedText8(text_place_, key);
  }

  int operator()(int32_t index) {
    if (text8_) return Text8At(index);
    return page_.CompareKeyAt(mode_, session_id_, index, key_);
  }

 private:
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
  bool text8_ = false;
  bool tie_breaks_ = false;
  bool record_values_ = false;
  TABSText8KeyPlace text_place_;
  const platform::PreparedText* prepared_ = nullptr;
};

// Runs `body` with the comparison that suits the key: the searches are
// compiled once for the integer keys, most of them, and once for the rest.
template <class Body>
decltype(auto) WithComparison(TABSBTreePage& page, KeyCompare mode, int32_t session_id, uint8_t* key, Body&& body) {
  TABSIntegerKeyPlace place;
  if (key != nullptr && page.KeyRef.SoleInteger(place)) {
    IntegerComparison compare_at(page, mode, session_id, key, place);
    return body(compare_at);
  }
  EntryComparison compare_at(page, mode, session_id, key);
  return body(compare_at);
}

}  // namespace

int32_t TABSBTreePage::LastOfRun(KeyCompare mode, int32_t session_id, uint8_t* key, int32_t index) {
  return LastTaken(mode, session_id, key, index, kSearchEqual);
}

// Most runs are a few entries long, so the run is stepped out in doubling
// strides from where it is known to reach rather than halved over the
// whole page.
int32_t TABSBTreePage::LastTaken(KeyCompare mode, int32_t session_id, uint8_t* key, int32_t taken, uint8_t kind) {
  TABSKeySearchScope scope(KeyRef);
  const int32_t count = EntryCount();
  return WithComparison(*this, mode, session_id, key, [&](auto& compare_at) {
    // The key against the entry: below 0 where the entry is the greater.
    auto takes = [&](int32_t index) {
      const int c = compare_at(index);
      return kind == kSearchEqual ? c == 0 : kind == kSearchLess ? c > 0 : c >= 0;
    };
    int32_t last = taken;
    int32_t step = 1;
    while (step <= count - 1 - last && takes(last + step)) {
      last += step;
      step = step <= count / 2 ? step * 2 : count;
    }
    int32_t l = last + 1;
    int32_t h = std::min(count - 1, last + std::min(step, count) - 1);
    while (l <= h) {
      const int32_t m = l + (h - l) / 2;
      if (takes(m)) {
        last = m;
        l = m + 1;
      } else {
        h = m - 1;
      }
    }
    return last;
  });
}

TABSPageSearch TABSBTreePage::SearchPage(KeyCompare mode, int32_t session_id, uint8_t* key, const uint8_t* record_id,
                                         int32_t low, MatchMode match) {
  const int32_t count = EntryCount();
  if (count == 0) return {kSearchEmptyPage, 0};
  TABSKeySearchScope scope(KeyRef);
  return WithComparison(*this, mode, session_id, key, [&](auto& compare_at) -> TABSPageSearch {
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
  });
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

void TABSBTreePage::Split(int32_t session_id, TABSKeyPath& path, int32_t inserted_at) {
  if (IsRoot()) {
    SplitRoot(session_id, path);
  } else {
    SplitPage(session_id, path, inserted_at);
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

void TABSBTreePage::SplitPage(int32_t session_id, TABSKeyPath& path, int32_t inserted_at) {
  TABSBTreePage right(Manager, KeyRef);
  right.Add(session_id);
  const int32_t count = EntryCount();
  // Keys that come in ascending order (rows appended with a key counted
  // up) all land at the end of the last page: halving it each time would
  // leave every page behind half empty, and a read of the index twice the
  // pages. That page keeps all but the new entry.
  const bool appended = Next() == -1 && inserted_at == count - 1;
  const int32_t half = appended ? count - 1 : count / 2;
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

void TABSBTreePage::DescendToLeaf(int32_t session_id, uint8_t* key, const uint8_t* value, TABSKeyPath& path) {
  // The path's depth bound ends a descent that a damaged tree sends round.
  while (!IsLeaf()) {
    const int32_t index = DescentIndex(session_id, key, value);
    path.Push(GetPageNo(), index, EntryCount());
    Read(session_id, ChildAt(index));
  }
}

void TABSBTreePage::DescendToPlace(int32_t session_id, uint8_t* key, const uint8_t* value, TABSKeyPath& path) {
  DescendToLeaf(session_id, key, value, path);
  // The leaf's InsertEntry searches alike.
  const TABSPageSearch search = SearchPage(KeyCompare::Full, session_id, key, value, 0, MatchMode::Any);
  path.Push(GetPageNo(), search.Index, EntryCount());
}

bool TABSBTreePage::DescendAheadOfKey(int32_t session_id, uint8_t* key, const uint8_t* lowest, TABSKeyPath& path) {
  DescendToLeaf(session_id, key, lowest, path);
  // Ahead of every equal key is where the leftmost search by key stops.
  const TABSPageSearch search = SearchPage(KeyCompare::Full, session_id, key, nullptr, 0, MatchMode::Leftmost);
  path.Push(GetPageNo(), search.Index, EntryCount());
  return search.Result == kSearchFound;
}

bool TABSBTreePage::InsertAtPlace(int32_t session_id, const uint8_t* key, const uint8_t* value, TABSKeyPath& path) {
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
    return true;
  }
  Split(session_id, path, index);
  return false;
}

}  // namespace roz
