// TestIndex: ordered entries in a root page and leaf pages.
#include "tests/storage/test_engine/test_index.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "engine/core/cursor/base_session.h"
#include "engine/core/containers/bit_array.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/values/little_endian.h"
#include "engine/core/values/variant.h"
#include "engine/core/values/variant_compare.h"
#include "engine/storage/table/field_manager.h"
#include "engine/storage/file/page_header.h"
#include "tests/storage/test_engine/failure_injection.h"
#include "tests/storage/test_engine/test_page_pin.h"
#include "tests/storage/test_engine/test_database_data.h"

namespace roz::test {

namespace {

// Stores an index as sorted entries in leaf pages, with one root page that lists the leaves in
// order. An entry holds a null byte and the field's bytes for each column, followed by the record
// id, so equal keys still have a definite order. LowerBound finds an entry's place, and Insert,
// Remove and KeyExists work from it; moving through records instead collects all entries and
// searches that list. BuildIndex sets the root page number that the others need. Searches by key
// path or scan condition throw std::logic_error.
[[noreturn]] void NotInTestIndex(const char* what) {
  throw std::logic_error(std::string(what) + " is not in the test index");
}

int32_t LeafCount(const uint8_t* root) { return LoadLE<int32_t>(root); }
// The root starts with a four-byte leaf count, followed by four-byte page numbers, so the number
// of leaf 2 is at byte 12.
int32_t LeafAt(const uint8_t* root, int32_t i) { return LoadLE<int32_t>(root + 4 + 4 * i); }
// A leaf starts with a two-byte entry count; its entries follow from byte 2 without gaps.
int32_t EntryCount(const uint8_t* leaf) { return LoadLE<uint16_t>(leaf); }

}  // namespace

TestIndex::TestIndex(TABSBaseIndexManager& manager, FailureInjector& failures)
    : TABSIndex(manager), failures_(failures) {}

void TestIndex::InitKeyRef(const TABSIndexDef& index_def) {
  TABSIndex::InitKeyRef(index_def);
  PrepareColumns();
}

void TestIndex::PrepareColumns() {
  // Starts from nothing, because InitKeyRef and BuildIndex both come through here and would
  // otherwise add the columns twice.
  columns_.clear();
  key_size_ = 0;
  const TABSFieldDefs& fields = IndexManager.TableData.FieldManager->FieldDefs;
  for (const TABSIndexColumn& column : IndexDef()->Columns) {
    int32_t field_no = fields.IndexOfName(column.FieldName);
    if (field_no < 0) throw std::invalid_argument("index column without a field: " + column.FieldName.str());
    const TABSFieldDef& field = fields.GetItem(field_no);
    columns_.push_back({field_no, field.BufferOffset, field.DataSize, field.BaseFieldType, column.Descending != 0,
                        column.CaseInsensitive != 0});
    // The extra byte is the null mark: columns of 4 and 10 bytes make a key of 5 + 11 = 16 bytes.
    key_size_ += 1 + field.DataSize;
  }
  entry_.resize(static_cast<size_t>(EntrySize()));
}

TABSPageManager& TestIndex::Pages() { return *IndexManager.GetPageManager(*this); }

// Two bytes go to the entry count: 100 data bytes with entries of 20 hold (100 - 2) / 20 = 4.
int32_t TestIndex::LeafCapacity() { return (Pages().PageDataSize() - 2) / EntrySize(); }

std::vector<uint8_t> TestIndex::KeyOf(const uint8_t* record_buffer) {
  std::vector<uint8_t> entry;
  MakeEntry(record_buffer, {}, entry);
  // Cuts off the record id, which was only a default one, and leaves the bare key.
  entry.resize(static_cast<size_t>(key_size_));
  return entry;
}

void TestIndex::MakeEntry(const uint8_t* record_buffer, RecordID record, std::vector<uint8_t>& entry) {
  // Clearing the whole entry gives a null column zero bytes instead of what an earlier record left
  // in a reused buffer.
  entry.assign(static_cast<size_t>(EntrySize()), 0);
  uint8_t* at = entry.data();
  for (const Column& column : columns_) {
    bool null = GetBit(column.FieldNo, record_buffer);
    at[0] = null ? 1 : 0;
    if (!null) std::memcpy(at + 1, record_buffer + column.Offset, static_cast<size_t>(column.Size));
    at += 1 + column.Size;
  }
  record.Write(at);
}

int32_t TestIndex::CompareKeys(const uint8_t* a, const uint8_t* b, int32_t column_count) const {
  // A count below the number of columns compares only the leading ones; a larger one is cut to the
  // columns there are.
  for (int32_t i = 0; i < column_count && i < static_cast<int32_t>(columns_.size()); ++i) {
    const Column& column = columns_[static_cast<size_t>(i)];
    bool text = IsStringBaseType(column.Type);
    TypedValueRef left{a + 1, text ? -1 : column.Size, column.Type, a[0] != 0};
    TypedValueRef right{b + 1, text ? -1 : column.Size, column.Type, b[0] != 0};
    int c = CompareTypedValuesSigned(left, right, -1,
                                     column.CaseInsensitive ? platform::CaseSensitivity::Insensitive
                                                            : platform::CaseSensitivity::Sensitive);
    // The sign turns for this column alone, so an index can mix directions: with A ascending and B
    // descending, (1, 9) sorts before (1, 5).
    if (c != 0) return column.Descending ? -c : c;
    a += 1 + column.Size;
    b += 1 + column.Size;
  }
  return 0;
}

int32_t TestIndex::CompareEntries(const uint8_t* a, const uint8_t* b) const {
  int32_t c = CompareKeys(a, b, static_cast<int32_t>(columns_.size()));
  if (c != 0) return c;
  // The record id breaks ties, ascending even under descending columns. It tells entries of one
  // key apart, so that Remove can find exactly one.
  RecordID ra = RecordID::Read(a + key_size_);
  RecordID rb = RecordID::Read(b + key_size_);
  if (ra.PageNo != rb.PageNo) return ra.PageNo < rb.PageNo ? -1 : 1;
  if (ra.RecordNo != rb.RecordNo) return ra.RecordNo < rb.RecordNo ? -1 : 1;
  return 0;
}

// Finds the first entry that is not less than the given one, first by binary search over the
// leaves and then step by step inside one. When there is no such entry, leaf comes back equal to
// the number of leaves and position is 0; callers have to check for that before they read.
void TestIndex::LowerBound(int32_t session_id, const uint8_t* entry, int32_t& leaf, int32_t& position) {
  PagePin root(Pages(), session_id, IndexDef()->RootPageNo);
  int32_t leaves = LeafCount(root.Data());
  // The last leaf whose first entry is not greater than the entry.
  int32_t low = 0;
  int32_t high = leaves - 1;
  // Stays 0 when the entry sorts before every leaf, and the scan below then stops at position 0.
  leaf = 0;
  while (low <= high) {
    int32_t middle = (low + high) / 2;
    PagePin page(Pages(), session_id, LeafAt(root.Data(), middle));
    // Reads the first entry without looking at the count, so a listed leaf has to hold one; Remove
    // drops a leaf together with its last entry for this reason.
    if (CompareEntries(page.Data() + 2, entry) <= 0) {
      leaf = middle;
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  if (leaves == 0) {
    position = 0;
    return;
  }
  PagePin page(Pages(), session_id, LeafAt(root.Data(), leaf));
  int32_t count = EntryCount(page.Data());
  position = 0;
  while (position < count && CompareEntries(page.Data() + 2 + position * EntrySize(), entry) < 0) ++position;
  // The place is then the start of the next leaf. With leaves (10, 20) and (30, 40), 25 runs off
  // the first and ends at leaf 1, position 0, while 50 ends at leaf 2, which is the leaf count.
  if (position == count) {
    ++leaf;
    position = 0;
  }
}

// Puts the entry at its sorted place and splits a full leaf in two. Equal keys are not refused
// here; IsKeyUnique answers that question separately.
void TestIndex::Insert(int32_t session_id, const std::vector<uint8_t>& entry) {
  PagePin root(Pages(), session_id, IndexDef()->RootPageNo);
  int32_t leaves = LeafCount(root.Data());
  int32_t leaf = 0;
  int32_t position = 0;
  LowerBound(session_id, entry.data(), leaf, position);
  // The first entry of an empty index needs a leaf, which the root then lists.
  if (leaves == 0) {
    PagePin page(Pages(), session_id, ptTableIndex, kNewPage);
    uint8_t* data = page.Change();
    StoreLE<uint16_t>(data, 1);
    std::memcpy(data + 2, entry.data(), entry.size());
    uint8_t* head = root.Change();
    StoreLE<int32_t>(head, 1);
    StoreLE<int32_t>(head + 4, page.PageNo());
    return;
  }
  if (leaf == leaves) {  // after every entry: the end of the last leaf
    // LowerBound pointed past the last leaf, so step back and append there.
    leaf = leaves - 1;
    PagePin last(Pages(), session_id, LeafAt(root.Data(), leaf));
    position = EntryCount(last.Data());
  }
  // An entry that falls between two leaves goes to the front of the later one: 25 becomes the
  // first entry before 30 in the example of LowerBound.
  PagePin page(Pages(), session_id, LeafAt(root.Data(), leaf));
  int32_t count = EntryCount(page.Data());
  if (count == LeafCapacity()) {
    // Split: the upper half goes to a new leaf right after this one.
    if (8 + 4 * (leaves + 1) > root.DataSize()) throw std::length_error("test index full");
    // The check that the root has room comes before this page is made, so a full index throws with
    // its pages unchanged.
    PagePin upper(Pages(), session_id, ptTableIndex, kNewPage);
    // A full leaf of 5 keeps 2 entries and passes 3 on.
    int32_t keep = count / 2;
    uint8_t* low_data = page.Change();
    uint8_t* high_data = upper.Change();
    std::memcpy(high_data + 2, low_data + 2 + keep * EntrySize(), static_cast<size_t>((count - keep) * EntrySize()));
    StoreLE<uint16_t>(high_data, static_cast<uint16_t>(count - keep));
    StoreLE<uint16_t>(low_data, static_cast<uint16_t>(keep));
    uint8_t* head = root.Change();
    // Opens a slot right after the split leaf, which keeps the list in key order. With 3 leaves
    // and leaf 0 split, two numbers move from slots 1 and 2 to 2 and 3. The ranges overlap, hence
    // memmove.
    std::memmove(head + 4 + 4 * (leaf + 2), head + 4 + 4 * (leaf + 1), static_cast<size_t>(4 * (leaves - leaf - 1)));
    StoreLE<int32_t>(head + 4 + 4 * (leaf + 1), upper.PageNo());
    StoreLE<int32_t>(head, leaves + 1);
    // A position equal to keep stays below, at the end of the lower leaf. With keep 2, position 2
    // is appended there and position 3 becomes position 1 of the upper leaf.
    bool goes_up = position > keep;
    PagePin& target = goes_up ? upper : page;
    if (goes_up) position -= keep;
    uint8_t* data = target.Change();
    // Read again, because the split has just changed the count of both leaves.
    int32_t n = EntryCount(data);
    std::memmove(data + 2 + (position + 1) * EntrySize(), data + 2 + position * EntrySize(),
                 static_cast<size_t>((n - position) * EntrySize()));
    std::memcpy(data + 2 + position * EntrySize(), entry.data(), entry.size());
    StoreLE<uint16_t>(data, static_cast<uint16_t>(n + 1));
    return;
  }
  uint8_t* data = page.Change();
  // Moves the entries from position on up by one to make room; at the end of the leaf this moves
  // nothing.
  std::memmove(data + 2 + (position + 1) * EntrySize(), data + 2 + position * EntrySize(),
               static_cast<size_t>((count - position) * EntrySize()));
  std::memcpy(data + 2 + position * EntrySize(), entry.data(), entry.size());
  StoreLE<uint16_t>(data, static_cast<uint16_t>(count + 1));
}

// Takes out the entry with exactly this key and record id, and returns false when there is none.
bool TestIndex::Remove(int32_t session_id, const std::vector<uint8_t>& entry) {
  int32_t leaf = 0;
  int32_t position = 0;
  LowerBound(session_id, entry.data(), leaf, position);
  PagePin root(Pages(), session_id, IndexDef()->RootPageNo);
  int32_t leaves = LeafCount(root.Data());
  if (leaf >= leaves) return false;
  // Kept in a variable because it is needed after the root's list has been shifted, when this slot
  // no longer holds it.
  int32_t leaf_page = LeafAt(root.Data(), leaf);
  {
    // The block ends this pin before RemovePage is called on the same page.
    PagePin page(Pages(), session_id, leaf_page);
    int32_t count = EntryCount(page.Data());
    // LowerBound gives the first entry not less than the one sought, which may well be a different
    // one.
    if (CompareEntries(page.Data() + 2 + position * EntrySize(), entry.data()) != 0) return false;
    if (count > 1) {
      uint8_t* data = page.Change();
      std::memmove(data + 2 + position * EntrySize(), data + 2 + (position + 1) * EntrySize(),
                   static_cast<size_t>((count - position - 1) * EntrySize()));
      StoreLE<uint16_t>(data, static_cast<uint16_t>(count - 1));
      return true;
    }
  }
  // The leaf's last entry: the leaf goes.
  uint8_t* head = root.Change();
  // Closes the gap in the list: with 3 leaves and leaf 1 gone, one number moves from slot 2 to
  // slot 1.
  std::memmove(head + 4 + 4 * leaf, head + 4 + 4 * (leaf + 1), static_cast<size_t>(4 * (leaves - leaf - 1)));
  StoreLE<int32_t>(head, leaves - 1);
  Pages().RemovePage(session_id, leaf_page);
  return true;
}

bool TestIndex::KeyExists(int32_t session_id, const std::vector<uint8_t>& key) {
  // The smallest entry of the key: the key with the lowest record id.
  std::vector<uint8_t> probe = key;
  probe.resize(static_cast<size_t>(EntrySize()), 0);
  int32_t leaf = 0;
  int32_t position = 0;
  LowerBound(session_id, probe.data(), leaf, position);
  PagePin root(Pages(), session_id, IndexDef()->RootPageNo);
  // Also true for an empty index, where both numbers are 0.
  if (leaf >= LeafCount(root.Data())) return false;
  PagePin page(Pages(), session_id, LeafAt(root.Data(), leaf));
  // Compares the key columns only, so the record id of the entry found doesn't matter. If the key
  // exists at all, its first entry is the one at this place.
  return CompareKeys(page.Data() + 2 + position * EntrySize(), key.data(), static_cast<int32_t>(columns_.size())) ==
         0;
}

// Copies the entries in index order, leaf by leaf, so the result stays usable after the pages
// change.
std::vector<TestIndex::Entry> TestIndex::Entries(int32_t session_id) {
  std::vector<Entry> all;
  PagePin root(Pages(), session_id, IndexDef()->RootPageNo);
  for (int32_t i = 0; i < LeafCount(root.Data()); ++i) {
    PagePin page(Pages(), session_id, LeafAt(root.Data(), i));
    for (int32_t j = 0; j < EntryCount(page.Data()); ++j) {
      const uint8_t* at = page.Data() + 2 + j * EntrySize();
      all.push_back({std::vector<uint8_t>(at, at + key_size_), RecordID::Read(at + key_size_)});
    }
  }
  return all;
}

std::string TestIndex::KeyText(const std::vector<uint8_t>& key) {
  std::string text;
  const uint8_t* at = key.data();
  for (const Column& column : columns_) {
    if (!text.empty()) text += ',';
    if (at[0] != 0) {
      text += "NULL";
    } else {
      TABSVariant value;
      value.SetBuffer(at + 1, column.Size, column.Type, CopyMode::Copy);
      text += value.GetAsString();
    }
    at += 1 + column.Size;
  }
  return text;
}

void TestIndex::Fill(TABSCursor& cursor, int32_t session_id) {
  TABSBaseRecordManager& records = *IndexManager.TableData.RecordManager;
  std::vector<uint8_t> buffer(static_cast<size_t>(std::max(records.RecordBufferSize, 1)));
  TABSNavigationInfo info;
  info.Buffer = buffer.data();
  // Starts before the first record, so that the first step forward reads it.
  info.Bof = true;
  info.Mode = grmNext;
  (void)cursor;
  for (;;) {
    records.GetRecordByMode(session_id, info);
    // The loop ends at the first result that is not grOK.
    if (info.Result != grOK) break;
    MakeEntry(buffer.data(), info.Position, entry_);
    Insert(session_id, entry_);
  }
}

void TestIndex::BuildIndex(TABSCursor& cursor, TABSIndexDef& index_def) {
  TABSIndex::BuildIndex(cursor, index_def);
  PrepareColumns();
  int32_t session_id = cursor.Session->SessionID;
  {
    PagePin root(Pages(), session_id, ptTableIndex, kNewPage);
    // Zero bytes make the leaf count 0, which is a valid empty index.
    std::memset(root.Change(), 0, static_cast<size_t>(root.DataSize()));
    // Has to be set before Fill, because Insert reaches the root through this number.
    MutableIndexDef()->RootPageNo = root.PageNo();
  }
  // The caller's definition may be another object than the index's own, so it is given the page
  // number too.
  index_def.RootPageNo = IndexDef()->RootPageNo;
  Fill(cursor, session_id);
}

void TestIndex::DropIndex(int32_t session_id) {
  // A negative root number stands for an index without pages, so a second drop does nothing.
  if (IndexDef()->RootPageNo < 0) return;
  // The leaves go first, since their page numbers are found only in the root.
  EmptyIndex(session_id);
  Pages().RemovePage(session_id, IndexDef()->RootPageNo);
  MutableIndexDef()->RootPageNo = -1;
}

void TestIndex::EmptyIndex(int32_t session_id) {
  PagePin root(Pages(), session_id, IndexDef()->RootPageNo);
  for (int32_t i = 0; i < LeafCount(root.Data()); ++i) Pages().RemovePage(session_id, LeafAt(root.Data(), i));
  // A count of 0 is enough: page numbers left in the slots behind it are not read. The root page
  // stays, so its number remains valid.
  StoreLE<int32_t>(root.Change(), 0);
}

void TestIndex::RebuildIndex(TABSCursor& cursor) {
  // The old root is removed as well, and BuildIndex makes a new one, so the root page number can
  // change.
  DropIndex(cursor.Session->SessionID);
  BuildIndex(cursor, *MutableIndexDef());
}

void TestIndex::Move(int32_t session_id, TABSNavigationInfo& info) {
  bool forward = info.Mode != grmPrior;
  std::vector<Entry> all = Entries(session_id);
  MakeEntry(info.Buffer, info.Position, entry_);
  // Position of the first entry not less than the current one.
  auto first_not_less = std::partition_point(all.begin(), all.end(), [this](const Entry& e) {
    std::vector<uint8_t> candidate = e.Key;
    // Rebuilds the full entry, key and record id, because CompareEntries expects both in one
    // buffer.
    candidate.resize(static_cast<size_t>(EntrySize()));
    e.Record.Write(candidate.data() + key_size_);
    return CompareEntries(candidate.data(), entry_.data()) < 0;
  });
  auto index = static_cast<int64_t>(first_not_less - all.begin());
  bool exact = first_not_less != all.end() && first_not_less->Record == info.Position &&
               CompareKeys(first_not_less->Key.data(), entry_.data(), static_cast<int32_t>(columns_.size())) == 0;
  int64_t target = 0;
  if (info.Mode == grmCurrent) {
    // Rereading needs the very entry; a near one doesn't count.
    target = exact ? index : -1;
  } else if (forward) {
    // Among three entries, standing on the middle one gives index 1, and forward goes to 2. If
    // that entry has been removed, index 1 is already its successor, so forward goes to 1.
    // Backward goes to 0 in both cases.
    target = info.Bof ? 0 : (exact ? index + 1 : index);
  } else {
    target = info.Eof ? static_cast<int64_t>(all.size()) - 1 : index - 1;
  }
  if (target < 0 || target >= static_cast<int64_t>(all.size())) {
    // Running off an end sets the matching flag and keeps the position; a current record that
    // isn't in the index is an error and leaves the flags alone.
    info.Result = info.Mode == grmCurrent ? grError : (forward ? grEOF : grBOF);
    if (info.Mode != grmCurrent) {
      info.Eof = forward;
      info.Bof = !forward;
    }
    return;
  }
  // The copy keeps the caller's mode unchanged, while its Buffer pointer is the same, so the
  // record's bytes still arrive in the caller's buffer.
  TABSNavigationInfo read = info;
  read.Mode = grmCurrent;
  read.Position = all[static_cast<size_t>(target)].Record;
  IndexManager.TableData.RecordManager->GetRecordByMode(session_id, read);
  info.Position = read.Position;
  info.Result = read.Result;
  info.Bof = false;
  info.Eof = false;
}

void TestIndex::GetRecordByMode(int32_t session_id, TABSNavigationInfo& info, uint32_t, TABSIndexPositionCache*) {
  Move(session_id, info);
}

void TestIndex::GetRecordByKey(int32_t session_id, TABSNavigationInfo& info, uint32_t, TABSIndexPositionCache*) {
  Move(session_id, info);
}

TABSKeyPath* TestIndex::CreateKeyPath() { NotInTestIndex("CreateKeyPath"); }
void TestIndex::FreeKeyPath(TABSKeyPath*&) { NotInTestIndex("FreeKeyPath"); }
bool TestIndex::LocateRecord(int32_t, RecordID, TABSKeyPath&, const uint8_t*) { NotInTestIndex("LocateRecord"); }
int32_t TestIndex::CompareKeyPaths(const TABSKeyPath&, const TABSKeyPath&) { NotInTestIndex("CompareKeyPaths"); }
int64_t TestIndex::GetRecNo(int32_t, RecordID, const uint8_t*) { NotInTestIndex("GetRecNo"); }
void TestIndex::SetRecNo(int32_t, RecordID&, int64_t) { NotInTestIndex("SetRecNo"); }
void TestIndex::RemoveDuplicateKeys(int32_t, TABSRecordBitmap&, int32_t) { NotInTestIndex("RemoveDuplicateKeys"); }
std::unique_ptr<TABSIndexSearchState> TestIndex::CreateSearchState() { NotInTestIndex("CreateSearchState"); }
void TestIndex::FreeSearchState(std::unique_ptr<TABSIndexSearchState>&) { NotInTestIndex("FreeSearchState"); }
bool TestIndex::FindKey(int32_t, TFirstStep, TAscending, const TABSScanSearchCondition*,
                        const TABSScanSearchCondition*, uint8_t*, RecordID&, TABSIndexSearchState&) {
  NotInTestIndex("FindKey");
}
int32_t TestIndex::CompareRecordKeys(const uint8_t* buffer1, const uint8_t* buffer2, int32_t column_count) {
  // Both records are turned into keys first, so they compare by the same column rules as stored
  // entries.
  std::vector<uint8_t> a = KeyOf(buffer1);
  std::vector<uint8_t> b = KeyOf(buffer2);
  return CompareKeys(a.data(), b.data(), column_count);
}
int32_t TestIndex::GetConditionDirection(const TABSScanSearchCondition&) { NotInTestIndex("GetConditionDirection"); }
int64_t TestIndex::EstimateRangeCount(int32_t, const TABSScanSearchCondition*, const TABSScanSearchCondition*,
                                      int64_t) {
  NotInTestIndex("EstimateRangeCount");
}

bool TestIndex::IsKeyUnique(int32_t session_id, const uint8_t* record_buffer) {
  // An index that is neither unique nor primary accepts every key without a search.
  if (IndexDef()->Unique == 0 && IndexDef()->Primary == 0) return true;
  return !KeyExists(session_id, KeyOf(record_buffer));
}

bool TestIndex::IsKeyUniqueForUpdate(int32_t session_id, const uint8_t* old_buffer, const uint8_t* new_buffer) {
  std::vector<uint8_t> old_key = KeyOf(old_buffer);
  std::vector<uint8_t> new_key = KeyOf(new_buffer);
  // An unchanged key would be found as the record's own entry and look like a duplicate. Under a
  // case-insensitive column, a change from abc to ABC counts as unchanged too.
  if (CompareKeys(old_key.data(), new_key.data(), static_cast<int32_t>(columns_.size())) == 0) return true;
  return IsKeyUnique(session_id, new_buffer);
}

void TestIndex::InsertEntry(TABSCursor& cursor) {
  // The failure point carries the index name, so a test can pick one index among several, and it
  // is asked before any page changes.
  failures_.ShouldFail("index-insert:" + IndexDef()->Name().str());
  MakeEntry(cursor.CurrentRecordBuffer, cursor.CurrentRecordID, entry_);
  Insert(cursor.Session->SessionID, entry_);
}

void TestIndex::DeleteEntry(TABSCursor& cursor) {
  failures_.ShouldFail("index-delete:" + IndexDef()->Name().str());
  MakeEntry(cursor.CurrentRecordBuffer, cursor.CurrentRecordID, entry_);
  Remove(cursor.Session->SessionID, entry_);
}

// Called once to remove the old key and once to insert the new one, with the record write of
// DoUpdateRecord in between.
void TestIndex::UpdateEntry(TABSCursor& cursor, TRemoveOldKey remove_old) {
  if (remove_old == TRemoveOldKey::Yes) {
    failures_.ShouldFail("index-delete:" + IndexDef()->Name().str());
    // The old key comes from the record as it was before the edit; without such a buffer the
    // current one serves.
    const uint8_t* old = cursor.OldRecordBuffer != nullptr ? cursor.OldRecordBuffer : cursor.CurrentRecordBuffer;
    MakeEntry(old, cursor.CurrentRecordID, entry_);
    Remove(cursor.Session->SessionID, entry_);
  } else {
    InsertEntry(cursor);
  }
}

int32_t TestIndex::GetFanOut() { return LeafCapacity(); }
void TestIndex::GetRecordIDAtPath(int32_t, const TABSKeyPath&, RecordID&) { NotInTestIndex("GetRecordIDAtPath"); }

ScopedTestIndexFactory::ScopedTestIndexFactory() {
  RegisterIndexFactory([](TABSBaseIndexManager& manager) -> std::unique_ptr<TABSIndex> {
    // The database comes from the manager at each call, so every index shares the failure injector
    // of its own database. Another kind of database throws std::bad_cast.
    auto& database = dynamic_cast<TestDatabaseData&>(manager.TableData.DatabaseData());
    return std::make_unique<TestIndex>(manager, database.Failures);
  });
}

// Clears whatever factory is registered, so these objects must not be nested: the end of an inner
// one would also end the outer one's effect.
ScopedTestIndexFactory::~ScopedTestIndexFactory() { RegisterIndexFactory(nullptr); }

}  // namespace roz::test
