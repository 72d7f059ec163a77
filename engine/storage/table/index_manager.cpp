// TABSIndex base slots, the index factory, and TABSBaseIndexManager.
#include "engine/storage/table/index_manager.h"

#include <algorithm>
#include <atomic>

#include "engine/core/cursor/base_session.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/errors/exception.h"
#include "engine/core/schema/field_def.h"
#include "engine/core/memory/scope_guard.h"
#include "engine/core/containers/unique_name.h"
#include "engine/storage/pages/page_manager.h"
#include "engine/storage/table/database_data.h"
#include "platform/text/case_mapping.h"

namespace roz {

// Keeps two sets of index state: the definitions in IndexDefs, which are loaded and saved with the
// table, and the index objects in loaded_, made on demand by GetIndex, each with its own copy of
// its definition. Record changes run through every definition in turn, and a root page that an
// index moved is copied back into the list. Temporary indexes are also kept in step by comparing
// their ChangeStamp with the table's change count, and are rebuilt when the two differ. Reads go
// through GetRecordByIndex, which first checks that the current record still exists.
void RaiseIndexEntryWithoutRecord(const std::string& table_name, const std::string& index_name, RecordID record_id) {
  throw EABSException(kDamagedIndexEntryCode,
                      "Index '%s' of table '%s' is damaged: an entry names page %d slot %d, which holds no record",
                      {index_name, table_name, static_cast<int64_t>(record_id.PageNo),
                       static_cast<int32_t>(record_id.RecordNo)});
}

void RaiseIndexWithoutEntries(const std::string& table_name, const std::string& index_name, int64_t record_count) {
  throw EABSException(kEmptyIndexCode, "Index '%s' of table '%s' is damaged: it has no entry for %d records",
                      {index_name, table_name, record_count});
}

namespace {

constexpr int32_t kNoIndexFactoryCode = 30603;
constexpr int32_t kIndexNotFoundCode = 20018;

// The local static is built on first call, so registration does not depend on the order in which
// other statics are initialised. It starts empty, which CreateIndexObject tests for.
TABSIndexFactory& Factory() {
  static TABSIndexFactory factory;
  return factory;
}

}  // namespace

TABSIndex::~TABSIndex() = default;

void TABSIndex::BuildIndex(TABSCursor&, TABSIndexDef& index_def) {
  if (&index_def != index_def_.get()) InitKeyRef(index_def);
}

// The new copy is complete before the old one is released, so index_def may be the definition
// already held, and a failed Assign leaves the old one in place.
void TABSIndex::InitKeyRef(const TABSIndexDef& index_def) {
  auto copy = std::make_unique<TABSIndexDef>();
  copy->Assign(index_def);
  index_def_ = std::move(copy);
}

// The search state ends with this call, so the scan cannot be continued from it. This version
// leaves the position cache untouched.
bool TABSIndex::FindFirstKey(int32_t session_id, const TABSScanSearchCondition& condition, RecordID& record_id,
                             TABSIndexPositionCache* /*position_cache*/, uint32_t /*stamp*/) {
  std::unique_ptr<TABSIndexSearchState> state = CreateSearchState();
  return FindKey(session_id, TFirstStep::Yes, TAscending::Yes, &condition, nullptr, nullptr, record_id, *state);
}

int64_t TABSIndex::CountRangeEntries(int32_t /*session_id*/, const TABSScanSearchCondition& /*lower*/,
                                     const TABSScanSearchCondition* /*upper*/) {
  return -1;
}

int64_t TABSIndex::SkipEqualKeyPrefix(int32_t /*session_id*/, TABSNavigationInfo& /*info*/,
                                      std::span<const int32_t> /*field_nos*/, uint32_t /*stamp*/,
                                      TABSIndexPositionCache& /*position_cache*/) {
  return 0;
}

void RegisterIndexFactory(TABSIndexFactory factory) { Factory() = std::move(factory); }

std::unique_ptr<TABSIndex> CreateIndexObject(TABSBaseIndexManager& index_manager) {
  if (!Factory()) throw EABSException(kNoIndexFactoryCode, "No index implementation registered");
  return Factory()(index_manager);
}

TABSBaseIndexManager::TABSBaseIndexManager(TABSTableData& table_data, TABSPageManager* temporary_page_manager)
    : TableData(table_data), PageManager(table_data.PageManager), TemporaryPageManager(temporary_page_manager) {
  DefinitionsChanged();
}

// One counter serves every manager in the process, and it is raised before use, so no two changes
// share a stamp and 0 is never given out.
void TABSBaseIndexManager::DefinitionsChanged() {
  static std::atomic<uint64_t> next_stamp{0};
  definition_stamp_ = ++next_stamp;
}

// Index objects go in reverse order of loading, while the manager they refer to still has all its
// members.
TABSBaseIndexManager::~TABSBaseIndexManager() {
  while (!loaded_.empty()) loaded_.pop_back();
}

// The stamp moves before the definitions do, so a load that fails halfway has already made older
// plans stale.
void TABSBaseIndexManager::LoadMetadata(TABSStream& stream) {
  DefinitionsChanged();
  IndexDefs.LoadFromStream(stream);
}
void TABSBaseIndexManager::SaveMetadata(TABSStream& stream) { IndexDefs.SaveToStream(stream); }
void TABSBaseIndexManager::SetIndexDefs(const TABSIndexDefs& index_defs) {
  DefinitionsChanged();
  IndexDefs.Assign(index_defs);
}

// The reference stays good when more indexes are loaded, because the vector holds pointers to the
// objects. It ends when the index is unloaded. An object enters the list only after InitKeyRef
// succeeds, so a failure leaves nothing half loaded.
TABSIndex& TABSBaseIndexManager::GetIndex(int32_t index_id) {
  for (const auto& index : loaded_) {
    if (index->IndexDef() != nullptr && index->IndexDef()->ObjectID == index_id) return *index;
  }
  const TABSIndexDef* def = IndexDefs.FindByObjectID(index_id);
  if (def == nullptr) throw EABSException(kIndexNotFoundCode, "Index not found");
  std::unique_ptr<TABSIndex> index = CreateIndexObject(*this);
  index->InitKeyRef(*def);
  loaded_.push_back(std::move(index));
  return *loaded_.back();
}

// An index that has no definition yet counts as permanent.
TABSPageManager* TABSBaseIndexManager::GetPageManager(const TABSIndex& index) const {
  return index.IndexDef() != nullptr && index.IndexDef()->Temporary != 0 ? TemporaryPageManager : PageManager;
}

// The definition joins the list before the build, and the build writes its root page into the
// caller's index_def, so the list's copy is assigned a second time afterwards. The builder object
// is discarded; the first GetIndex for the new id loads another from the stored definition.
int32_t TABSBaseIndexManager::AddIndex(TABSCursor& cursor, TABSIndexDef& index_def) {
  index_def.ObjectID = TableData.DatabaseData().GetNextObjectID();
  int32_t index_id = index_def.ObjectID;
  DefinitionsChanged();
  TABSIndexDef& added = IndexDefs.AddCreated();
  try {
    added.Assign(index_def);
    std::unique_ptr<TABSIndex> builder = CreateIndexObject(*this);
    builder->BuildIndex(cursor, index_def);
    // The stored definition takes the root page the build made.
    if (TABSIndexDef* def = IndexDefs.FindByObjectID(index_id)) def->Assign(index_def);
  } catch (...) {
    int32_t position = IndexDefs.IndexOfObjectID(index_id);
    if (position >= 0) IndexDefs.Delete(position);
    throw;
  }
  return index_id;
}

// Here the build gets the list's own definition, so the root page lands there directly and no
// copying back is needed, unlike in AddIndex.
void TABSBaseIndexManager::BuildAllIndexes(TABSCursor& cursor) {
  for (int32_t i = 0; i < IndexDefs.GetCount(); ++i) {
    std::unique_ptr<TABSIndex> builder = CreateIndexObject(*this);
    builder->BuildIndex(cursor, IndexDefs.GetItem(i));
  }
}

// The definition must go last: GetIndex may still need it to load the index whose pages are to be
// freed.
void TABSBaseIndexManager::DropIndex(int32_t session_id, int32_t index_id) {
  DefinitionsChanged();
  GetIndex(index_id).DropIndex(session_id);
  Unload(index_id);
  int32_t position = IndexDefs.IndexOfObjectID(index_id);
  if (position >= 0) IndexDefs.Delete(position);
}

// The root page survives emptying, so the definitions stay valid and the unloaded objects can be
// loaded from them again.
void TABSBaseIndexManager::EmptyAllIndexes(int32_t session_id) {
  for (int32_t i = 0; i < IndexDefs.GetCount(); ++i) {
    int32_t index_id = IndexDefs.GetItem(i).ObjectID;
    GetIndex(index_id).EmptyIndex(session_id);
    Unload(index_id);
  }
}

void TABSBaseIndexManager::UnloadIndexes() noexcept {
  DefinitionsChanged();
  loaded_.clear();
}

void TABSBaseIndexManager::Unload(int32_t index_id) noexcept {
  std::erase_if(loaded_, [index_id](const auto& index) {
    return index->IndexDef() != nullptr && index->IndexDef()->ObjectID == index_id;
  });
}

namespace {

// The definition follows a root page that the index moved.
void TakeRootPage(TABSIndexDef& def, const TABSIndex& index) {
  if (index.IndexDef() != nullptr && index.IndexDef()->RootPageNo != def.RootPageNo) {
    def.RootPageNo = index.IndexDef()->RootPageNo;
  }
}

}  // namespace

void TABSBaseIndexManager::InsertEntries(TABSCursor& cursor) {
  for (int32_t i = 0; i < IndexDefs.GetCount(); ++i) {
    TABSIndexDef& def = IndexDefs.GetItem(i);
    TABSIndex& index = GetIndex(def.ObjectID);
    index.InsertEntry(cursor);
    // RefreshTemporaryIndexes rebuilds a temporary index whose stamp differs from the table's
    // change count, so the stamp has to move once for each record change the index has taken in.
    ++def.ChangeStamp;
    TakeRootPage(def, index);
  }
}

void TABSBaseIndexManager::UpdateEntries(TABSCursor& cursor, TRemoveOldKey remove_old) {
  for (int32_t i = 0; i < IndexDefs.GetCount(); ++i) {
    TABSIndexDef& def = IndexDefs.GetItem(i);
    TABSIndex& index = GetIndex(def.ObjectID);
    index.UpdateEntry(cursor, remove_old);
    // A key change takes two calls, Yes to remove the old key and No to put in the new one.
    // Counting only the second makes the pair one change; counting both would put the stamp one
    // ahead.
    if (remove_old == TRemoveOldKey::No) ++def.ChangeStamp;
    TakeRootPage(def, index);
  }
}

void TABSBaseIndexManager::DeleteEntries(TABSCursor& cursor, TStoredValues stored) {
  // Keys go out with the values that are stored, not those shown.
  if (stored == TStoredValues::Reread) {
    // The reread overwrites the cursor's current record buffer, which DeleteEntry then works from.
    // If the record cannot be read, the method returns without an exception, before any index or
    // stamp is touched.
    TABSNavigationInfo info = RecordAt(cursor.CurrentRecordID, cursor.CurrentRecordBuffer);
    TableData.RecordManager->GetRecordByMode(cursor.Session->SessionID, info);
    if (info.Result == grError) return;
  }
  for (int32_t i = 0; i < IndexDefs.GetCount(); ++i) {
    TABSIndexDef& def = IndexDefs.GetItem(i);
    TABSIndex& index = GetIndex(def.ObjectID);
    index.DeleteEntry(cursor);
    ++def.ChangeStamp;
    TakeRootPage(def, index);
  }
}

bool TABSBaseIndexManager::IndexExists(const std::vector<std::string>& field_names,
                                       const std::vector<std::string>& orders, const TABSFieldDefs& field_defs,
                                       int32_t session_id, const std::vector<std::string>& cases) const {
  return FindIndex(field_names, orders, field_defs, session_id, cases) != -1;
}

int32_t TABSBaseIndexManager::FindIndex(const std::vector<std::string>& field_names,
                                        const std::vector<std::string>& orders, const TABSFieldDefs& field_defs,
                                        int32_t session_id, const std::vector<std::string>& cases) const {
  return IndexDefs.FindIndexForColumns(&field_names, &orders, field_defs, session_id, &cases);
}

// On return, created tells the caller whether the id belongs to an existing index or to a
// temporary one made by this call.
int32_t TABSBaseIndexManager::FindOrCreateIndex(TABSCursor& cursor, const std::vector<std::string>& field_names,
                                                const std::vector<std::string>& orders,
                                                const std::vector<std::string>& cases, bool& created) {
  int32_t index_id = FindIndex(field_names, orders, cursor.TableFieldDefs, cursor.Session->SessionID, cases);
  created = index_id == -1;
  if (created) index_id = CreateTemporaryIndex(cursor, field_names, orders, cases);
  return index_id;
}

int32_t TABSBaseIndexManager::CreateTemporaryIndex(TABSCursor& cursor, const std::vector<std::string>& field_names,
                                                   const std::vector<std::string>& orders,
                                                   const std::vector<std::string>& cases) {
  auto def = std::make_unique<TABSIndexDef>();
  std::string name;
  // A generated name is tried against this table's definitions only, and drawn again while it is
  // taken.
  do {
    GenerateUniqueName("TEMPORARY_INDEX_", name);
  } while (IndexDefs.IndexOfName(name) >= 0);
  def->SetName(name);
  // Any nonzero value marks the index as temporary: GetPageManager then picks the temporary page
  // manager, and RefreshTemporaryIndexes takes the index into account.
  def->Temporary = 0xFF;
  def->IndexKind = 0;
  def->Unique = 0;
  def->Primary = 0;
  def->SetColumnsFromLists(field_names, orders, cases);
  def->OwnerSessionID = cursor.Session->SessionID;
  // The build reads the table as it is now, so the index starts out current and is not rebuilt
  // until the counts part.
  def->ChangeStamp = static_cast<int32_t>(TableData.ChangeCount());
  return AddIndex(cursor, *def);
}

void TABSBaseIndexManager::RefreshTemporaryIndexes(TABSCursor& cursor, bool& rebuilt) {
  rebuilt = false;
  if (IndexManagerBusy) return;
  for (int32_t i = 0; i < IndexDefs.GetCount(); ++i) {
    TABSIndexDef& def = IndexDefs.GetItem(i);
    // Read before the rebuild, so a change counted during it leaves the stamp behind and the next
    // refresh rebuilds again. Both sides are cut to 32 bits in the same way and only tested for
    // equality, so a large count does no harm. With a count of 12, an index stamped 12 is skipped
    // and one stamped 10 is rebuilt.
    auto change_count = static_cast<int32_t>(TableData.ChangeCount());
    if (def.Temporary == 0 || def.ChangeStamp == change_count) continue;
    // The rebuild reads the table through a cursor, which must not start
    // another refresh.
    IndexManagerBusy = true;
    // Clears the flag at the end of each pass and also when the rebuild throws; left set, it would
    // turn every later refresh into a no-op.
    ScopeGuard idle([this] { IndexManagerBusy = false; });
    TABSIndex& index = GetIndex(def.ObjectID);
    index.RebuildIndex(cursor);
    TakeRootPage(def, index);
    def.ChangeStamp = change_count;
    rebuilt = true;
  }
}

// Names match without regard to case, and new_name is stored as given. The stamp moves even when
// no column matches.
void TABSBaseIndexManager::RenameIndexColumns(const std::string& old_name, const std::string& new_name) {
  DefinitionsChanged();
  std::string old_lower = platform::LowerCase(old_name);
  for (int32_t i = 0; i < IndexDefs.GetCount(); ++i) {
    for (TABSIndexColumn& column : IndexDefs.GetItem(i).Columns) {
      if (platform::LowerCase(column.FieldName.str()) == old_lower) column.FieldName = new_name;
    }
  }
}

// Has two ways to step: GetRecordByMode when the current record is still there or need not be
// checked, and GetRecordByKey when it is gone. For example, if another session deleted the record
// under the cursor, the move continues from the key the buffer still holds.
TABSGetRecordResult TABSBaseIndexManager::GetRecordByIndex(int32_t session_id, TABSNavigationInfo& info,
                                                           uint32_t stamp, TABSIndexPositionCache* position_cache) {
  TABSIndex& index = GetIndex(info.IndexID);
  // A reader of keys alone steps on from the path it reached while the
  // table is unchanged since and no other process may write it: its record
  // is still there, and reading it only to prove that would cost what the
  // key saves.
  const bool kept_path = position_cache != nullptr && position_cache->Matches(info.IndexID, info.Position, stamp);
  // All conditions are needed: without SoleWriter, another process could have removed the record
  // without moving this stamp, and a reader that wants more than keys gets its record checked in
  // any case.
  const bool unchanged = info.KeyOnlyFields != nullptr && kept_path && TableData.PageManager != nullptr &&
                         TableData.PageManager->SoleWriter();
  // Before the first or after the last record there is no current record to check.
  if (!info.Bof && !info.Eof && !unchanged) {
    // The check runs on a copy, so the caller's mode, position and result stay as they were for
    // the real step. The copy shares the buffer pointer, though, so without a kept path the record
    // is read into the caller's buffer.
    TABSNavigationInfo current = info;
    current.Mode = grmCurrent;
    // The index steps on from the kept path, not from the record's key:
    // only whether the record is still there is asked.
    if (kept_path) current.Buffer = nullptr;
    TableData.RecordManager->GetRecordByMode(session_id, current);
    if (current.Result == grError) {
      // The record is gone: move on from the key still in the buffer.
      index.GetRecordByKey(session_id, info, stamp, position_cache);
      return info.Result;
    }
  }
  index.GetRecordByMode(session_id, info, stamp, position_cache);
  return info.Result;
}

}  // namespace roz
