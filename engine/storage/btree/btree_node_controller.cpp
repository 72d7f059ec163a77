// The node controller: the tree algorithms on a node page.
#include "engine/storage/btree/btree_node_controller.h"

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
    // Leaf values that are not the size of a record address are not passed on as records to break
    // ties with.
    const uint8_t* record = record_values_ ? entry_value : nullptr;
    if (text8_) {
      bool identical = false;
      const int c = TABSBTreeKeyRef::CompareText8Parts(place_, key_, entry_key, &identical);
      if (c != 0) return c;
      if (identical) {
        // Identical bytes settle the comparison unless the text was cut short and is not null;
        // only then can the records still tell the two keys apart.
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
  // Must stay declared ahead of text8_: members are initialised in declaration order, and
  // SoleText8 writes into this one while text8_ is being initialised.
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
  // The depth bound ends a walk that damaged child links would send round in a circle.
  for (int32_t depth = 1; !leaf.IsLeaf(); ++depth) {
    if (depth > TABSKeyPath::kMaxLevels) leaf.RaiseIntegrity(kBadChildCode, 0);
    if (leaf.EntryCount() == 0) leaf.RaiseIntegrity(kBadEntryCode, 0);
    leaf.Read(session_id, leaf.ChildAt(0));
  }
  // An empty leftmost leaf leaves the search to the leaf's own GetFirstEntry, which fills the
  // caller's buffers. The entry is pointed at them beforehand, so it means something only when the
  // result is true.
  if (leaf.EntryCount() == 0) {
    entry.Key = key_buffer;
    entry.Value = value_buffer;
    return leaf.GetFirstEntry(session_id, key_buffer, value_buffer, 1);
  }
  // These pointers lead into the pinned page, so the caller must keep `leaf` alive and unmoved for
  // as long as it uses the entry.
  entry.Key = leaf.EntryKey(0);
  entry.Value = leaf.EntryValue(0);
  if (memo != nullptr) memo->Add(child_no, leaf.GetPageNo(), entry.Key, entry.Value);
  return true;
}

}  // namespace

// SearchPage calls this when a separator ties with the key and a record address was given. The
// result has the sign of key against child: below 0 sends the search to the left, above 0 to the
// right. The mode is ignored, as the first entry is compared in full.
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
    // With no entry in this child or after it, the key is placed ahead of the child, which steers
    // the descent towards earlier children.
    return -1;
  }
  const int c = LeafEntryComparison(page_.KeyRef, session_id, key)(entry.Key, entry.Value);
  if (c != 0) return c;
  return TABSBTreeKeyRef::CompareValues(record_id, entry.Value, page_.KeyRef.LeafValueSize);
}


void TABSBTreeNodeController::InsertEntry(int32_t session_id, uint8_t* key, TABSKeyPath& path, const uint8_t* value) {
  // The separator of entry 0 takes no part in the search, which starts at 1. With separators 10
  // and 20 at entries 1 and 2, key 15 stops at 2 and descends into child 1, while key 5 stops at 1
  // and descends into child 0.
  const int32_t index = page_.DescentIndex(session_id, key, value);
  // Pushed before the child is called, since a split below steps up the path to find this page and
  // the entry it came through.
  path.Push(page_.GetPageNo(), index, page_.EntryCount());
  TABSBTreePage child(page_.Manager, page_.KeyRef);
  child.Read(session_id, page_.ChildAt(index));
  // The memo travels down with the descent so that a change to a leaf's entry 0, or a merge, can
  // drop what was kept for that leaf.
  child.FirstEntries = page_.FirstEntries;
  child.InsertEntry(session_id, key, path, value);
}

bool TABSBTreeNodeController::DeleteEntry(int32_t session_id, uint8_t* key, TABSKeyPath& path, const uint8_t* value) {
  if (key == nullptr) return false;
  const int32_t index = page_.DescentIndex(session_id, key, value);
  // A merge below uses this level to find the separator to remove. The level is not popped here,
  // even when the delete returns false.
  path.Push(page_.GetPageNo(), index, page_.EntryCount());
  TABSBTreePage child(page_.Manager, page_.KeyRef);
  child.Read(session_id, page_.ChildAt(index));
  child.FirstEntries = page_.FirstEntries;
  return child.DeleteEntry(session_id, key, path, value);
}

