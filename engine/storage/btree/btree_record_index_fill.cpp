// The B-tree record index's build from the table's records. Inserted one
// by one in table order, every entry costs a descent and keys in no order
// split pages anywhere; sorted first, each goes after the tree's last
// entry, and the tree takes the same entries in the same order.
#include "engine/storage/btree/btree_record_index.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/cursor/cursor.h"
#include "engine/core/errors/exception.h"
#include "engine/core/memory/scope_guard.h"
#include "engine/core/services/sql_services.h"
#include "engine/core/values/little_endian.h"
#include "engine/storage/btree/btree_record_index_codes.h"

namespace roz {

namespace {

[[noreturn]] void RaiseDuplicateOnBuild(const TABSIndexDef& def, const std::string& table_name) {
  throw EABSException(btree_record_index_codes::kDuplicateOnBuildCode,
                      "Cannot create unique index '%s' on table '%s'. Duplicate found.",
                      {def.Name().str(), table_name});
}

}  // namespace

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
  if (key_ref_->HasTruncatedColumn()) {
    FillByInserts(*reader, session_id, unique);
  } else {
    FillSorted(*reader, session_id, unique, std::max<size_t>(FillBatchEntries, 1));
  }
}

void TABSBTreeRecordIndex::FillByInserts(TABSCursor& reader, int32_t session_id, bool unique) {
  while (reader.GetRecord(grmNext) == grOK) {
    if (unique && !IsKeyUnique(session_id, reader.CurrentRecordBuffer)) {
      RaiseDuplicateOnBuild(*IndexDef(), IndexManager.TableData.TableName);
    }
    InsertEntry(reader);
  }
}

void TABSBTreeRecordIndex::FillSorted(TABSCursor& reader, int32_t session_id, bool unique, size_t batch_entries) {
  const int32_t root_no = RequireRoot(btree_record_index_codes::kNoRootForKeyChangeCode);
  const auto key_size = static_cast<size_t>(key_ref_->KeySize);
  const size_t stride = key_size + RecordID::kSize;
  std::vector<uint8_t> entries;
  entries.reserve(std::min<size_t>(batch_entries, static_cast<size_t>(IndexManager.TableData.RecordCount())) * stride);
  // A key of one integer, the most common, is sorted by its value where it
  // is not null, as the key reference itself compares it.
  TABSIntegerKeyPlace integer;
  const bool sole_integer = key_ref_->SoleInteger(integer);
  const size_t integer_at = static_cast<size_t>(integer.Offset) + (integer.NullFlag ? 1 : 0);
  struct TSortItem {
    int64_t Address;  // signed page number, then slot
    int32_t Value;
    bool Plain;  // Value decides against another plain item's
    uint32_t At;
  };
  std::vector<TSortItem> order;
  // Entries lie in (key, record address) order, as the leaf's search
  // compares them: equal keys by their records' addresses.
  auto before = [&](const TSortItem& a, const TSortItem& b) {
    int c = 0;
    if (a.Plain && b.Plain) {
      c = a.Value < b.Value ? -1 : a.Value > b.Value ? 1 : 0;
      if (integer.Descending) c = -c;
    } else {
      c = key_ref_->Compare(entries.data() + a.At * stride, entries.data() + b.At * stride, KeyCompare::Full,
                            session_id, nullptr, nullptr);
    }
    return c != 0 ? c < 0 : a.Address < b.Address;
  };
  // Before the first batch's entries are in, the tree holds none to
  // repeat a key of: only neighbours in the sorted batch can.
  bool tree_empty = true;
  auto put_in = [&] {
    order.clear();
    for (uint32_t at = 0; at * stride < entries.size(); ++at) {
      const uint8_t* entry = entries.data() + at * stride;
      const bool plain = sole_integer && (!integer.NullFlag || entry[integer.Offset] == 0);
      order.push_back({int64_t{LoadLE<int32_t>(entry + key_size)} * 65536 + LoadLE<uint16_t>(entry + key_size + 4),
                       plain ? LoadLE<int32_t>(entry + integer_at) : 0, plain, at});
    }
    std::sort(order.begin(), order.end(), before);
    const uint8_t* previous = nullptr;
    for (const TSortItem& item : order) {
      const uint8_t* entry = entries.data() + item.At * stride;
      std::memcpy(key_.get(), entry, key_size);
      if (unique) {
        const bool repeats_neighbour =
            previous != nullptr &&
            key_ref_->Compare(key_.get(), previous, KeyCompare::Full, session_id, nullptr, nullptr) == 0;
        if (repeats_neighbour || (!tree_empty && !BuiltKeyUnique(session_id, root_no, nullptr))) {
          RaiseDuplicateOnBuild(*IndexDef(), IndexManager.TableData.TableName);
        }
      }
      InsertBuiltKey(session_id, root_no, nullptr, RecordID::Read(entry + key_size));
      previous = entry;
    }
    tree_empty = false;
    entries.clear();
  };
  while (reader.GetRecord(grmNext) == grOK) {
    const size_t at = entries.size();
    entries.resize(at + stride);
    key_ref_->BuildKey(reader.CurrentRecordBuffer, entries.data() + at);
    reader.CurrentRecordID.Write(entries.data() + at + key_size);
    if (entries.size() / stride >= batch_entries) put_in();
  }
  key_ref_->LastRecordBuffer = nullptr;
  if (!entries.empty()) put_in();
}

}  // namespace roz
