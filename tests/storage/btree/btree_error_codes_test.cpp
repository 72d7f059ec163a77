// The failure codes of key references, key paths, the B-tree record index
// and the table search, each with its message, raised through the calls a
// caller makes, on tables of the test engine.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/core/values/little_endian.h"
#include "engine/storage/table/index_key_path.h"
#include "engine/storage/btree/btree_record_index.h"
#include "engine/storage/table/field_manager.h"
#include "engine/storage/table/index_manager.h"
#include "engine/storage/table/record_bitmap.h"
#include "tests/storage/btree/btree_table_fixture.h"
#include "tests/storage/test_engine/test_filter.h"
#include "tests/storage/test_engine/test_table.h"

namespace roz::test {
namespace btree_error_codes_test {

// Provokes storage failures on purpose and compares the error number and the complete message of
// what is thrown. A case pairs a code with a function that builds the expected message and an act
// that must throw; the single test runs the cases in turn, with a new ErrorTable for each. That
// fixture holds five records under two indexes, one more index object without a tree, and helpers
// that place the cursor, remove an index entry or set a filter. The act runs before the message is
// built, from the same fixture, because some messages contain page numbers, index ids or record
// addresses known only at run time.
constexpr int32_t kSession = 1;

// A search state of another index implementation.
class ForeignSearchState : public TABSIndexSearchState {};

// One table per case: a case may damage an index.
class ErrorTable : public BTreeTableFixture {
 public:
  ErrorTable() {
    // K INTEGER, S STRING(60), B BLOB; IK on K, IS on S.
    table_ = &CreateTestTable(db_, cursor_, {{"K", atInteger, 0}, {"S", atString, 60}, {"B", atBlob, 0}},
                              {{"IK", {"K"}}, {"IS", {"S"}}});
    // K runs 1 to 5 and S "s1" to "s5", so both indexes put the records in the same order.
    for (int32_t k = 1; k <= 5; ++k) {
      cursor_.ClearRecord();
      cursor_.SetInt(0, k);
      cursor_.SetText(1, "s" + std::to_string(k));
      EXPECT_TRUE(table_->InsertRecord(cursor_));
      // Zero-based, while records are named by K: ids_[1] is the address of record 2 and ids_[3]
      // that of record 4.
      ids_.push_back(cursor_.CurrentRecordID);
    }
    // An index of the table whose definition has no tree.
    MakeIndexDefs({{"BARE", {"K"}}}, bare_defs_);
    // The root page number is what marks the tree as absent, so it must be set before InitKeyRef
    // receives the definition.
    bare_defs_.GetItem(0).RootPageNo = -1;
    bare_ = std::make_unique<TABSBTreeRecordIndex>(*table_->IndexManager);
    bare_->InitKeyRef(bare_defs_.GetItem(0));
  }
  // The body runs before any member or base is destroyed, so the cursor lets go of the table while
  // the base's table and database still exist.
  ~ErrorTable() { cursor_.Unbind(); }
  ErrorTable(const ErrorTable&) = delete;
  ErrorTable& operator=(const ErrorTable&) = delete;