// Children go first and the page itself last, because its entries are what lead to them.
void TABSBTreeNodeController::FreePages(int32_t session_id, KeepRoot keep_root, int32_t depth) {
  if (page_.GetPageNo() == -1) return;
  if (depth >= TABSKeyPath::kMaxLevels) page_.RaiseIntegrity(kBadChildCode, 0);
  for (int32_t i = 0; i < page_.EntryCount(); ++i) {
    TABSBTreePage child(page_.Manager, page_.KeyRef);
    child.Read(session_id, page_.ChildAt(i));
    child.FreePages(session_id, keep_root, depth + 1);
  }
  // A kept root is left as it stands, its entries still naming the children just removed.
  if (page_.IsRoot() && keep_root == KeepRoot::Yes) return;
  page_.Manager.RemovePage(session_id, page_.GetPageNo());
}

// Works in two passes: the first checks links and recurses into each child, the second compares
// separators with the entries of the children around them.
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
    // Neighbouring children must name each other as siblings. The first child's previous link and
    // the last child's next link lead out of this node, so they are not checked here.
    if (i > 0 && page_.ChildAt(i - 1) != child.Previous()) {
      throw EABSException(kBadPreviousLinkCode, "Index integrity violated. Invlaid leaf link. PageNo=%d EntryNo=%d",
                          {page_no, i});
    }
    if (i < count - 1 && page_.ChildAt(i + 1) != child.Next()) {
      throw EABSException(kBadNextLinkCode, "Index integrity violated. Invlaid leaf link. PageNo=%d EntryNo=%d",
                          {page_no, i});
    }
    child.CheckIntegrity(session_id, path);
    // Puts the path back to the ancestors alone; otherwise the next round would find this page on
    // it and report a circular link.
    path.Pop();
  }
  TABSBTreeKeyRef& key_ref = page_.KeyRef;
  MemBlock last_key = ScratchKey(key_ref);
  MemBlock last_value = ScratchValue();
  MemBlock first_key = ScratchKey(key_ref);
  MemBlock first_value = ScratchValue();
  // Entry 0 is left out because its key bounds nothing: a root split writes it as zeros. With four
  // entries, i takes 1 and 2, and the separator pairs compared are 1 with 2 and 2 with 3. Nodes
  // with fewer than three entries skip this pass.
  for (int32_t i = 1; i + 1 < count; ++i) {
    if (key_ref.Compare(page_.EntryKey(i), page_.EntryKey(i + 1), KeyCompare::KeyOnly, session_id, nullptr,
                        nullptr) > 0) {
      page_.RaiseIntegrity(kNodeOutOfOrderCode, i);
    }
    TABSBTreePage before(page_.Manager, key_ref);
    before.Read(session_id, page_.ChildAt(i - 1));
    // A false result means there is no entry to compare, so the checks that need one are passed
    // over.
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
    // Equal keys must ascend by value from one child to a later one. With parts cut short, equal
    // stored keys may still differ in full, so their values prove nothing and the check is
    // skipped.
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
  const int32_t index = page_.DescentIndex(session_id, key, value);
  path.Push(page_.GetPageNo(), index, page_.EntryCount());
  TABSBTreePage child(page_.Manager, page_.KeyRef);
  child.Read(session_id, page_.ChildAt(index));
  if (child.FindEntry(session_id, key, path, value)) return true;
  // Takes this level off again, so a failed search leaves the path as this method received it.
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

// Separators first narrow the children to a range lo .. hi, which is then tried from the wanted
// end until a child finds a match. On success the path keeps the levels down to it. Without a key
// or a condition the range is the whole node.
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
          // Equal keys may begin at the tail of the child before the first equal separator. With
          // separators 10, 20, 20, 30 at entries 1 to 4, key 20 gives children 1 to 3.
          lo = std::max(left.Index - 1, 0);
          hi = page_.LastOfRun(KeyCompare::KeyOnly, session_id, key, left.Index);
        } else {
          // Between two separators one child can hold the key: with the same separators, key 25
          // stops at 4 and leaves child 3.
          lo = hi = left.Index - 1;
        }
        break;
      }
      // Separators tied with the key on parts cut short may lie on either
      // side of it in full: strict conditions keep the whole run of them.
      case kSearchLess: {
        const TABSPageSearch left = search(MatchMode::Leftmost);
        // The child behind an equal separator starts no lower than the key, so the range ends just
        // before it.
        hi = left.Index - 1;
        if (left.Result == kSearchFound && page_.KeyRef.HasTruncatedColumn()) {
          hi = page_.LastOfRun(KeyCompare::KeyOnly, session_id, key, left.Index);
        }
        break;
      }
      case kSearchGreater: {
        if (page_.KeyRef.HasTruncatedColumn()) {
          lo = search(MatchMode::Leftmost).Index - 1;
          break;
        }
        const TABSPageSearch right = search(MatchMode::Rightmost);
        // The child behind the last equal separator may go on to greater keys, so it stays in the
        // range: key 20 starts at child 3, and so does key 25, which stops at 4.
        lo = right.Result == kSearchNotFound ? right.Index - 1 : right.Index;
        break;
      }
      case kSearchLessOrEqual: {
        const TABSPageSearch right = search(MatchMode::Rightmost);
        hi = right.Result == kSearchNotFound ? right.Index - 1 : right.Index;
        break;
      }
      // One step back serves both outcomes: a run of equal keys may start in the child before its
      // separator, and an unmatched key falls into that child as well.
      case kSearchGreaterOrEqual: lo = search(MatchMode::Leftmost).Index - 1; break;
      default: return false;
    }
  }
  lo = std::max(lo, 0);
  hi = std::min(hi, count - 1);
  const bool first = end == TreeEnd::First;
  // Probing first entries may itself read pages, so a range of one or two children is simply
  // tried.
  if (key != nullptr && kind != kSearchNone && page_.KeyRef.HasTruncatedColumn() && hi - lo > 1) {
    NarrowByFirstEntries(session_id, first, kind, key, lo, hi, memo);
  }
  for (int32_t n = 0; n <= hi - lo; ++n) {
    const int32_t i = first ? lo + n : hi - n;
    path.Push(page_.GetPageNo(), i, count);
    TABSBTreePage child(page_.Manager, page_.KeyRef);
    child.KeepLeaf = page_.KeepLeaf;
    child.Read(session_id, page_.ChildAt(i));
    if (child.FindByCondition(session_id, end, path, kind, key, memo)) return true;
    // Separators bound a child's keys without proving a match, so a child may come up empty; its
    // level must go before the next one is tried.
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
      // If nothing follows from this child on, the same holds for the children after it, so
      // answering false keeps the halving consistent.
      return false;
    }
    const int c = compare_with(entry.Key, entry.Value);
    // The comparison is key against entry, so a positive result means the child starts below the
    // key.
    return or_equal ? c >= 0 : c > 0;
  };
  // The last child in lo + 1 .. hi that starts before the key, else lo.
  auto last_before = [&](bool or_equal) {
    // Child lo is not probed, being the answer when no later child qualifies. For lo 2 and hi 8
    // the first probe is 5; if it starts before the key, 7 is next, and if that does not, 6
    // decides between 5 and 6.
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
    // For equal and greater-or-equal the test is strict, since duplicates of the key may begin in
    // the child before one that starts at it. For greater, a child starting at the key may serve.
    // hi stays, because the match may lie in a child after lo.
    lo = last_before(kind == kSearchGreater);
  } else if (!first && (kind == kSearchEqual || kind == kSearchLessOrEqual || kind == kSearchLess)) {
    // For less, a child that starts at the key holds nothing smaller and is dropped; for the other
    // two it may hold the last match and is kept.
    hi = last_before(kind != kSearchLess);
  }
}

