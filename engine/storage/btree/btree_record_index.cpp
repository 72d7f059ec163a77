// The B-tree record index: upkeep, navigation, record numbers, range scans
// and estimates over the pages and controllers of the tree.
#include "engine/storage/btree/btree_record_index.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstring>

#include "engine/core/containers/bit_array.h"
#include "engine/core/cursor/base_session.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/errors/exception.h"
#include "engine/core/errors/nil_pointer.h"
#include "engine/core/schema/field_def.h"
#include "engine/core/cursor/scan_condition.h"
#include "engine/core/memory/scope_guard.h"
#include "engine/core/values/little_endian.h"
#include "engine/core/services/sql_services.h"
#include "engine/storage/btree/btree_page.h"
#include "engine/storage/btree/btree_walk.h"
#include "engine/storage/table/field_manager.h"
#include "engine/storage/table/record_bitmap.h"

namespace roz {

namespace {

constexpr TABSTreeStepCodes kNextCodes{20069, 20070};
constexpr TABSTreeStepCodes kPriorCodes{20069, 20071};
constexpr int32_t kReadRecordIDCode = 20068;
// An index whose pages hold too few entries for splits to end.
constexpr int32_t kKeyTooLargeCode = 20310;
constexpr int32_t kDuplicateOnBuildCode = 30790;

// Building the key reference.
constexpr int32_t kNoFieldManagerCode = 20044;
constexpr int32_t kUnknownIndexFieldCode = 20043;
constexpr int32_t kBlobIndexFieldCode = 20295;

// A tree without its root page, by the routine that needed it.
constexpr int32_t kNoRootForDropCode = 20119;
constexpr int32_t kNoRootForEmptyCode = 20120;
constexpr int32_t kNoRootForFirstCode = 20121;
constexpr int32_t kNoRootForLastCode = 20122;
constexpr int32_t kNoRootForKeyChangeCode = 20127;
constexpr int32_t kNoRootForReadCode = 20123;
constexpr int32_t kNoRootForKeySearchCode = 20293;
constexpr int32_t kNoRootForLocateCode = 20124;
constexpr int32_t kNoRootForEstimateCode = 20125;
constexpr int32_t kNoRootForUniqueCheckCode = 20126;

constexpr int32_t kNoPageManagerCode = 20058;
constexpr int32_t kNoConditionCode = 20058;
constexpr int32_t kNoRecordManagerCode = 10015;
constexpr int32_t kDeleteEntryNotFoundCode = 20027;
constexpr int32_t kUpdateEntryNotFoundCode = 20250;
constexpr int32_t kCurrentModeCode = 20053;
constexpr int32_t kEmptyIndexRecNoCode = 20074;
constexpr int32_t kRecNoPastCountCode = 20075;
constexpr int32_t kForeignSearchStateCode = 20077;
constexpr int32_t kSearchRestartedCode = 20078;

// Integrity codes shared with the page code.
constexpr int32_t kBadHeaderCode = 20303;
constexpr int32_t kEndlessWalkCode = 20306;
constexpr int32_t kBadEntryCode = 20307;
constexpr int32_t kMinEntriesPerPage = 3;
constexpr int32_t kNodeValueSize = 4;

int32_t SessionOf(const TABSCursor& cursor) {
  return cursor.Session != nullptr ? cursor.Session->SessionID : TABSBaseSession::kSystemSessionID;
}

}  // namespace

// --- records for tie-breaks --------------------------------------------------

int32_t TABSTableRecordSource::RecordBufferSize() const {
  return table_data_.FieldManager ? table_data_.FieldManager->FieldDefs.GetRecordBufferSize() : 0;
}

bool TABSTableRecordSource::ReadRecord(int32_t session_id, RecordID record_id, uint8_t* buffer) {
  if (!table_data_.RecordManager) return false;
  TABSNavigationInfo info;
  info.Mode = grmCurrent;
  info.Position = record_id;
  info.Buffer = buffer;
  table_data_.RecordManager->GetRecordByMode(session_id, info);
  return info.Result == grOK;
}

const TABSRecordChangeLog* TABSTableRecordSource::ChangeLog(uint64_t& generation) {
  return table_data_.RecordManager ? table_data_.RecordManager->ChangeLog(generation) : nullptr;
}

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

TABSBTreeRecordIndex::TABSBTreeRecordIndex(TABSBaseIndexManager& index_manager) : TABSIndex(index_manager) {}

TABSBTreeRecordIndex::~TABSBTreeRecordIndex() = default;

TABSPageManager& TABSBTreeRecordIndex::Pages() {
  TABSPageManager* pages = IndexManager.GetPageManager(*this);
  if (pages == nullptr) throw EABSException(kNoPageManagerCode, "Pointer is nil");
  return *pages;
}

int32_t TABSBTreeRecordIndex::RootPageNo() const { return IndexDef() != nullptr ? IndexDef()->RootPageNo : -1; }

int32_t TABSBTreeRecordIndex::RequireRoot(int32_t code) const {
  const int32_t root = RootPageNo();
  if (root < 0) throw EABSException(code, "Invalid page number");
  return root;
}

void TABSBTreeRecordIndex::MakeKeyRef() {
  source_ = std::make_unique<TABSTableRecordSource>(IndexManager.TableData);
  auto key_ref = std::make_unique<TABSRecordKeyRef>();
  InitRecordKeyRef(*key_ref, *IndexDef(), IndexManager.TableData, source_.get());
  key_ref->LeafValueSize = RecordID::kSize;
  key_ref_ = std::move(key_ref);
  key_ = key_ref_->AllocKey();
  key2_ = key_ref_->AllocKey();
  NoteTreeChange();
  place_.Key = key_ref_->AllocKey();
  place_.FullKey = key_ref_->AllocFullKey();
  full_key_ = key_ref_->AllocFullKey();
  old_full_key_ = key_ref_->AllocFullKey();
  new_full_key_ = key_ref_->AllocFullKey();
  first_entries_.Init(key_ref_->KeySize, key_ref_->LeafValueSize);
  CheckKeyFits();
}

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
  if (!key_ref_) MakeKeyRef();
  const int32_t session_id = SessionOf(cursor);
  NoteTreeChange();
  TABSBTreePage root(Pages(), *key_ref_);
  root.Add(session_id);
  root.InitNewTree();
  root.SetDirty();
  const int32_t root_no = root.GetPageNo();
  root.Release();
  index_def.RootPageNo = root_no;
  MutableIndexDef()->RootPageNo = root_no;
  Fill(cursor);
}

