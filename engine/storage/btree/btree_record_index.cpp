// The B-tree record index: its life (key reference, build, drop, empty),
// the steps along its entries and its checks. Upkeep, navigation, record
// numbers and range scans are in btree_record_index_*.cpp.
#include "engine/storage/btree/btree_record_index.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/core/cursor/base_session.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/errors/exception.h"
#include "engine/core/schema/field_def.h"
#include "engine/core/cursor/scan_condition.h"
#include "engine/storage/btree/btree_page.h"
#include "engine/storage/btree/btree_walk.h"
#include "engine/storage/table/field_manager.h"
#include "engine/storage/btree/btree_codes.h"
#include "engine/storage/btree/btree_record_index_codes.h"

namespace roz {

using namespace btree_codes;
using namespace btree_record_index_codes;

namespace {

// Keeps a table's B-tree index: lays its keys out over the record fields, creates, empties and
// drops its pages, and moves along its entries. The key reference must exist before any tree work,
// since the page and walk objects are built on it, and descents start from the root page number in
// the index definition. Building, emptying and dropping first note a tree change, which makes the
// places kept by earlier searches invalid. Condition searches share key_ and the comparison
// settings of the key reference, so one must end before the next builds its key.
constexpr TABSTreeStepCodes kNextCodes{20069, 20070};
constexpr TABSTreeStepCodes kPriorCodes{20069, 20071};
constexpr int32_t kMinEntriesPerPage = 3;
// Bytes GetFanOut counts for an inner node's entry beside its key.
constexpr int32_t kNodeValueSize = 4;

}  // namespace

// --- records for tie-breaks --------------------------------------------------

int32_t TABSTableRecordSource::RecordBufferSize() const {
  return table_data_.FieldManager ? table_data_.FieldManager->FieldDefs.GetRecordBufferSize() : 0;
}

// False both without a record manager and for any result other than grOK; the buffer is to be used
// only after true.
bool TABSTableRecordSource::ReadRecord(int32_t session_id, RecordID record_id, uint8_t* buffer) {
  if (!table_data_.RecordManager) return false;
  TABSNavigationInfo info = RecordAt(record_id, buffer);
  table_data_.RecordManager->GetRecordByMode(session_id, info);
  return info.Result == grOK;
}

const TABSRecordChangeLog* TABSTableRecordSource::ChangeLog(uint64_t& generation) {
  // Without a record manager the caller's generation is left as it was.
  return table_data_.RecordManager ? table_data_.RecordManager->ChangeLog(generation) : nullptr;
}

// The column specs are gathered in index order and handed over in one call at the end, so an
// unknown or BLOB field raises before key_ref is touched.
void InitRecordKeyRef(TABSRecordKeyRef& key_ref, const TABSIndexDef& index_def, TABSTableData& table_data,
                      IKeyRecordSource* source) {
  if (!table_data.FieldManager) throw EABSException(kNoFieldManagerCode, "Pointer is nil");
  const TABSFieldDefs& fields = table_data.FieldManager->FieldDefs;
  std::vector<TABSKeyColumnSpec> specs;
  specs.reserve(static_cast<size_t>(index_def.GetColumnCount()));
  for (const TABSIndexColumn& column : index_def.Columns) {
    const std::string name = column.FieldName.str();
    const int32_t field_no = fields.IndexOfName(name);
    if (field_no < 0) throw EABSException(kUnknownIndexFieldCode, "Cannot find index field '%s'", {name});
    const TABSFieldDef& field = fields.GetItem(field_no);
    if (IsBlobBaseType(field.BaseFieldType)) {
      throw EABSException(kBlobIndexFieldCode,
                          "Cannot index BLOB field '%s'. Direct indexing of BLOB fields is not supported yet, please "
                          "use CAST(blob_field, string) function to convert BLOB field to a string expression before "
                          "indexing.",
                          {name});
    }
    specs.push_back({field.BufferOffset, field_no, field.DataSize, column.MaxIndexedSize, field.BaseFieldType,
                     column.Descending != 0, column.CaseInsensitive != 0});
  }
  key_ref.InitColumns(specs, source);
}

// --- the index ---------------------------------------------------------------

int32_t TABSBTreeRecordIndex::SessionOf(const TABSCursor& cursor) {
  // A cursor with no session works under the system session's number.
  return cursor.Session != nullptr ? cursor.Session->SessionID : TABSBaseSession::kSystemSessionID;
}

TABSBTreeRecordIndex::TABSBTreeRecordIndex(TABSBaseIndexManager& index_manager) : TABSIndex(index_manager) {}

TABSBTreeRecordIndex::~TABSBTreeRecordIndex() = default;

// The index keeps no pointer of its own: it asks the index manager at each use and raises on null,
// so callers need no check.
TABSPageManager& TABSBTreeRecordIndex::Pages() {
  TABSPageManager* pages = IndexManager.GetPageManager(*this);
  if (pages == nullptr) throw EABSException(kNoPageManagerCode, "Pointer is nil");
  return *pages;
}

int32_t TABSBTreeRecordIndex::RootPageNo() const { return IndexDef() != nullptr ? IndexDef()->RootPageNo : -1; }

// The caller passes its own code, so the error tells which operation lacked a root; page 0 passes,
// only negative numbers raise.
int32_t TABSBTreeRecordIndex::RequireRoot(int32_t code) const {
  const int32_t root = RootPageNo();
  if (root < 0) throw EABSException(code, "Invalid page number");
  return root;
}

void TABSBTreeRecordIndex::MakeKeyRef() {
  source_ = std::make_unique<TABSTableRecordSource>(IndexManager.TableData);
  auto key_ref = std::make_unique<TABSRecordKeyRef>();
  InitRecordKeyRef(*key_ref, *IndexDef(), IndexManager.TableData, source_.get());
  // Set before first_entries_.Init and CheckKeyFits below: the memo takes its entry layout from
  // this size.
  key_ref->LeafValueSize = RecordID::kSize;
  key_ref_ = std::move(key_ref);
  key_ = key_ref_->AllocKey();
  key2_ = key_ref_->AllocKey();
  // Places kept so far belong to the old key layout, so they are made invalid before their key
  // buffers are replaced.
  NoteTreeChange();
  place_.Key = key_ref_->AllocKey();
  place_.FullKey = key_ref_->AllocFullKey();
  last_entry_.Key = key_ref_->AllocKey();
  full_key_ = key_ref_->AllocFullKey();
  old_full_key_ = key_ref_->AllocFullKey();
  new_full_key_ = key_ref_->AllocFullKey();
  first_entries_.Init(key_ref_->KeySize, key_ref_->LeafValueSize);
  CheckKeyFits();
}

// Counts how many whole leaf entries fit in a page after the base header. With 4000 bytes left,
// entries of 1333 bytes give 3 and pass, while 1334 give 2 and raise. A key longer than 65535
// bytes is refused whatever the page size.
void TABSBTreeRecordIndex::CheckKeyFits() {
  const int32_t data = Pages().PageDataSize() - TABSBTreePage::kBaseHeaderSize;
  const int64_t leaf_entry = static_cast<int64_t>(key_ref_->KeySize) + RecordID::kSize;
  if (data / leaf_entry < kMinEntriesPerPage || key_ref_->KeySize > UINT16_MAX) {
    throw EABSException(kKeyTooLargeCode, "Index '%s' has keys of %d bytes, too large for pages of %d bytes",
                        {IndexDef()->Name().str(), key_ref_->KeySize, Pages().PageDataSize()});
  }
}

void TABSBTreeRecordIndex::InitKeyRef(const TABSIndexDef& index_def) {
  TABSIndex::InitKeyRef(index_def);
  MakeKeyRef();
}

void TABSBTreeRecordIndex::BuildIndex(TABSCursor& cursor, TABSIndexDef& index_def) {
  TABSIndex::BuildIndex(cursor, index_def);
  // A rebuild comes here with the key reference already made and keeps it.
  if (!key_ref_) MakeKeyRef();
  const int32_t session_id = SessionOf(cursor);
  NoteTreeChange();
  TABSBTreePage root(Pages(), *key_ref_);
  root.Add(session_id);
  root.InitNewTree();
  root.SetDirty();
  const int32_t root_no = root.GetPageNo();
  // The new root is let go before Fill starts putting entries into the tree.
  root.Release();
  index_def.RootPageNo = root_no;
  // RootPageNo reads the index's own definition, which may be another object than the caller's, so
  // both get the number, and before Fill runs.
  MutableIndexDef()->RootPageNo = root_no;
  Fill(cursor);
}

// A missing root raises before anything is noted or freed.
void TABSBTreeRecordIndex::DropIndex(int32_t session_id) {
  const int32_t root_no = RequireRoot(kNoRootForDropCode);
  NoteTreeChange();
  TABSBTreePage root(Pages(), *key_ref_);
  root.Read(session_id, root_no);
  root.FreePages(session_id, KeepRoot::No);
}

void TABSBTreeRecordIndex::EmptyIndex(int32_t session_id) {
  const int32_t root_no = RequireRoot(kNoRootForEmptyCode);
  NoteTreeChange();
  TABSBTreePage root(Pages(), *key_ref_);
  root.Read(session_id, root_no);
  // The root page stays allocated and is made an empty tree again, so its number in the index
  // definition remains right.
  root.FreePages(session_id, KeepRoot::Yes);
  root.InitNewTree();
  root.SetDirty();
}

// The session is taken from the cursor for the drop; the build then writes a new root number over
// the one the drop leaves in the definition.
void TABSBTreeRecordIndex::RebuildIndex(TABSCursor& cursor) {
  DropIndex(SessionOf(cursor));
  BuildIndex(cursor, *MutableIndexDef());
}

// --- steps ---------------------------------------------------------------------

bool TABSBTreeRecordIndex::FindFirstEntry(int32_t session_id, TABSKeyPath& path) {
  return TABSBTreeWalk(Pages(), *key_ref_, session_id).FindFirst(RequireRoot(kNoRootForFirstCode), path, kNextCodes);
}

bool TABSBTreeRecordIndex::FindLastEntry(int32_t session_id, TABSKeyPath& path) {
  return TABSBTreeWalk(Pages(), *key_ref_, session_id).FindLast(RequireRoot(kNoRootForLastCode), path, kPriorCodes);
}

bool TABSBTreeRecordIndex::NextEntry(int32_t session_id, TABSKeyPath& path) {
  return TABSBTreeWalk(Pages(), *key_ref_, session_id).NextEntry(path, kNextCodes);
}

bool TABSBTreeRecordIndex::PriorEntry(int32_t session_id, TABSKeyPath& path) {
  return TABSBTreeWalk(Pages(), *key_ref_, session_id).PriorEntry(path, kPriorCodes);
}

RecordID TABSBTreeRecordIndex::ReadRecordID(int32_t session_id, const TABSKeyPath& path) {
  uint8_t value[RecordID::kSize];
  TABSBTreeWalk(Pages(), *key_ref_, session_id).ReadLeafValue(path, value, kReadRecordIDCode);
  return RecordID::Read(value);
}

// Overwrites key_, but puts LastRecordBuffer back, so the key reference does not go on pointing to
// the caller's buffer. The digest is made by the same KeyDigest as in WalkEntries, so the two can
// be compared.
uint64_t TABSBTreeRecordIndex::RecordKeyDigest(const uint8_t* record_buffer) {
  const uint8_t* last = key_ref_->LastRecordBuffer;
  key_ref_->BuildKey(record_buffer, key_.get());
  key_ref_->LastRecordBuffer = last;
  return key_ref_->KeyDigest(key_.get());
}

// The walk moves the path entry by entry, while a second page object holds the current leaf for
// the keys and values. Three leaves of 100 entries cost three ReadLeaf calls and give 300 visits.
int64_t TABSBTreeRecordIndex::WalkEntries(int32_t session_id, const EntryVisitor& visit) {
  TABSBTreeWalk walk(Pages(), *key_ref_, session_id);
  TABSBTreePage leaf(Pages(), *key_ref_);
  TABSKeyPath path;
  int32_t leaf_no = -1;
  int64_t entries = 0;
  for (bool found = walk.FindFirst(RequireRoot(kNoRootForFirstCode), path, kNextCodes); found;
       found = walk.NextEntry(path, kNextCodes)) {
    const TABSKeyPathLevel& at = path.Leaf();
    // leaf_no starts at -1, so the first entry makes the leaf be read.
    if (at.PageNo != leaf_no) {
      walk.ReadLeaf(path, leaf, kReadRecordIDCode);
      leaf_no = at.PageNo;
    } else if (at.EntryIndex < 0 || at.EntryIndex >= leaf.EntryCount()) {
      // ReadLeaf is skipped while the path stays in one leaf, so the entry number is checked here
      // before it is used to reach into the page.
      leaf.RaiseIntegrity(kBadEntryCode, at.EntryIndex);
    }
    ++entries;
    visit(leaf_no, at.EntryIndex, key_ref_->KeyDigest(leaf.EntryKey(at.EntryIndex)),
          RecordID::Read(leaf.EntryValue(at.EntryIndex)));
  }
  return entries;
}

TABSFirstEntryMemo* TABSBTreeRecordIndex::FirstEntries(int32_t session_id, int32_t root_no) {
  // Only keys cut short make a descent compare with children's first
  // entries.
  if (!key_ref_->HasTruncatedColumn() || !Pages().SoleWriter()) return nullptr;
  // The stamp takes the unfollowed count, not tree_changes_: after five changes noted as followed
  // the stamp is still equal, and the entries kept stay in use.
  first_entries_.Sync(TABSKeptPathStamp::Now(Pages(), session_id, root_no, unfollowed_changes_));
  return &first_entries_;
}

bool TABSBTreeRecordIndex::PositionByCondition(int32_t session_id, bool first, uint8_t kind, uint8_t* key,
                                               TABSKeyPath& path, TABSBTreePage* leaf) {
  path.Clear();
  const int32_t root_no = RootPageNo();
  TABSFirstEntryMemo* memo = FirstEntries(session_id, root_no);
  TABSBTreePage root(Pages(), *key_ref_);
  // Must be set before the descent, which leaves the reached leaf pinned in it.
  root.KeepLeaf = leaf;
  root.Read(session_id, root_no);
  if (!root.FindByCondition(session_id, first ? TreeEnd::First : TreeEnd::Last, path, kind, key, memo)) return false;
  root.Release();
  // The descent can end on a leaf without entries; the path then names no entry and has to move on
  // in the search's direction.
  if (path.Leaf().EntryCount > 0) return true;
  // The walk goes on to another leaf, so a pin on the empty one would no longer match the path.
  if (leaf != nullptr) leaf->Release();
  return first ? NextEntry(session_id, path) : PriorEntry(session_id, path);
}

bool TABSBTreeRecordIndex::PositionByCondition(int32_t session_id, bool first,
                                               const TABSScanSearchCondition& condition, bool partial,
                                               TABSKeyPath& path, TABSBTreePage* leaf) {
  // Has to live until the descent returns, because the column count and compare lengths set next
  // steer its comparisons.
  KeyRefScope scope(*key_ref_);
  BuildConditionKey(condition, partial);
  return PositionByCondition(session_id, first, static_cast<uint8_t>(condition.Kind), key_.get(), path, leaf);
}

void TABSBTreeRecordIndex::BuildConditionKey(const TABSScanSearchCondition& condition, bool partial) {
  // Compares no more columns than the index has: with three index columns, a condition on two
  // compares two, and one on five compares three.
  key_ref_->CompareColumnCount = std::min(condition.KeyFieldCount, key_ref_->ColumnCount());
  key_ref_->BuildKey(condition.KeyBuffer(), key_.get());
  key_ref_->SetCompareLengths(condition.KeyBuffer(), partial);
}

// Entries of an inner node, rounded down: 4000 bytes after the header and 16-byte keys give 4000 /
// (16 + 4) = 200.
int32_t TABSBTreeRecordIndex::GetFanOut() {
  return (Pages().PageDataSize() - TABSBTreePage::kBaseHeaderSize) / (key_ref_->KeySize + kNodeValueSize);
}

// --- checks ---------------------------------------------------------------------------

void TABSBTreeRecordIndex::CheckIntegrity(int32_t session_id) {
  TABSBTreePage root(Pages(), *key_ref_);
  root.Read(session_id, RequireRoot(kNoRootForReadCode));
  // The page the definition names must itself be marked as a root before the check goes down from
  // it.
  if (!root.IsRoot()) root.RaiseIntegrity(kBadHeaderCode, -1);
  TABSKeyPath path;
  root.CheckIntegrity(session_id, path);
}

// Follows the first child of each node down to a leaf, counting the root as 1, so a root, one
// inner level and leaves give 3.
int32_t TABSBTreeRecordIndex::Height(int32_t session_id) {
  TABSBTreePage page(Pages(), *key_ref_);
  page.Read(session_id, RequireRoot(kNoRootForReadCode));
  int32_t height = 1;
  while (!page.IsLeaf()) {
    // The level limit ends the loop when child links form a circle; an inner node without entries
    // has no child 0 to read.
    if (height >= TABSKeyPath::kMaxLevels || page.EntryCount() == 0) page.RaiseIntegrity(kBadEntryCode, 0);
    page.Read(session_id, page.ChildAt(0));
    ++height;
  }
  return height;
}

void RegisterBTreeRecordIndex() {
  RegisterIndexFactory([](TABSBaseIndexManager& manager) -> std::unique_ptr<TABSIndex> {
    return std::make_unique<TABSBTreeRecordIndex>(manager);
  });
}

// Clears the factory instead of putting an earlier one back, so after an inner scope ends the
// outer one has none registered.
ScopedBTreeRecordIndex::~ScopedBTreeRecordIndex() { RegisterIndexFactory(nullptr); }

}  // namespace roz