bool TABSBTreeNodeController::GetFirstEntry(int32_t session_id, uint8_t* dest_key, uint8_t* dest_value,
                                            int32_t depth) {
  if (page_.EntryCount() == 0) page_.RaiseIntegrity(kBadEntryCode, 0);
  TABSBTreePage child(page_.Manager, page_.KeyRef);
  child.Read(session_id, page_.ChildAt(0));
  // The depth passed on grows by one per level, and the page's own method stops the descent when
  // it passes the limit.
  return child.GetFirstEntry(session_id, dest_key, dest_value, depth + 1);
}

bool TABSBTreeNodeController::GetLastEntry(int32_t session_id, uint8_t* dest_key, uint8_t* dest_value,
                                           int32_t depth) {
  // Also keeps the index below from becoming -1.
  if (page_.EntryCount() == 0) page_.RaiseIntegrity(kBadEntryCode, 0);
  TABSBTreePage child(page_.Manager, page_.KeyRef);
  child.Read(session_id, page_.ChildAt(page_.EntryCount() - 1));
  return child.GetLastEntry(session_id, dest_key, dest_value, depth + 1);
}

void TABSBTreeNodeController::InsertNodeEntry(int32_t, const uint8_t* key, TABSKeyPath& path, int32_t child) {
  const int32_t count = page_.EntryCount();
  int32_t position = count;
  // A root split empties the page and then inserts two children while the path has no entry for
  // them, so the first two are simply appended. Otherwise the new child goes right after the one
  // that was split: entry 3 on the path gives position 4.
  if (count >= 2) {
    position = path.Levels[static_cast<size_t>(path.Level)].EntryIndex + 1;
    if (position < 1 || position > count) page_.RaiseIntegrity(kBadEntryCode, position);
  }
  uint8_t value[4];
  StoreLE<int32_t>(value, child);
  page_.InsertEntryAt(key, value, position);
  // The entry is already in place, in a buffer enlarged if need be, and the split brings the page
  // back to size. The position lets SplitPage recognise an append at the end of the last page.
  if (page_.IsOverflow()) page_.Split(page_.SessionID, path, position);
}