void TABSBTreeRecordIndex::Fill(TABSCursor& cursor) {
  if (IndexManager.TableData.RecordCount() == 0) return;
  std::unique_ptr<TABSCursor> reader = SQLServices().CreateLocalCursor();
  reader->Session = cursor.Session;
  reader->TableName = cursor.TableName;
  SQLServices().OpenOnTableData(*reader, IndexManager.TableData);
  reader->CurrentRecordBuffer = reader->AllocRecordBuffer();
  ScopeGuard release([&] { reader->FreeRecordBuffer(reader->CurrentRecordBuffer); });
  reader->Bof = true;
  reader->Eof = false;
  // Rows that already repeat a key would leave a unique index holding what
  // its constraint refuses at every insert: the build fails instead. Keys
  // compare as the insert check compares them, so two NULLs repeat a key.
  const bool unique = IndexDef()->Unique != 0 || IndexDef()->Primary != 0;
  const int32_t session_id = SessionOf(cursor);
  while (reader->GetRecord(grmNext) == grOK) {
    if (unique && !IsKeyUnique(session_id, reader->CurrentRecordBuffer)) {
      throw EABSException(kDuplicateOnBuildCode, "Cannot create unique index '%s' on table '%s'. Duplicate found.",
                          {IndexDef()->Name().str(), IndexManager.TableData.TableName});
    }
    InsertEntry(*reader);
  }
}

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
  root.FreePages(session_id, KeepRoot::Yes);
  root.InitNewTree();
  root.SetDirty();
}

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

uint64_t TABSBTreeRecordIndex::RecordKeyDigest(const uint8_t* record_buffer) {
  const uint8_t* last = key_ref_->LastRecordBuffer;
  key_ref_->BuildKey(record_buffer, key_.get());
  key_ref_->LastRecordBuffer = last;
  return key_ref_->KeyDigest(key_.get());
}