  // The cast is to a reference: an index of another class throws std::bad_cast, which the test
  // does not catch as an engine error.
  TABSBTreeRecordIndex& Index(const std::string& name) {
    return dynamic_cast<TABSBTreeRecordIndex&>(table_->IndexManager->GetIndex(IndexID(name)));
  }
  // The name must be that of an existing index, here IK or IS, because the lookup result is
  // dereferenced directly.
  int32_t IndexID(const std::string& name) { return table_->IndexManager->IndexDefs.FindByName(name)->ObjectID; }
  std::vector<uint8_t> Buffer() {
    // Zero-filled, so the null bits are clear and K reads as the value 0, not as NULL. The filter
    // helpers depend on this.
    return std::vector<uint8_t>(
        static_cast<size_t>(table_->FieldManager->FieldDefs.GetRecordBufferSize()) + TABSCursor::kRecordBufferTrailer,
        0);
  }
  // The cursor on record k (1..5), read.
  void On(int32_t k) {
    // A failed assertion leaves only this helper; the act that called it goes on.
    ASSERT_TRUE(MoveToRecord(cursor_, 0, k));
    // Clears both end marks so that a following step starts from record k and not from before the
    // first or after the last one.
    cursor_.Bof = cursor_.Eof = false;
  }
  // Takes record k's entry out of one index behind the table's back.
  void DropEntry(const std::string& index, int32_t k) {
    On(k);
    // DeleteEntry works from the record the cursor holds, hence On first. The row and its entry in
    // the other index remain, and the cursor stays on record k, which several cases use as their
    // current record.
    Index(index).DeleteEntry(cursor_);
  }
  // K >= 0 as the cursor's filter: every record passes.
  void FilterAll() {
    auto filter = std::make_unique<TestFilter>(table_->FieldManager->FieldDefs);
    std::vector<uint8_t> zero = Buffer();
    filter->Add(0, TestOp::GreaterOrEqual, zero.data());
    cursor_.FilterExpression = std::move(filter);
  }
  // K = k as the cursor's filter.
  void FilterEqual(int32_t k) {
    auto filter = std::make_unique<TestFilter>(table_->FieldManager->FieldDefs);
    std::vector<uint8_t> value = Buffer();
    // Only K's four bytes are written, at the field's own offset in the record layout; the rest of
    // the buffer stays zero.
    StoreLE<int32_t>(value.data() + table_->FieldManager->FieldDefs.GetItem(0).BufferOffset, k);
    filter->Add(0, TestOp::Equal, value.data());
    cursor_.FilterExpression = std::move(filter);
  }