// Called on the parent once the path has stepped up to it, so the current level names the entry of
// the page merged away. Separators are repaired before that entry is deleted, because the repair
// still reads this node's keys by their old indexes.
void TABSBTreeNodeController::DeleteNodeEntry(int32_t session_id, TABSKeyPath& path, MergedInto merged_into) {
  TABSBTreePage& node = page_;
  const int32_t e = path.Levels[static_cast<size_t>(path.Level)].EntryIndex;
  if (e < 0 || e >= node.EntryCount()) node.RaiseIntegrity(kBadEntryCode, e);
  // Separator repair in the nearest ancestor that separates the pages
  // concerned.
  if (merged_into == MergedInto::Prior) {
    // Dropping entry 0 makes child 1 the first, so the separator in front of this node must rise
    // to that child's key: with separators 40 and 60 at entries 1 and 2, the ancestor gets 40. For
    // a later entry the separator goes with it and no repair is needed.
    if (e == 0 && node.EntryCount() >= 2) {
      for (int32_t k = path.Level - 1; k >= 0; --k) {
        const TABSKeyPathLevel& level = path.Levels[static_cast<size_t>(k)];
        // Entry 0 of an ancestor has no separator in front of it, so the search goes on upwards.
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
      // The next child took over the merged entries at its front, so it inherits the lower bound.
      // If entry e has 20 and the next 30, the next becomes 20 before e is deleted.
      node.SetEntryKey(e + 1, node.EntryKey(e));
    } else {
      for (int32_t k = path.Level - 1; k >= 0; --k) {
        const TABSKeyPathLevel& level = path.Levels[static_cast<size_t>(k)];
        TABSBTreePage ancestor(node.Manager, node.KeyRef);
        ancestor.Read(session_id, level.PageNo);
        // The receiving sibling lies under another parent; the nearest ancestor with an entry to
        // the right of the path holds the separator to lower.
        if (level.EntryIndex < ancestor.EntryCount() - 1) {
          ancestor.SetEntryKey(level.EntryIndex + 1, node.EntryKey(e));
          break;
        }
      }
    }
  }
  node.DeleteEntryAt(e);
  if (!node.IsUnderflow()) return;
  // True means this node was merged away in turn and its page removed, so nothing may touch it
  // after that.
  if (node.HandleUnderflow(session_id, path)) return;
  // A root with one child hands its place to that child, as often as that
  // holds, so the root keeps its page number.
  while (node.IsRoot() && !node.IsLeaf() && node.EntryCount() == 1) {
    // The child's entries are about to live under the root's page number, which leaves anything
    // remembered by the child's number out of date.
    if (node.FirstEntries != nullptr) node.FirstEntries->Clear();
    TABSBTreePage child(node.Manager, node.KeyRef);
    child.Read(session_id, node.ChildAt(0));
    // The copy brings the child's header along, including its leaf flag, which ends the loop once
    // a leaf has moved up. The root flag and sibling links are overwritten too and have to be set
    // again afterwards.
    node.CopyFrom(child, 0, child.EntryCount());
    node.SetRoot(true);
    node.SetPrevious(-1);
    node.SetNext(-1);
    node.Manager.RemovePage(session_id, child.GetPageNo());
  }
}

}  // namespace roz