int64_t TABSBTreeRecordIndex::WalkEntries(int32_t session_id, const EntryVisitor& visit) {
  TABSBTreeWalk walk(Pages(), *key_ref_, session_id);
  TABSBTreePage leaf(Pages(), *key_ref_);
  TABSKeyPath path;
  int32_t leaf_no = -1;
  int64_t entries = 0;
  for (bool found = walk.FindFirst(RequireRoot(kNoRootForFirstCode), path, kNextCodes); found;
       found = walk.NextEntry(path, kNextCodes)) {
    const TABSKeyPathLevel& at = path.Leaf();
    if (at.PageNo != leaf_no) {
      walk.ReadLeaf(path, leaf, kReadRecordIDCode);
      leaf_no = at.PageNo;
    } else if (at.EntryIndex < 0 || at.EntryIndex >= leaf.EntryCount()) {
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
  first_entries_.Sync(TABSKeptPathStamp::Now(Pages(), session_id, root_no, unfollowed_changes_));
  return &first_entries_;
}

bool TABSBTreeRecordIndex::PositionByCondition(int32_t session_id, bool first, uint8_t kind, uint8_t* key,
                                               TABSKeyPath& path) {
  path.Clear();
  const int32_t root_no = RootPageNo();
  TABSFirstEntryMemo* memo = FirstEntries(session_id, root_no);
  TABSBTreePage root(Pages(), *key_ref_);
  root.Read(session_id, root_no);
  if (!root.FindByCondition(session_id, first ? TreeEnd::First : TreeEnd::Last, path, kind, key, memo)) return false;
  root.Release();
  if (path.Leaf().EntryCount > 0) return true;
  return first ? NextEntry(session_id, path) : PriorEntry(session_id, path);
}

bool TABSBTreeRecordIndex::PositionByCondition(int32_t session_id, bool first,
                                               const TABSScanSearchCondition& condition, bool partial,
                                               TABSKeyPath& path) {
  KeyRefScope scope(*key_ref_);
  key_ref_->CompareColumnCount = std::min(condition.KeyFieldCount, key_ref_->ColumnCount());
  key_ref_->BuildKey(condition.KeyBuffer(), key_.get());
  key_ref_->SetCompareLengths(condition.KeyBuffer(), partial);
  return PositionByCondition(session_id, first, static_cast<uint8_t>(condition.Kind), key_.get(), path);
}

// --- upkeep ----------------------------------------------------------------------

void TABSBTreeRecordIndex::InsertEntry(TABSCursor& cursor) {
  const int32_t root_no = RequireRoot(kNoRootForKeyChangeCode);
  const int32_t session_id = SessionOf(cursor);
  key_ref_->BuildKey(cursor.CurrentRecordBuffer, key_.get());
  uint8_t value[RecordID::kSize];
  cursor.CurrentRecordID.Write(value);
  TABSBTreePage page(Pages(), *key_ref_);
  TABSKeyPath path;
  const bool checked = TakeCheckedPlace(session_id, root_no, cursor.CurrentRecordBuffer, path, page);
  // The insert forgets the first entries it changes: the rest stay kept.
  TABSFirstEntryMemo* memo = FirstEntries(session_id, root_no);
  NoteTreeChange(memo != nullptr);
  // An insert that fails halfway may have changed first entries it did
  // not get to forget.
  ScopeGuard forget([memo] {
    if (memo != nullptr) memo->Clear();
  });
  page.FirstEntries = memo;
  if (checked) {
    // The key is in no entry, so the record address breaks no tie on the
    // way down: the place the check found is this entry's place.
    page.InsertAtPlace(session_id, key_.get(), value, path);
  } else {
    page.Read(session_id, root_no);
    page.InsertEntry(session_id, key_.get(), path, value);
  }
  forget.Dismiss();
}

bool TABSBTreeRecordIndex::TakeCheckedPlace(int32_t session_id, int32_t root_no, const uint8_t* record_buffer,
                                            TABSKeyPath& path, TABSBTreePage& leaf) {
  if (!place_.Valid) return false;
  place_.Valid = false;
  if (!place_.Stamp.Holds(Pages(), session_id, root_no, tree_changes_)) return false;
  if (std::memcmp(place_.Key.get(), key_.get(), static_cast<size_t>(key_ref_->KeySize)) != 0) return false;
  if (key_ref_->HasTruncatedColumn()) {
    key_ref_->BuildFullKey(record_buffer, full_key_.get());
    if (std::memcmp(place_.FullKey.get(), full_key_.get(), static_cast<size_t>(key_ref_->FullKeySize)) != 0) {
      return false;
    }
  }
  const TABSKeyPathLevel& at = place_.Path.Leaf();
  leaf.Read(session_id, at.PageNo);
  if (!leaf.IsLeaf() || leaf.EntryCount() != at.EntryCount) {
    leaf.Release();
    return false;
  }
  path = place_.Path;
  return true;
}

bool TABSBTreeRecordIndex::DeleteKeyOf(int32_t session_id, const uint8_t* record_buffer, RecordID record_id) {
  const int32_t root_no = RequireRoot(kNoRootForKeyChangeCode);
  // The delete forgets the first entries it changes: the rest stay kept.
  TABSFirstEntryMemo* memo = FirstEntries(session_id, root_no);
  NoteTreeChange(memo != nullptr);
  // A delete that fails halfway may have changed first entries it did not
  // get to forget.
  ScopeGuard forget([memo] {
    if (memo != nullptr) memo->Clear();
  });
  key_ref_->BuildKey(record_buffer, key_.get());
  uint8_t value[RecordID::kSize];
  record_id.Write(value);
  TABSBTreePage root(Pages(), *key_ref_);
  root.Read(session_id, root_no);
  root.FirstEntries = memo;
  TABSKeyPath path;
  const bool deleted = root.DeleteEntry(session_id, key_.get(), path, value);
  forget.Dismiss();
  return deleted;
}

void TABSBTreeRecordIndex::DeleteEntry(TABSCursor& cursor) {
  if (!DeleteKeyOf(SessionOf(cursor), cursor.CurrentRecordBuffer, cursor.CurrentRecordID)) {
    throw EABSException(kDeleteEntryNotFoundCode, "Index error: cannot delete entry. Entry not found");
  }
}

void TABSBTreeRecordIndex::UpdateEntry(TABSCursor& cursor, TRemoveOldKey remove_old) {
  const uint8_t* old_record = cursor.OldRecordBuffer != nullptr ? cursor.OldRecordBuffer : cursor.CurrentRecordBuffer;
  if (SameFullKey(old_record, cursor.CurrentRecordBuffer)) return;
  if (remove_old == TRemoveOldKey::Yes) {
    if (!DeleteKeyOf(SessionOf(cursor), old_record, cursor.CurrentRecordID)) {
      throw EABSException(kUpdateEntryNotFoundCode, "Index error: cannot delete entry. Entry not found");
    }
  } else {
    InsertEntry(cursor);
  }
}

// --- navigation ------------------------------------------------------------------

void TABSBTreeRecordIndex::Finish(int32_t session_id, TABSNavigationInfo& info, bool found, const TABSKeyPath& path,
                                  uint32_t stamp, TABSIndexPositionCache* position_cache) {
  if (!found) {
    const bool next = info.Mode == grmNext;
    info.Result = next ? grEOF : grBOF;
    info.Bof = !next;
    info.Eof = next;
    return;
  }
  info.Bof = false;
  info.Eof = false;
  if (info.KeyOnlyFields != nullptr && info.Buffer != nullptr && ReadFromKey(session_id, path, info)) {
    if (position_cache != nullptr) KeepPosition(*position_cache, info.Position, stamp, path);
    return;
  }
  info.Position = ReadRecordID(session_id, path);
  const TABSGetRecordMode mode = info.Mode;
  info.Mode = grmCurrent;
  ScopeGuard restore([&] { info.Mode = mode; });
  NotNil(IndexManager.TableData.RecordManager.get(), kNoRecordManagerCode).GetRecordByMode(session_id, info);
  // The entry was just read from the tree: a record that is not there is damage.
  if (info.Result != grOK) {
    RaiseIndexEntryWithoutRecord(IndexManager.TableData.TableName, IndexDef()->Name().str(), info.Position);
  }
  if (position_cache != nullptr) KeepPosition(*position_cache, info.Position, stamp, path);
}

void TABSBTreeRecordIndex::KeepPosition(TABSIndexPositionCache& cache, RecordID position, uint32_t stamp,
                                        const TABSKeyPath& path) {
  // A scan stores a position at every step: the path kept is overwritten
  // in place rather than made anew.
  if (auto* kept = dynamic_cast<TABSKeyPath*>(cache.KeyPath.get()); kept != nullptr) {
    *kept = path;
    cache.IndexID = IndexDef()->ObjectID;
    cache.PositionRecordID = position;
    cache.ChangeStamp = stamp;
    return;
  }
  cache.Store(IndexDef()->ObjectID, position, stamp, std::make_unique<TABSKeyPath>(path));
}

bool TABSBTreeRecordIndex::ReadFromKey(int32_t session_id, const TABSKeyPath& path, TABSNavigationInfo& info) {
  const TABSBaseFieldManager* field_manager = IndexManager.TableData.FieldManager.get();
  if (field_manager == nullptr) return false;
  const TABSKeyPathLevel& leaf = path.Leaf();
  const int32_t root_no = RootPageNo();
  if (!leaf_copy_.Valid || leaf_copy_.PageNo != leaf.PageNo || leaf.EntryIndex < 0 ||
      leaf.EntryIndex >= leaf_copy_.EntryCount || !leaf_copy_.Stamp.Holds(Pages(), session_id, root_no, tree_changes_)) {
    leaf_copy_.Valid = false;
    TABSBTreePage page(Pages(), *key_ref_);
    TABSBTreeWalk(Pages(), *key_ref_, session_id).ReadLeaf(path, page, kReadRecordIDCode);
    if (page.KeySize() != key_ref_->KeySize || page.ValueSize() != RecordID::kSize) {
      page.RaiseIntegrity(kBadEntryCode, leaf.EntryIndex);
    }
    leaf_copy_.EntryCount = page.EntryCount();
    leaf_copy_.EntrySize = page.EntrySize();
    leaf_copy_.KeySize = page.KeySize();
    const auto bytes = static_cast<size_t>(leaf_copy_.EntryCount) * static_cast<size_t>(leaf_copy_.EntrySize);
    leaf_copy_.Entries.assign(page.EntryKey(0), page.EntryKey(0) + bytes);
    leaf_copy_.PageNo = leaf.PageNo;
    leaf_copy_.Stamp = TABSKeptPathStamp::Now(Pages(), session_id, root_no, tree_changes_);
    leaf_copy_.Valid = true;
  }
  const uint8_t* key =
      leaf_copy_.Entries.data() + static_cast<size_t>(leaf.EntryIndex) * static_cast<size_t>(leaf_copy_.EntrySize);
  info.Position = RecordID::Read(key + leaf_copy_.KeySize);
  const std::span<const int32_t> fields(*info.KeyOnlyFields);
  if (!key_ref_->KeyHoldsFields(key, fields)) return false;
  // An empty record as a cursor makes one (every null bit set, the data
  // zeroed), then the key's fields.
  const TABSFieldDefs& defs = field_manager->FieldDefs;
  const int32_t count = defs.GetCount();
  const int32_t bitmap_size = defs.GetNullBitmapSize();
  const TABSFieldDef* last = count > 0 ? &defs.GetItem(count - 1) : nullptr;
  const int32_t data_end = last != nullptr ? last->BufferOffset + last->DataSize : bitmap_size;
  std::memset(info.Buffer, 0xFF, static_cast<size_t>(bitmap_size));
  if (data_end > bitmap_size) std::memset(info.Buffer + bitmap_size, 0, static_cast<size_t>(data_end - bitmap_size));
  key_ref_->CopyKeyFields(key, fields, info.Buffer);
  info.Result = grOK;
  return true;
}

void TABSBTreeRecordIndex::GetRecordByMode(int32_t session_id, TABSNavigationInfo& info, uint32_t stamp,
                                           TABSIndexPositionCache* position_cache) {
  if (info.Mode == grmCurrent) throw EABSException(kCurrentModeCode, "Invalid get record mode for index: grmCurrent");
  RequireRoot(kNoRootForReadCode);
  TABSKeyPath path;
  const bool next = info.Mode == grmNext;
  if (info.Bof || info.Eof) {
    // From an end only the move into the table finds a record.
    if (info.Bof != next) {
      Finish(session_id, info, false, path, stamp, position_cache);
      return;
    }
    if (!(next ? FindFirstEntry(session_id, path) : FindLastEntry(session_id, path))) {
      const int64_t records = IndexManager.TableData.RecordCount();
      if (records > 0) RaiseIndexWithoutEntries(IndexManager.TableData.TableName, IndexDef()->Name().str(), records);
      info.Result = grError;
      return;
    }
    Finish(session_id, info, true, path, stamp, position_cache);
    return;
  }
  const TABSKeyPath* cached = nullptr;
  if (position_cache != nullptr && position_cache->Matches(IndexDef()->ObjectID, info.Position, stamp)) {
    cached = dynamic_cast<const TABSKeyPath*>(position_cache->KeyPath.get());
  }
  if (cached != nullptr) {
    path = *cached;
  } else if (!LocateRecord(session_id, info.Position, path, info.Buffer)) {
    info.Result = grError;
    return;
  }
  const bool found = next ? NextEntry(session_id, path) : PriorEntry(session_id, path);
  Finish(session_id, info, found, path, stamp, position_cache);
}

void TABSBTreeRecordIndex::GetRecordByKey(int32_t session_id, TABSNavigationInfo& info, uint32_t stamp,
                                          TABSIndexPositionCache* position_cache) {
  if (RootPageNo() < 0) throw EABSException(kNoRootForKeySearchCode, "Invalid page number");
  key_ref_->BuildKey(info.Buffer, key_.get());
  const bool next = info.Mode == grmNext;
  TABSKeyPath path;
  const bool found = PositionByCondition(session_id, next, next ? kSearchGreater : kSearchLess, key_.get(), path);
  Finish(session_id, info, found, path, stamp, position_cache);
}

TABSKeyPath* TABSBTreeRecordIndex::CreateKeyPath() { return new TABSKeyPath(); }

void TABSBTreeRecordIndex::FreeKeyPath(TABSKeyPath*& path) {
  delete path;
  path = nullptr;
}

bool TABSBTreeRecordIndex::LocateRecord(int32_t session_id, RecordID record_id, TABSKeyPath& path,
                                        const uint8_t* record_buffer) {
  const int32_t root_no = RequireRoot(kNoRootForLocateCode);
  path.Clear();
  key_ref_->BuildKey(record_buffer, key_.get());
  uint8_t value[RecordID::kSize];
  record_id.Write(value);
  TABSBTreePage root(Pages(), *key_ref_);
  root.Read(session_id, root_no);
  return root.FindEntry(session_id, key_.get(), path, value);
}

int32_t TABSBTreeRecordIndex::CompareKeyPaths(const TABSKeyPath& path1, const TABSKeyPath& path2) {
  return path1.Compare(path2);
}

// --- record numbers --------------------------------------------------------------

int64_t TABSBTreeRecordIndex::GetRecNo(int32_t session_id, RecordID record_id, const uint8_t* record_buffer) {
  TABSKeyPath path;
  if (!LocateRecord(session_id, record_id, path, record_buffer)) return -1;
  int64_t n = path.Leaf().EntryIndex + 1;
  TABSBTreePage page(Pages(), *key_ref_);
  page.Read(session_id, path.Leaf().PageNo);
  int32_t prior = page.Previous();
  TABSBTreePage::TWalkGuard guard(page);
  for (int64_t steps = 0; prior != -1; ++steps) {
    if (guard.Exceeded(steps)) page.RaiseIntegrity(kEndlessWalkCode, 0);
    page.Read(session_id, prior);
    n += page.EntryCount();
    prior = page.Previous();
  }
  return n;
}

void TABSBTreeRecordIndex::SetRecNo(int32_t session_id, RecordID& record_id, int64_t rec_no) {
  rec_no = std::max<int64_t>(rec_no, 1);
  TABSKeyPath path;
  if (!FindFirstEntry(session_id, path)) {
    throw EABSException(kEmptyIndexRecNoCode, "Cannot retreive record from empty index");
  }
  TABSBTreePage page(Pages(), *key_ref_);
  int32_t page_no = path.Leaf().PageNo;
  // The first entry may lie beyond empty leaves; counting starts there.
  int64_t n = 0;
  TABSBTreePage::TWalkGuard guard(page);
  for (int64_t steps = 0;; ++steps) {
    if (page_no == -1) throw EABSException(kRecNoPastCountCode, "Cannot set RecNo greater than RecordCount");
    page.Read(session_id, page_no);
    if (guard.Exceeded(steps)) page.RaiseIntegrity(kEndlessWalkCode, 0);
    const int32_t count = page.EntryCount();
    if (n + count >= rec_no) {
      uint8_t value[RecordID::kSize];
      page.GetEntryValue(static_cast<int32_t>(rec_no - 1 - n), value);
      record_id = RecordID::Read(value);
      return;
    }
    n += count;
    page_no = page.Next();
  }
}

void TABSBTreeRecordIndex::GetRecordIDAtPath(int32_t session_id, const TABSKeyPath& path, RecordID& record_id) {
  if (path.Depth <= 0) throw EABSException(kReadRecordIDCode, "Index error: invalid position");
  TABSBTreePage page(Pages(), *key_ref_);
  page.Read(session_id, RequireRoot(kNoRootForReadCode));
  for (int32_t level = 0; level < path.Depth; ++level) {
    const int32_t index = path.Levels[static_cast<size_t>(level)].EntryIndex;
    const bool last = level == path.Depth - 1;
    if (index < 0 || index >= page.EntryCount() || page.IsLeaf() != last) page.RaiseIntegrity(kBadEntryCode, index);
    if (last) {
      uint8_t value[RecordID::kSize];
      page.GetEntryValue(index, value);
      record_id = RecordID::Read(value);
      return;
    }
    page.Read(session_id, page.ChildAt(index));
  }
}

void TABSBTreeRecordIndex::RemoveDuplicateKeys(int32_t session_id, TABSRecordBitmap& bitmap, int32_t column_count) {
  KeyRefScope scope(*key_ref_);
  key_ref_->CompareColumnCount = column_count;
  TABSKeyPath path;
  bool more = FindFirstEntry(session_id, path);
  bool have_kept = false;
  uint8_t kept_value[RecordID::kSize];
  TABSBTreePage leaf(Pages(), *key_ref_);
  TABSBTreeWalk walk(Pages(), *key_ref_, session_id);
  const int32_t index_id = IndexDef()->ObjectID;
  while (more) {
    if (bitmap.IsIndexPositionSet(index_id, path)) {
      const int32_t entry = walk.ReadLeaf(path, leaf, kReadRecordIDCode);
      bool duplicate = false;
      if (have_kept) {
        duplicate = key_ref_->Compare(key_.get(), leaf.EntryKey(entry), KeyCompare::Full, session_id, kept_value,
                                      leaf.EntryValue(entry)) == 0;
      }
      if (duplicate) {
        leaf.Release();
        bitmap.ExcludeIndexPosition(index_id, path);
      } else {
        leaf.GetEntryKey(entry, key_.get());
        leaf.GetEntryValue(entry, kept_value);
        have_kept = true;
        leaf.Release();
      }
    }
    more = NextEntry(session_id, path);
  }
}

// --- range scans -------------------------------------------------------------------

std::unique_ptr<TABSIndexSearchState> TABSBTreeRecordIndex::CreateSearchState() {
  return std::make_unique<TABSBTreeSearchState>();
}

void TABSBTreeRecordIndex::FreeSearchState(std::unique_ptr<TABSIndexSearchState>& state) { state.reset(); }

bool TABSBTreeRecordIndex::FindKey(int32_t session_id, TFirstStep first, TAscending ascending,
                                   const TABSScanSearchCondition* start_condition,
                                   const TABSScanSearchCondition* end_condition, uint8_t* record_buffer,
                                   RecordID& record_id, TABSIndexSearchState& state_base) {
  auto* state = dynamic_cast<TABSBTreeSearchState*>(&state_base);
  if (state == nullptr) throw EABSException(kForeignSearchStateCode, "Pointer is nil");
  const bool is_first = first == TFirstStep::Yes;
  if (is_first && state->Started) throw EABSException(kSearchRestartedCode, "Index error: invalid params");
  const bool up = ascending == TAscending::Yes;
  if (RootPageNo() < 0) return false;
  bool step = !is_first;
  if (is_first || !state->Started) {
    bool found;
    if (start_condition != nullptr) {
      found = PositionByCondition(session_id, up, *start_condition, start_condition->Partial, state->Path);
    } else if (is_first) {
      found = up ? FindFirstEntry(session_id, state->Path) : FindLastEntry(session_id, state->Path);
    } else {
      found = true;
    }
    if (!found) return false;
    if (!is_first) {
      // Go on from the current record, or from the start when the current
      // record lies before it in scan order.
      TABSKeyPath current;
      if (!LocateRecord(session_id, record_id, current, record_buffer)) return false;
      if (start_condition != nullptr) {
        const int c = current.Compare(state->Path);
        if (up ? c < 0 : c > 0) {
          step = false;
        } else {
          state->Path = current;
        }
      } else {
        state->Path = current;
      }
    }
    state->HasEndPath = false;
    state->EndPending = false;
    if (start_condition != nullptr) {
      const bool own_end = end_condition == nullptr || end_condition == start_condition;
      if (is_first && own_end) {
        // The entries one condition selects lie together: the first found
        // is within them. Where they end matters only for a next step.
        state->EndPending = true;
      } else {
        const TABSScanSearchCondition& end = own_end ? *start_condition : *end_condition;
        if (!PositionByCondition(session_id, !up, end, start_condition->Partial, state->EndPath)) return false;
        state->HasEndPath = true;
      }
    }
  } else if (state->EndPending) {
    state->EndPending = false;
    if (start_condition != nullptr) {
      const TABSScanSearchCondition& end = end_condition != nullptr ? *end_condition : *start_condition;
      if (!PositionByCondition(session_id, !state->Ascending, end, start_condition->Partial, state->EndPath)) {
        return false;
      }
      state->HasEndPath = true;
    }
  }
  if (step && !(up ? NextEntry(session_id, state->Path) : PriorEntry(session_id, state->Path))) return false;
  if (state->HasEndPath) {
    const int c = state->Path.Compare(state->EndPath);
    if (up ? c > 0 : c < 0) return false;
  }
  record_id = ReadRecordID(session_id, state->Path);
  if (!state->Started) {
    state->Ascending = up;
    state->Started = true;
  }
  return true;
}

bool TABSBTreeRecordIndex::FindFirstKey(int32_t session_id, const TABSScanSearchCondition& condition,
                                        RecordID& record_id) {
  TABSBTreeSearchState state;
  return FindKey(session_id, TFirstStep::Yes, TAscending::Yes, &condition, nullptr, nullptr, record_id, state);
}

int32_t TABSBTreeRecordIndex::EntryKeySize() const { return key_ref_->KeySize; }

int32_t TABSBTreeRecordIndex::CompareRecordKeys(const uint8_t* buffer1, const uint8_t* buffer2,
                                                int32_t column_count) {
  MemBlock key1 = key_ref_->AllocFullKey();
  MemBlock key2 = key_ref_->AllocFullKey();
  key_ref_->BuildFullKey(buffer1, key1.get());
  key_ref_->BuildFullKey(buffer2, key2.get());
  KeyRefScope scope(*key_ref_);
  key_ref_->CompareColumnCount = column_count;
  return key_ref_->CompareFull(key1.get(), key2.get());
}

int32_t TABSBTreeRecordIndex::GetConditionDirection(const TABSScanSearchCondition& condition) {
  switch (condition.Kind) {
    case TABSSearchConditionKind::Greater:
    case TABSSearchConditionKind::GreaterOrEqual: return -1;
    case TABSSearchConditionKind::Less:
    case TABSSearchConditionKind::LessOrEqual: return 1;
    default: return 0;
  }
}

int64_t TABSBTreeRecordIndex::EstimateRangeCount(int32_t session_id, const TABSScanSearchCondition* condition1,
                                                 const TABSScanSearchCondition* condition2, int64_t total_count) {
  RequireRoot(kNoRootForEstimateCode);
  if (condition1 == nullptr || condition2 == nullptr) throw EABSException(kNoConditionCode, "Pointer is nil");
  const bool first_is_lower = GetConditionDirection(*condition1) <= 0;
  const TABSScanSearchCondition& lower = first_is_lower ? *condition1 : *condition2;
  const TABSScanSearchCondition& upper = first_is_lower ? *condition2 : *condition1;
  TABSKeyPath low_path;
  TABSKeyPath high_path;
  if (!PositionByCondition(session_id, true, lower, lower.Partial, low_path)) return 0;
  if (!PositionByCondition(session_id, false, upper, upper.Partial, high_path)) return 0;
  const double span = high_path.RelativePosition() - low_path.RelativePosition();
  const double count = std::round(span * static_cast<double>(total_count));
  return std::clamp<int64_t>(static_cast<int64_t>(count), 0, total_count);
}

bool TABSBTreeRecordIndex::IsKeyUnique(int32_t session_id, const uint8_t* record_buffer) {
  const int32_t root_no = RequireRoot(kNoRootForUniqueCheckCode);
  if (IndexDef()->Unique == 0 && IndexDef()->Primary == 0) return true;
  place_.Valid = false;
  key_ref_->BuildKey(record_buffer, key_.get());
  // The descent an insert of the key takes, with an address below every
  // record's: the entries with an equal key, if any, start right at the
  // place found, and the insert that follows can use the place.
  uint8_t lowest[RecordID::kSize] = {};
  StoreLE<int32_t>(lowest, INT32_MIN);
  TABSKeyPath& path = place_.Path;
  path.Clear();
  TABSBTreePage leaf(Pages(), *key_ref_);
  leaf.Read(session_id, root_no);
  if (leaf.DescendAheadOfKey(session_id, key_.get(), lowest, path)) return false;
  // The entry found is past the key; past the leaf's end it is the first of
  // a later leaf.
  if (path.Leaf().EntryIndex >= leaf.EntryCount() && NextEntryHoldsKey(session_id, leaf)) return false;
  place_.Stamp = TABSKeptPathStamp::Now(Pages(), session_id, root_no, tree_changes_);
  std::memcpy(place_.Key.get(), key_.get(), static_cast<size_t>(key_ref_->KeySize));
  if (key_ref_->HasTruncatedColumn()) key_ref_->BuildFullKey(record_buffer, place_.FullKey.get());
  place_.Valid = true;
  return true;
}

bool TABSBTreeRecordIndex::NextEntryHoldsKey(int32_t session_id, TABSBTreePage& leaf) {
  // Empty leaves on the way are stepped over.
  TABSBTreePage next(Pages(), *key_ref_);
  TABSBTreePage::TWalkGuard guard(leaf);
  int32_t next_no = leaf.Next();
  for (int64_t steps = 0; next_no != -1; ++steps) {
    if (guard.Exceeded(steps)) leaf.RaiseIntegrity(kEndlessWalkCode, 0);
    next.Read(session_id, next_no);
    if (!next.IsLeaf()) next.RaiseIntegrity(kBadHeaderCode, -1);
    if (next.EntryCount() > 0) return next.CompareKeyAt(KeyCompare::Full, session_id, 0, key_.get()) == 0;
    next_no = next.Next();
  }
  return false;
}

bool TABSBTreeRecordIndex::IsKeyUniqueForUpdate(int32_t session_id, const uint8_t* old_buffer,
                                                const uint8_t* new_buffer) {
  if (SameFullKey(old_buffer, new_buffer)) return true;
  return IsKeyUnique(session_id, new_buffer);
}

bool TABSBTreeRecordIndex::SameFullKey(const uint8_t* buffer1, const uint8_t* buffer2) {
  // Twice per index at every update, which mostly leaves a key's columns
  // as they were: equal bytes in the two records are an equal full key
  // without building either. Only differing bytes need the typed
  // comparison of the built keys.
  bool same_bytes = true;
  for (const TABSKeyColumn& column : key_ref_->Columns) {
    const bool null1 = GetBit(column.FieldNo, buffer1);
    if (null1 != GetBit(column.FieldNo, buffer2) ||
        (!null1 && std::memcmp(buffer1 + column.BufferOffset, buffer2 + column.BufferOffset,
                               static_cast<size_t>(column.FullPartSize - 1)) != 0)) {
      same_bytes = false;
      break;
    }
  }
  if (same_bytes) return true;
  key_ref_->BuildFullKey(buffer1, old_full_key_.get());
  key_ref_->BuildFullKey(buffer2, new_full_key_.get());
  return key_ref_->CompareFull(old_full_key_.get(), new_full_key_.get()) == 0;
}

int32_t TABSBTreeRecordIndex::GetFanOut() {
  return (Pages().PageDataSize() - TABSBTreePage::kBaseHeaderSize) / (key_ref_->KeySize + kNodeValueSize);
}

// --- checks ---------------------------------------------------------------------------

void TABSBTreeRecordIndex::CheckIntegrity(int32_t session_id) {
  TABSBTreePage root(Pages(), *key_ref_);
  root.Read(session_id, RequireRoot(kNoRootForReadCode));
  if (!root.IsRoot()) root.RaiseIntegrity(kBadHeaderCode, -1);
  TABSKeyPath path;
  root.CheckIntegrity(session_id, path);
}

int32_t TABSBTreeRecordIndex::Height(int32_t session_id) {
  TABSBTreePage page(Pages(), *key_ref_);
  page.Read(session_id, RequireRoot(kNoRootForReadCode));
  int32_t height = 1;
  while (!page.IsLeaf()) {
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

ScopedBTreeRecordIndex::~ScopedBTreeRecordIndex() { RegisterIndexFactory(nullptr); }

}  // namespace roz