  std::vector<RecordID> ids_;
  // Declared before bare_ and therefore destroyed after it, so the definition is there for as long
  // as the index initialised from it.
  TABSIndexDefs bare_defs_;
  std::unique_ptr<TABSBTreeRecordIndex> bare_;
};

struct ErrorCase {
  const char* Name;
  // Checked twice: as the exception's number and as the suffix of its message.
  int32_t Code;
  // The message as raised, before the code suffix.
  std::function<std::string(ErrorTable&)> Message;
  // Must end in an EABSException; returning normally counts as a failure of the case.
  std::function<void(ErrorTable&)> Act;
};

std::function<std::string(ErrorTable&)> Text(std::string text) {
  // Captures the string by value, since the function is called long after the parameter is gone.
  return [text](ErrorTable&) { return text; };
}

// "Cannot find record position in index %d, RecordID = %d %d" for the
// cursor's index IS and a record address.
std::function<std::string(ErrorTable&)> PositionOf(std::function<RecordID(ErrorTable&)> record) {
  return [record](ErrorTable& f) {
    // The address is asked for only now, after the act, because ids_ belongs to the table of the
    // running case.
    const RecordID id = record(f);
    return "Cannot find record position in index " + std::to_string(f.IndexID("IS")) +
           ", RecordID = " + std::to_string(id.PageNo) + " " + std::to_string(id.RecordNo);
  };
}

TABSNavigationInfo NextFromStart(std::vector<uint8_t>& buffer) {
  TABSNavigationInfo info;
  // Keeps a raw pointer into the caller's vector, which must outlive the returned info and not be
  // resized.
  info.Buffer = buffer.data();
  info.Mode = grmNext;
  // Together with grmNext this asks for the first entry, so no current record is needed.
  info.Bof = true;
  return info;
}

// "Index integrity violated. PageNo=%d EntryNo=%d" for the root of IK.
std::function<std::string(ErrorTable&)> Integrity(int32_t entry_no) {
  return [entry_no](ErrorTable& f) {
    return "Index integrity violated. PageNo=" + std::to_string(f.Index("IK").RootPageNo()) +
           " EntryNo=" + std::to_string(entry_no);
  };
}

// The lambdas capture no fixture, only receive one, so cases share no state and their order does
// not matter.
std::vector<ErrorCase> AllCases() {
  // The calls on the tree-less index share this text, and only the code tells which of them raised
  // it. The missing tree is noticed before the arguments: EstimateRangeCount with two null
  // conditions gives 20125 here, but 20058 on IK, which has a tree.
  const auto kInvalidPage = Text("Invalid page number");
  return {
      // Key references.
      {"unknown_index_field", 20043, Text("Cannot find index field 'NOPE'"),
       [](ErrorTable& f) {
         TABSIndexDefs defs;
         MakeIndexDefs({{"IX", {"K"}}}, defs);
         // Renamed after the definition was built on the valid K, so the wrong name first matters
         // when InitKeyRef resolves it.
         defs.GetItem(0).GetColumn(0).FieldName = "NOPE";
         TABSBTreeRecordIndex index(*f.table_->IndexManager);
         index.InitKeyRef(defs.GetItem(0));
       }},
      {"no_field_manager", 20044, Text("Pointer is nil"),
       [](ErrorTable& f) {
         TestTableData bare(f.db_, "NOFIELDS");
         TABSIndexDefs defs;
         MakeIndexDefs({{"IX", {"K"}}}, defs);
         TABSRecordKeyRef key_ref;
         InitRecordKeyRef(key_ref, defs.GetItem(0), bare, nullptr);
       }},
      {"blob_field", 20295,
       Text("Cannot index BLOB field 'B'. Direct indexing of BLOB fields is not supported yet, please use "
            "CAST(blob_field, string) function to convert BLOB field to a string expression before indexing."),
       [](ErrorTable& f) {
         TABSIndexDefs defs;
         MakeIndexDefs({{"IX", {"B"}}}, defs);
         TABSBTreeRecordIndex index(*f.table_->IndexManager);
         index.InitKeyRef(defs.GetItem(0));
       }},
      {"full_key_of_missing_record", 20170, Text("Cannot retreive record for index"),
       [](ErrorTable& f) {
         TABSRecordKeyRef& key_ref = f.Index("IS").KeyRef();
         MemBlock full = key_ref.AllocFullKey();
         // A table of five records has no page 9999, so there is no record to take the key from.
         key_ref.ReadFullKey(RecordID{9999, 0}, full.get(), kSession);
       }},
      // Key paths.
      {"paths_of_other_depth", 20051, Text("Invalid index key path"),
       [](ErrorTable& f) {
         TABSKeyPath one;
         TABSKeyPath two;
         // One level against none: the depths are 1 and 0.
         one.Push(1, 0, 1);
         f.Index("IK").CompareKeyPaths(one, two);
       }},
      {"paths_through_other_pages", 20052, Text("Invalid index key path"),
       [](ErrorTable& f) {
         TABSKeyPath one;
         TABSKeyPath two;
         one.Push(1, 0, 1);
         // Equal depth and equal entry, but the paths start at pages 1 and 2. Paths of one tree
         // share their root page, so these two have no order.
         two.Push(2, 0, 1);
         f.Index("IK").CompareKeyPaths(one, two);
       }},
      // The record index without a tree.
      {"drop_without_tree", 20119, kInvalidPage, [](ErrorTable& f) { f.bare_->DropIndex(kSession); }},
      {"empty_without_tree", 20120, kInvalidPage, [](ErrorTable& f) { f.bare_->EmptyIndex(kSession); }},
      {"first_without_tree", 20121, kInvalidPage,
       [](ErrorTable& f) {
         TABSKeyPath path;
         f.bare_->FindFirstEntry(kSession, path);
       }},
      {"last_without_tree", 20122, kInvalidPage,
       [](ErrorTable& f) {
         TABSKeyPath path;
         f.bare_->FindLastEntry(kSession, path);
       }},
      {"navigate_without_tree", 20123, kInvalidPage,
       [](ErrorTable& f) {
         std::vector<uint8_t> buffer = f.Buffer();
         TABSNavigationInfo info = NextFromStart(buffer);
         f.bare_->GetRecordByMode(kSession, info, 0, nullptr);
       }},
      {"by_key_without_tree", 20293, kInvalidPage,
       [](ErrorTable& f) {
         std::vector<uint8_t> buffer = f.Buffer();
         TABSNavigationInfo info = NextFromStart(buffer);
         f.bare_->GetRecordByKey(kSession, info, 0, nullptr);
       }},
      {"locate_without_tree", 20124, kInvalidPage,
       [](ErrorTable& f) {
         TABSKeyPath path;
         std::vector<uint8_t> buffer = f.Buffer();
         f.bare_->LocateRecord(kSession, f.ids_[0], path, buffer.data());
       }},
      {"estimate_without_tree", 20125, kInvalidPage,
       [](ErrorTable& f) { f.bare_->EstimateRangeCount(kSession, nullptr, nullptr, 5); }},
      {"unique_check_without_tree", 20126, kInvalidPage,
       [](ErrorTable& f) {
         std::vector<uint8_t> buffer = f.Buffer();
         f.bare_->IsKeyUnique(kSession, buffer.data());
       }},
      {"insert_without_tree", 20127, kInvalidPage,
       [](ErrorTable& f) {
         f.On(1);
         f.bare_->InsertEntry(f.cursor_);
       }},
      // The record index with its tree.
      {"estimate_without_conditions", 20058, Text("Pointer is nil"),
       [](ErrorTable& f) { f.Index("IK").EstimateRangeCount(kSession, nullptr, nullptr, 5); }},
      {"current_mode", 20053, Text("Invalid get record mode for index: grmCurrent"),
       [](ErrorTable& f) {
         std::vector<uint8_t> buffer = f.Buffer();
         TABSNavigationInfo info = NextFromStart(buffer);
         // Overrides the grmNext set by the helper; an index can step to a neighbour or an end,
         // but has no current record of its own to return.
         info.Mode = grmCurrent;
         f.Index("IK").GetRecordByMode(kSession, info, 0, nullptr);
       }},
      {"delete_missing_entry", 20027, Text("Index error: cannot delete entry. Entry not found"),
       [](ErrorTable& f) {
         f.DropEntry("IK", 2);
         // The cursor is still on record 2, whose entry was just removed, so this second delete
         // finds nothing.
         f.Index("IK").DeleteEntry(f.cursor_);
       }},
      {"update_missing_old_entry", 20250, Text("Index error: cannot delete entry. Entry not found"),
       [](ErrorTable& f) {
         f.On(2);
         // Must precede SetInt: the kept copy holds K = 2, the old key that UpdateEntry is told to
         // remove. The entry for 2 is deleted while the record still carries that value, so the
         // update to 77 fails on its removal step.
         f.cursor_.KeepOldRecord();
         f.Index("IK").DeleteEntry(f.cursor_);
         f.cursor_.SetInt(0, 77);
         f.Index("IK").UpdateEntry(f.cursor_, TRemoveOldKey::Yes);
       }},
      {"record_at_empty_path", 20068, Text("Index error: invalid position"),
       [](ErrorTable& f) { f.Index("IK").ReadRecordID(kSession, TABSKeyPath()); }},
      {"next_from_empty_path", 20069, Text("Index error: invalid position"),
       [](ErrorTable& f) {
         TABSKeyPath path;
         f.Index("IK").NextEntry(kSession, path);
       }},
      {"record_number_of_empty_index", 20074, Text("Cannot retreive record from empty index"),
       [](ErrorTable& f) {
         f.table_->EmptyTable(&f.cursor_);
         RecordID record;
         f.Index("IK").SetRecNo(kSession, record, 1);
       }},
      {"record_number_beyond_count", 20075, Text("Cannot set RecNo greater than RecordCount"),
       [](ErrorTable& f) {
         RecordID record;
         // One past the five records; 5 would be the last valid number.
         f.Index("IK").SetRecNo(kSession, record, 6);
       }},
      {"foreign_search_state", 20077, Text("Pointer is nil"),
       [](ErrorTable& f) {
         ForeignSearchState state;
         RecordID record;
         std::vector<uint8_t> buffer = f.Buffer();
         // The state passed is a real object, but not of the kind this index creates, so the nil
         // in the message is not a null argument.
         f.Index("IK").FindKey(kSession, TFirstStep::Yes, TAscending::Yes, nullptr, nullptr, buffer.data(), record,
                                   state);
       }},
      {"first_step_of_started_search", 20078, Text("Index error: invalid params"),
       [](ErrorTable& f) {
         TABSBTreeRecordIndex& index = f.Index("IK");
         std::unique_ptr<TABSIndexSearchState> state = index.CreateSearchState();
         RecordID record;
         std::vector<uint8_t> buffer = f.Buffer();
         ASSERT_TRUE(
             index.FindKey(kSession, TFirstStep::Yes, TAscending::Yes, nullptr, nullptr, buffer.data(), record, *state));
         // The call above has already started a search in this state, so asking for a first step
         // again contradicts it. A new search needs a new state.
         index.FindKey(kSession, TFirstStep::Yes, TAscending::Yes, nullptr, nullptr, buffer.data(), record, *state);
       }},
      // Damaged pages.
      {"circular_leaf_links", 20306, Integrity(0),
       [](ErrorTable& f) {
         const int32_t root = f.Index("IK").RootPageNo();
         TABSPage* page = f.db_.Store().GetPage(kSession, root, ptTableIndex, true);
         page->MarkDirty();
         // With five entries the root is itself the leaf. Its link to the previous leaf now leads
         // back to it, so GetRecNo, going back over the leaves before record 3, would never reach
         // the first one.
         StoreLE<int32_t>(page->Data() + 2, root);  // previous: itself
         f.db_.Store().PutPage(*page);
         f.On(3);
         f.Index("IK").GetRecNo(kSession, f.cursor_.CurrentRecordID, f.cursor_.CurrentRecordBuffer);
       }},
      {"path_beyond_the_entries", 20307, Integrity(9),
       [](ErrorTable& f) {
         TABSKeyPath path;
         // Entry 9 on a page that holds five; the message repeats the 9.
         path.Push(f.Index("IK").RootPageNo(), 9, 5);
         RecordID record;
         f.Index("IK").GetRecordIDAtPath(kSession, path, record);
       }},
      // The search.
      {"bitmap_without_table", 10425, Text("Nil pointer occured"), [](ErrorTable&) { TABSRecordBitmap bitmap(nullptr); }},
      {"record_unknown_to_its_index", 20253, Text("Cannot retreive record for index"),
       [](ErrorTable& f) {
         f.DropEntry("IK", 3);
         f.cursor_.IndexID = f.IndexID("IK");
         // Record 3 passes this filter, so its number is wanted, yet IK no longer has an entry
         // from which to derive it.
         f.FilterAll();
         f.table_->GetRecNo(f.cursor_);
       }},
      {"current_record_gone", 10387, PositionOf([](ErrorTable&) { return RecordID{9999, 0}; }),
       [](ErrorTable& f) {
         // The cursor follows IS, the filter K = 4 goes through IK.
         f.On(2);
         f.cursor_.IndexID = f.IndexID("IS");
         f.FilterEqual(4);
         // Set last, because On(2) would overwrite it. The address leads to no record at all,
         // unlike the next case, where record 2 exists and only its entry in IS is missing.
         f.cursor_.CurrentRecordID = RecordID{9999, 0};
         f.table_->GetRecord(f.cursor_, grmNext);
       }},
      {"current_record_not_in_cursor_index", 10386, PositionOf([](ErrorTable& f) { return f.ids_[1]; }),
       [](ErrorTable& f) {
         f.DropEntry("IS", 2);
         f.cursor_.IndexID = f.IndexID("IS");
         // Record 4 is the match and is intact in both indexes; the failure concerns record 2,
         // where the cursor stands.
         f.FilterEqual(4);
         f.table_->GetRecord(f.cursor_, grmNext);
       }},
      {"match_not_in_cursor_index", 10432, PositionOf([](ErrorTable& f) { return f.ids_[3]; }),
       [](ErrorTable& f) {
         f.DropEntry("IS", 4);
         f.cursor_.IndexID = f.IndexID("IS");
         // Now the match itself is the damaged one: IK still finds record 4, but it has no place
         // in IS, the index the cursor follows.
         f.FilterEqual(4);
         f.table_->GetRecordCount(f.cursor_);
       }},
  };
}

TEST(BTreeErrorCodes, EveryReachableCodeWithItsMessage) {
  for (const ErrorCase& error_case : AllCases()) {
    SCOPED_TRACE(error_case.Name);
    // Declared outside the try block so that the handler can still build the message from the
    // table the act has changed.
    ErrorTable table;
    try {
      error_case.Act(table);
      // Non-fatal, so the remaining cases still run.
      ADD_FAILURE() << "nothing raised";
    } catch (const EABSException& error) {
      EXPECT_EQ(error.NativeError(), error_case.Code) << error.Message();
      // For drop_without_tree the whole text is "Invalid page number - Native error: 20119".
      EXPECT_EQ(error.Message(), error_case.Message(table) + " - Native error: " + std::to_string(error_case.Code));
    }
  }
}

}  // namespace btree_error_codes_test
}  // namespace roz::test
