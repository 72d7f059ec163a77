// The leaf controller: the tree algorithms on a leaf page.
#include "engine/storage/btree/btree_leaf_controller.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/core/errors/exception.h"
#include "engine/storage/btree/btree_codes.h"
#include "engine/storage/btree/btree_first_entry_memo.h"
#include "engine/storage/btree/btree_page.h"
#include "engine/storage/btree/btree_scratch.h"

namespace roz {

using namespace btree_codes;
using namespace btree_layout;
using namespace btree_scratch;

// Works on the entries of the one leaf held in page_: it places, removes, finds and checks them,
// and reports a position by pushing page number, index and entry count onto the caller's path.
// Lookups by key go through page_.SearchPage, whose index is the match or, without one, the place
// the key would take. An insert or delete calls ForgetFirstEntryAt, then changes the page, and
// only then hands an overflowing or underfull page on together with the path. Reading the first or
// last entry may leave page_ and follow the sibling links.
int TABSBTreeLeafController::CompareEntry(KeyCompare, int32_t, uint8_t*, const uint8_t* record_id, int32_t index) {
  return page_.CompareRecordIDAt(record_id, index);
}

// Passing the value to the search puts entries with equal keys in value order. search.Result is
// not read, so a pair that is already present does not stop the insert.
void TABSBTreeLeafController::InsertEntry(int32_t session_id, uint8_t* key, TABSKeyPath& path, const uint8_t* value) {
  const TABSPageSearch search = page_.SearchPage(KeyCompare::Full, session_id, key, value, 0, MatchMode::Any);
  page_.ForgetFirstEntryAt(search.Index);
  page_.InsertEntryAt(key, value, search.Index);
  if (!page_.IsOverflow()) {
    path.Push(page_.GetPageNo(), search.Index, page_.EntryCount());
  } else {
    // The leaf's own step has not been pushed here; Split gets the path as it came in, with the
    // index of the new entry.
    page_.Split(session_id, path, search.Index);
  }
}

// Returns false, with the page unchanged, when no entry matches.
bool TABSBTreeLeafController::DeleteEntry(int32_t session_id, uint8_t* key, TABSKeyPath& path, const uint8_t* value) {
  const int32_t count = page_.EntryCount();
  int32_t found = -1;
  // Without a key there is nothing to halve by, so the values are compared one by one.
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
    // Values are reached by adding EntrySize each time, which relies on entries of one fixed size
    // lying back to back. An empty page never asks for entry 0.
    const uint8_t* at = count > 0 ? page_.EntryValue(0) : nullptr;
    for (int32_t i = 0; i < count; ++i, at += entry_size) {
      if (std::memcmp(at, value, RecordID::kSize) == 0) {
        if (page_.CompareKeyAt(KeyCompare::Full, session_id, i, key) == 0) found = i;
        // The address can occur only once, so the scan ends here even if the key differed; found
        // then stays -1.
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

// A leaf has no child pages, so freeing it removes just its own page.
void TABSBTreeLeafController::FreePages(int32_t session_id, KeepRoot keep_root, int32_t) {
  if (page_.IsRoot() && keep_root == KeepRoot::Yes) return;
  page_.Manager.RemovePage(session_id, page_.GetPageNo());
}

void TABSBTreeLeafController::CheckIntegrity(int32_t session_id, TABSKeyPath&) {
  // With a truncated column, two stored keys can tie while their full keys differ, so their values
  // may fall: address 9 can rightly stand before address 4. Only whole keys let a tie demand
  // strictly rising values.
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

// The step is pushed even for an empty leaf, with index 0 and count 0, and the result is then
// false.
bool TABSBTreeLeafController::FindFirst(int32_t, TABSKeyPath& path) {
  path.Push(page_.GetPageNo(), 0, page_.EntryCount());
  return page_.EntryCount() > 0;
}

// On an empty leaf the pushed index is -1.
bool TABSBTreeLeafController::FindLast(int32_t, TABSKeyPath& path) {
  path.Push(page_.GetPageNo(), page_.EntryCount() - 1, page_.EntryCount());
  return page_.EntryCount() > 0;
}

// Finds the first or last entry of this page that meets the condition. With keys 10, 20, 20, 30
// and key 20, Less ends at index 0, Equal covers 1 to 2 and Greater starts at 3. The path gets a
// step only on success.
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
        // Entries are sorted, so if one lies below the key, entry 0 does too.
        index = first ? 0 : s.Index - 1;
        break;
      }
      case kSearchGreater: {
        const TABSPageSearch s = search(MatchMode::Rightmost);
        // Rightmost gives the last equal entry, so the next one is greater; without a match the
        // index already points at the first greater entry.
        const int32_t after = s.Result == kSearchFound ? s.Index + 1 : s.Index;
        ok = after < count;
        index = first ? after : count - 1;
        break;
      }
      case kSearchLessOrEqual: {
        if (first) {
          const TABSPageSearch s = search(MatchMode::Leftmost);
          // For key 25 in 10, 20, 30 the search gives index 2 without a match, so the last entry
          // not above it is at 1.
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
          // Which of several equal entries is hit does not matter: an index below count proves
          // that the page's last entry is not below the key.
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
  if (page_.KeepLeaf != nullptr) page_.KeepLeaf->TakePin(page_);
  return true;
}

// Either destination may be null to skip that half. On false neither has been written.
bool TABSBTreeLeafController::GetFirstEntry(int32_t session_id, uint8_t* dest_key, uint8_t* dest_value, int32_t) {
  if (page_.EntryCount() > 0) {
    if (dest_key != nullptr) page_.GetEntryKey(0, dest_key);
    if (dest_value != nullptr) page_.GetEntryValue(0, dest_value);
    return true;
  }
  // An empty leaf: the entry that follows it in key order.
  TABSBTreePage leaf(page_.Manager, page_.KeyRef);
  // The walk reads siblings into a page object of its own, so page_ stays on its leaf. It ends at
  // link -1; the guard turns links that run in a circle into an integrity error.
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

// Mirrors GetFirstEntry: an empty leaf yields the nearest entry before it, found through the
// Previous links.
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

}  // namespace roz
