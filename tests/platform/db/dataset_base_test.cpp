// The dataset base over a record source that keeps its rows in a vector.
#include "platform/db/dataset_base.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/data_source.h"
#include "platform/db/database_error.h"
#include "tests/platform/db/vector_dataset.h"

namespace platform {
namespace dataset_base_test {

using testing::Column;
using testing::Native;
using testing::NativeText;
using testing::VectorDataSet;

// ID integer, NAME string(10) required; rows 1 a, 2 b, ... up to `rows`.
std::unique_ptr<VectorDataSet> MakePeople(int rows, ComponentOwner* owner = nullptr) {
  // The last value in a Column marks it as required, so a new record whose NAME is still null
  // cannot be posted. NAME's size of 10 has to match the width given to NativeText below.
  auto dataset = std::make_unique<VectorDataSet>(
      std::vector<Column>{{"ID", ftInteger}, {"NAME", ftString, 10, true}}, owner);
  for (int i = 1; i <= rows; ++i) {
    // The name is one letter counted from 'a': i = 3 gives 'a' + 2, which is 'c'. The letters run
    // out after 26 rows.
    dataset->AddRow({Native<int32_t>(i), NativeText(std::string(1, static_cast<char>('a' + i - 1)), 10)});
  }
  return dataset;
}

// The IDs from the active record to the end.
std::vector<int> IdsToEnd(DataSet& dataset) {
  // The walk begins at the active record and leaves the dataset at Eof. If Eof is already set, as
  // after Last, the list comes back empty although a record is still active, so callers that want
  // all the rows go to the first one beforehand.
  std::vector<int> ids;
  while (!dataset.Eof()) {
    ids.push_back(dataset.FieldByNameOrFail("id").AsInteger());
    dataset.MoveNext();
  }
  return ids;
}

// Turns the outcome of an action into text, so that failure and success can both be checked with
// one string comparison. An action that does not throw yields "(no error)"; something thrown that
// is not a std::exception passes through.
std::string Message(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "(no error)";
}

TEST(DataSetTest, BofEofAndTheActiveRecordAtBothEnds) {
  auto people = MakePeople(3);
  people->SetName("People");
  people->Open();
  // Looked up after Open, because the default fields do not exist before it. The reference then
  // follows the active record, so it is read again after each move without a new lookup.
  Field& id = people->FieldByNameOrFail("ID");
  EXPECT_TRUE(people->Bof());
  EXPECT_FALSE(people->Eof());
  EXPECT_EQ(id.AsInteger(), 1);

  people->Prior();  // already at the start: nothing moves
  EXPECT_TRUE(people->Bof());
  EXPECT_EQ(id.AsInteger(), 1);

  people->MoveNext();
  EXPECT_FALSE(people->Bof());
  EXPECT_EQ(id.AsInteger(), 2);
  people->MoveNext();
  // Standing on the last record is not yet Eof. The flag is set by the next move, which finds
  // nothing to go to.
  EXPECT_FALSE(people->Eof());
  people->MoveNext();  // past the end keeps the last record active
  EXPECT_TRUE(people->Eof());
  EXPECT_EQ(id.AsInteger(), 3);
  // Record 3 stayed active at Eof, so one step back gives record 2 and not record 3 again.
  people->Prior();
  EXPECT_FALSE(people->Eof());
  EXPECT_EQ(id.AsInteger(), 2);

  // Last sets Eof at once, unlike arriving at record 3 with MoveNext.
  people->Last();
  EXPECT_TRUE(people->Eof());
  EXPECT_FALSE(people->Bof());
  EXPECT_EQ(id.AsInteger(), 3);
  people->MoveFirst();
  EXPECT_EQ(IdsToEnd(*people), (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(people->IsEmpty());
  EXPECT_EQ(people->RecordCount(), 3);

  people->Close();
  // A closed dataset answers 0 here and does not raise. The buffer count shows that Close gave
  // back all the record buffers.
  EXPECT_EQ(people->RecordCount(), 0);
  EXPECT_EQ(people->live_buffers, 0);
}

TEST(DataSetTest, AnEmptySetIsBofAndEof) {
  auto people = MakePeople(0);
  people->Open();
  EXPECT_TRUE(people->Bof());
  EXPECT_TRUE(people->Eof());
  EXPECT_TRUE(people->IsEmpty());
  // With no active record a field reads as null, so reading it needs no check for an empty set.
  EXPECT_TRUE(people->FieldByNameOrFail("ID").IsNull());
  EXPECT_EQ(people->MoveBy(3), 0);
  people->Last();
  EXPECT_TRUE(people->Bof() && people->Eof());
  EXPECT_FALSE(people->GetBookmark().has_value());
  EXPECT_EQ(Message([&] { people->Delete(); }), "Cannot perform this operation on an empty dataset");
}

TEST(DataSetTest, MoveByAndRecNo) {
  auto people = MakePeople(5);
  people->Open();
  Field& id = people->FieldByNameOrFail("ID");
  struct Step {
    int distance;
    int moved;
    int id;
    bool bof;
    bool eof;
  };
  // The steps build on one another, starting at ID 1. A distance of 2 reaches 3, -1 goes back to
  // 2, and 10 can move just 3 records, to 5, and sets Eof. From there -10 moves -4, to 1, and sets
  // Bof. The final 4 lands exactly on record 5 without trying to pass it, so Eof stays false.
  const Step steps[] = {
      {2, 2, 3, false, false},   {-1, -1, 2, false, false}, {10, 3, 5, false, true},
      {1, 0, 5, false, true},    {-10, -4, 1, true, false}, {-1, 0, 1, true, false},
      {0, 0, 1, true, false},    {4, 4, 5, false, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.distance);
    EXPECT_EQ(people->MoveBy(step.distance), step.moved);
    EXPECT_EQ(id.AsInteger(), step.id);
    // The IDs run from 1 in row order, so the expected ID is also the expected record number.
    EXPECT_EQ(people->RecNo(), step.id);
    EXPECT_EQ(people->Bof(), step.bof);
    EXPECT_EQ(people->Eof(), step.eof);
  }
  people->SetRecNo(2);
  EXPECT_EQ(id.AsInteger(), 2);
  EXPECT_EQ(people->RecNo(), 2);
  // A record being inserted has no position yet, hence -1. Cancel brings back the record that was
  // active before, number 2.
  people->StartInsert();
  EXPECT_EQ(people->RecNo(), -1);
  people->Cancel();
  EXPECT_EQ(id.AsInteger(), 2);
  people->Close();
  EXPECT_EQ(people->RecNo(), -1);
}

TEST(DataSetTest, Bookmarks) {
  auto people = MakePeople(4);
  people->Open();
  Field& id = people->FieldByNameOrFail("ID");
  people->MoveBy(1);
  const OptionalBookmark second = people->GetBookmark();
  ASSERT_TRUE(second.has_value());
  people->Last();
  const OptionalBookmark last = people->GetBookmark();

  people->GotoBookmark(second);
  EXPECT_EQ(id.AsInteger(), 2);
  // Last had set Eof; going to a bookmark clears both flags, even though the move itself passes no
  // end.
  EXPECT_FALSE(people->Bof() || people->Eof());
  people->GotoBookmark(std::nullopt);  // nil: nothing moves
  EXPECT_EQ(id.AsInteger(), 2);

  EXPECT_TRUE(people->BookmarkValid(second));
  EXPECT_FALSE(people->BookmarkValid(std::nullopt));
  // The result is the order of the two records in the set: ID 2 comes before ID 4, so -1. A
  // missing bookmark sorts after a real one, and two missing ones are equal.
  EXPECT_EQ(people->CompareBookmarks(second, last), -1);
  EXPECT_EQ(people->CompareBookmarks(last, second), 1);
  EXPECT_EQ(people->CompareBookmarks(second, second), 0);
  EXPECT_EQ(people->CompareBookmarks(second, std::nullopt), -1);
  EXPECT_EQ(people->CompareBookmarks(std::nullopt, second), 1);
  EXPECT_EQ(people->CompareBookmarks(std::nullopt, std::nullopt), 0);

  // A deleted record's bookmark is no longer valid, and going there fails.
  people->GotoBookmark(second);
  // The dataset must stand on the bookmarked record here, since Delete removes the active record
  // and it is the bookmark of that very record which has to become invalid.
  people->Delete();
  EXPECT_EQ(id.AsInteger(), 3);  // the following record
  EXPECT_FALSE(people->BookmarkValid(second));
  EXPECT_EQ(Message([&] { people->GotoBookmark(second); }), "Record not found");

  // An inserted record has no bookmark until it is posted.
  people->StartInsert();
  EXPECT_FALSE(people->GetBookmark().has_value());
  people->Cancel();
}

TEST(DataSetTest, EditAndDeleteReachTheRecordShownAfterTheCursorMoved) {
  auto people = MakePeople(4);
  people->Open();
  people->MoveBy(1);  // shows 2 b
  // Moves the record source's own cursor while the dataset goes on showing 2 b. Edit has to bring
  // the cursor back to the shown record first, or the change would land in another row.
  people->MoveCursorTo(3);
  people->Edit();
  people->FieldByNameOrFail("NAME").SetAsString("bee");
  people->MoveCursorTo(0);  // moved again while editing; the post finds its own record
  people->Post();
  // RowText counts rows and columns from 0, so (1, 1) is the NAME of the second row. The two
  // checks after it cover the rows the cursor was sent to.
  EXPECT_EQ(people->RowText(1, 1), "bee");
  EXPECT_EQ(people->RowText(0, 1), "a");
  EXPECT_EQ(people->RowText(3, 1), "d");
  EXPECT_EQ(people->FieldByNameOrFail("NAME").AsString(), "bee");

  people->MoveCursorTo(3);
  // The cursor is on the last row, but the record shown is 2, and that is the one that goes. Rows
  // 1, 3 and 4 remain, and the following record, 3, becomes active.
  people->Delete();
  ASSERT_EQ(people->RowCount(), 3u);
  EXPECT_EQ(people->RowText(1, 1), "c");
  EXPECT_EQ(people->FieldByNameOrFail("ID").AsInteger(), 3);

  // Deleting the last record makes the one before it active.
  people->Last();
  // Record 4 is deleted and nothing follows it, so 3 becomes active instead.
  people->Delete();
  EXPECT_EQ(people->FieldByNameOrFail("ID").AsInteger(), 3);
  people->MoveFirst();
  while (!people->IsEmpty()) people->Delete();
  EXPECT_TRUE(people->Bof() && people->Eof());
  EXPECT_EQ(people->RowCount(), 0u);
}

TEST(DataSetTest, NextAfterTheCursorMovedElsewhereStartsFromTheActiveRecord) {
  auto people = MakePeople(5);
  people->Open();
  people->MoveBy(1);
  people->WanderCursor(4);
  // The step is counted from the shown record 2 and gives 3. Counted from the cursor's new place
  // it would have ended elsewhere.
  people->MoveNext();
  EXPECT_EQ(people->FieldByNameOrFail("ID").AsInteger(), 3);
  EXPECT_EQ(people->Lookup("ID", Variant::Int32(5), "NAME"), Variant::String("e"));  // uses the cursor too
  // Lookup read a value from record 5 but left record 3 active, and Prior again starts from that
  // one.
  EXPECT_EQ(people->FieldByNameOrFail("ID").AsInteger(), 3);
  people->Prior();
  EXPECT_EQ(people->FieldByNameOrFail("ID").AsInteger(), 2);
}

TEST(DataSetTest, InsertAppendPostAndCancel) {
  auto people = MakePeople(3);
  int new_records = 0;
  // Runs while the new record is being set up, so the ID it writes is already there when
  // StartInsert returns. NAME is left alone and stays null.
  people->OnNewRecord = [&](DataSet& dataset) {
    ++new_records;
    dataset.FieldByNameOrFail("ID").SetAsInteger(99);
  };
  people->Open();
  people->MoveBy(1);
  people->StartInsert();
  EXPECT_EQ(people->State(), DataSetState::Insert);
  EXPECT_EQ(people->FieldByNameOrFail("ID").AsInteger(), 99);
  EXPECT_TRUE(people->FieldByNameOrFail("NAME").IsNull());
  people->FieldByNameOrFail("NAME").SetAsString("new");
  people->Post();
  EXPECT_EQ(people->State(), DataSetState::Browse);
  EXPECT_EQ(people->RowText(1, 1), "new");  // before the record that was shown
  EXPECT_EQ(people->FieldByNameOrFail("NAME").AsString(), "new");

  people->Append();
  people->FieldByNameOrFail("NAME").SetAsString("end");
  people->Post();
  // Append puts the record at the end whatever record was active, unlike StartInsert, which goes
  // before the active one.
  EXPECT_EQ(people->RowText(people->RowCount() - 1, 1), "end");

  people->MoveFirst();
  people->StartInsert();
  people->Cancel();
  EXPECT_EQ(people->FieldByNameOrFail("NAME").AsString(), "a");
  EXPECT_EQ(people->RowCount(), 5u);
  // StartInsert, Append and the cancelled StartInsert each raised the event once. The cancelled
  // record adds no row, so the count stands at 3 + 2 = 5.
  EXPECT_EQ(new_records, 3);

  // With values, through the add-record hook.
  const Variant values[] = {Variant::Int32(7), Variant::String("seven")};
  people->AppendRecord(values);
  EXPECT_EQ(people->State(), DataSetState::Browse);
  // Five rows were there before, at indexes 0 to 4, so the appended one is at index 5. RowText
  // gives the integer as text.
  EXPECT_EQ(people->RowText(5, 0), "7");
  EXPECT_EQ(people->FieldByNameOrFail("NAME").AsString(), "seven");
  const Variant first[] = {Variant::Int32(0), Variant::String("zero")};
  people->MoveFirst();
  people->InsertRecord(first);
  EXPECT_EQ(people->RowText(0, 1), "zero");
  EXPECT_EQ(new_records, 3);  // no new-record event for records with values
}

TEST(DataSetTest, CheckBrowseModePostsAModifiedRecordAndCancelsAnother) {
  auto people = MakePeople(2);
  people->Open();
  // Edit alone does not mark the record as modified, and that mark is what decides between posting
  // and cancelling.
  people->Edit();
  people->CheckBrowseMode();  // nothing changed: cancelled
  EXPECT_EQ(people->State(), DataSetState::Browse);
  people->Edit();
  EXPECT_FALSE(people->Modified());
  people->FieldByNameOrFail("NAME").SetAsString("x");
  EXPECT_TRUE(people->Modified());
  people->MoveNext();  // leaves the edit through the check
  // The move first posted the change to record 1 and then went on to record 2, so the new name is
  // already in the source.
  EXPECT_EQ(people->RowText(0, 1), "x");
  EXPECT_EQ(people->FieldByNameOrFail("ID").AsInteger(), 2);
}

TEST(DataSetTest, RequiredFieldCheckKeepsTheStateAndTheValues) {
  auto people = MakePeople(1);
  people->Open();
  people->StartInsert();
  people->FieldByNameOrFail("ID").SetAsInteger(5);
  // The check fails before anything is stored. The dataset stays in insert mode with its values,
  // so the missing one can be filled in and Post called again.
  EXPECT_EQ(Message([&] { people->Post(); }), "Field 'NAME' must have a value");
  EXPECT_EQ(people->State(), DataSetState::Insert);
  EXPECT_EQ(people->FieldByNameOrFail("ID").AsInteger(), 5);
  EXPECT_EQ(people->RowCount(), 1u);

  people->FieldByNameOrFail("NAME").SetDisplayLabel("Full name");
  // The message names the field by its display label once that is set, and by its field name
  // otherwise.
  EXPECT_EQ(Message([&] { people->Post(); }), "Field 'Full name' must have a value");
  people->FieldByNameOrFail("NAME").SetAsString("e");
  people->Post();
  EXPECT_EQ(people->RowCount(), 2u);
}

TEST(DataSetTest, ErrorEventsFailAbortOrRetry) {
  // One scenario per row: `failures` is how often the record source refuses the operation before
  // letting it through, and `action` is what the event handler answers. A post that fails leaves
  // the dataset in Edit, while an edit that fails never leaves Browse.
  struct Case {
    const char* operation;
    DataAction action;
    int failures;
    const char* error;  // nullptr: succeeds
    DataSetState state_after;
  };
  const Case cases[] = {
      {"post", DataAction::Fail, 1, "Record is locked", DataSetState::Edit},
      {"post", DataAction::Abort, 1, "Operation aborted", DataSetState::Edit},
      {"post", DataAction::Retry, 2, nullptr, DataSetState::Browse},
      {"edit", DataAction::Fail, 1, "Record is locked", DataSetState::Browse},
      {"edit", DataAction::Abort, 1, "Operation aborted", DataSetState::Browse},
      {"edit", DataAction::Retry, 1, nullptr, DataSetState::Edit},
      {"delete", DataAction::Fail, 1, "Record is locked", DataSetState::Browse},
      {"delete", DataAction::Retry, 3, nullptr, DataSetState::Browse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + " " + std::to_string(static_cast<int>(c.action)));
    auto people = MakePeople(2);
    int calls = 0;
    std::string seen;
    // The handler answers through its `action` argument, which decides whether the error is
    // raised, replaced by an abort, or the operation is tried again.
    DataSet::ErrorEvent handler = [&](DataSet&, const std::exception& error, DataAction& action) {
      ++calls;
      seen = error.what();
      action = c.action;
    };
    people->Open();
    std::function<void()> run;
    if (std::string(c.operation) == "post") {
      people->OnPostError = handler;
      people->Edit();
      people->FieldByNameOrFail("NAME").SetAsString("z");
      people->fail_post = c.failures;
      run = [&] { people->Post(); };
    } else if (std::string(c.operation) == "edit") {
      people->OnEditError = handler;
      people->fail_edit = c.failures;
      run = [&] { people->Edit(); };
    } else {
      people->OnDeleteError = handler;
      people->fail_delete = c.failures;
      run = [&] { people->Delete(); };
    }
    EXPECT_EQ(Message(run), c.error != nullptr ? c.error : "(no error)");
    // The handler sees the original error even for Abort, where the caller gets "Operation
    // aborted" instead.
    EXPECT_EQ(seen, "Record is locked");
    // With Retry the handler is asked again after each failure: a delete set to fail 3 times calls
    // it 3 times and the fourth attempt succeeds. Fail and Abort end the operation after one call.
    EXPECT_EQ(calls, c.action == DataAction::Retry ? c.failures : 1);
    EXPECT_EQ(people->State(), c.state_after);
    if (std::string(c.operation) == "post") {
      EXPECT_EQ(people->FieldByNameOrFail("NAME").AsString(), "z");  // kept, or posted
      // After a failed post the two differ: the field still shows the edited "z" while the stored
      // row keeps "a".
      EXPECT_EQ(people->RowText(0, 1), c.error != nullptr ? "a" : "z");
    }
    if (std::string(c.operation) == "delete") {
      EXPECT_EQ(people->RowCount(), c.error != nullptr ? 2u : 1u);
    }
  }
}

TEST(DataSetTest, AnAbortIsSilent) {
  auto people = MakePeople(1);
  people->OnEditError = [](DataSet&, const std::exception&, DataAction& action) { action = DataAction::Abort; };
  people->fail_edit = 1;
  people->Open();
  // The exception type is checked here because callers can tell an abort from a real error by it,
  // without comparing the text.
  EXPECT_THROW(people->Edit(), EAbort);
}

TEST(DataSetTest, ModifiedBlobFieldsAreClosedWhenTheRecordChangeEnds) {
  VectorDataSet notes({{"ID", ftInteger}, {"TEXT", ftMemo}, {"PICTURE", ftGraphic}});
  notes.AddRow({Native<int32_t>(1), std::nullopt, std::nullopt});
  notes.Open();
  Field& text = notes.FieldByNameOrFail("TEXT");
  notes.Edit();
  // Marks the field as changed without writing any BLOB data; the mark is all that the closing
  // step looks for.
  text.SetModified(true);
  notes.Post();
  EXPECT_EQ(notes.close_blob_calls, 1);
  EXPECT_FALSE(text.Modified());
  notes.Edit();
  text.SetModified(true);
  notes.FieldByNameOrFail("PICTURE").SetModified(true);
  notes.Cancel();
  // Cancel closes the two marked fields, which brings the count from 1 to 3. A field that was not
  // marked adds no call, as the PICTURE field showed at the first Post.
  EXPECT_EQ(notes.close_blob_calls, 3);
  EXPECT_FALSE(notes.FieldByNameOrFail("PICTURE").Modified());
}

TEST(DataSetTest, CalculatedFields) {
  auto people = MakePeople(3);
  // Adding a field by hand turns off the default ones at Open, so ID and NAME have to be added too
  // for the handler below to find them.
  Field& doubled = people->AddField(std::make_unique<Field>("DOUBLED", ftInteger, 0, FieldKind::Calculated));
  Field& label = people->AddField(std::make_unique<Field>("LABEL", ftString, 4, FieldKind::Calculated));
  people->AddField(std::make_unique<Field>("ID", ftInteger));
  people->AddField(std::make_unique<Field>("NAME", ftString, 10));
  int calculations = 0;
  // While the handler runs the dataset is in the CalcFields state, which lets it set calculated
  // fields although no edit is open. The same write in Browse is refused further down.
  people->OnCalcFields = [&](DataSet& dataset) {
    ++calculations;
    EXPECT_EQ(dataset.State(), DataSetState::CalcFields);
    const int32_t id = dataset.FieldByNameOrFail("ID").AsInteger();
    if (id != 2) doubled.SetAsInteger(id * 2);  // record 2 leaves it null
    label.SetAsString(dataset.FieldByNameOrFail("NAME").AsString() + "!");
  };
  people->Open();
  // Calculated fields have number 0 because they have no column in the source. NAME gets 2, its
  // place among the columns, although it was the fourth field added.
  EXPECT_EQ(doubled.FieldNo(), 0);
  EXPECT_EQ(people->FieldByNameOrFail("NAME").FieldNo(), 2);
  // Each slot is one has-value byte plus the data: 4 bytes for the integer, and 5 for the string
  // of size 4 with its terminator. That makes 5 + 6 = 11, and the second slot begins at offset 5.
  EXPECT_EQ(people->CalcFieldsSize(), (1 + 4) + (1 + 5));
  EXPECT_EQ(calculations, 1);  // one per fetched record
  EXPECT_EQ(doubled.AsInteger(), 2);
  EXPECT_EQ(label.AsString(), "a!");

  // The area begins where the record source says; each slot starts with its
  // has-value byte.
  const uint8_t* area = people->ActiveBufferForTest() + people->CalculatedAreaOffsetForTest();
  EXPECT_EQ(area[doubled.Offset()], 1);
  int32_t stored = 0;
  // The value sits one byte into its slot, so it may not be aligned for an int32_t; memcpy reads
  // it without needing that.
  std::memcpy(&stored, area + doubled.Offset() + 1, sizeof(stored));
  EXPECT_EQ(stored, 2);
  EXPECT_EQ(label.Offset(), 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(area + label.Offset() + 1)), "a!");

  people->MoveNext();
  EXPECT_EQ(calculations, 2);
  EXPECT_TRUE(doubled.IsNull());
  // The address is fetched again after the move, so the check does not depend on the earlier
  // pointer still belonging to the active record.
  area = people->ActiveBufferForTest() + people->CalculatedAreaOffsetForTest();
  EXPECT_EQ(area[doubled.Offset()], 0);
  people->MoveNext();
  people->MoveNext();  // past the end: nothing fetched
  EXPECT_EQ(calculations, 3);
  EXPECT_EQ(doubled.AsInteger(), 6);

  EXPECT_EQ(Message([&] { doubled.SetAsInteger(1); }), "Dataset not in edit or insert mode");
  people->Close();
  // Persistent fields outlive the close; default ones would not.
  EXPECT_EQ(people->FieldCount(), 4);
}

TEST(DataSetTest, DefaultFieldsLiveWhileOpen) {
  auto people = MakePeople(1);
  EXPECT_EQ(people->FieldCount(), 0);
  people->Open();
  ASSERT_EQ(people->FieldCount(), 2);
  EXPECT_EQ(people->Fields(1).FieldName(), "NAME");
  EXPECT_TRUE(people->Fields(1).Required());
  EXPECT_EQ(people->Fields(1).Size(), 10);
  people->Close();
  // The default fields go away with Close, so a Field reference taken while the dataset was open
  // must not be used afterwards.
  EXPECT_EQ(people->FieldCount(), 0);
  EXPECT_EQ(people->FindField("ID"), nullptr);
}

TEST(DataSetTest, PersistentFieldsAreBoundByName) {
  struct Case {
    const char* name;
    FieldType type;
    const char* error;
  };
  const Case cases[] = {
      {"name", ftString, nullptr},
      {"MISSING", ftString, "People: Field 'MISSING' not found"},
      {"ID", ftString, "People: Type mismatch for field 'ID', expecting: String actual: Integer"},
  };
  for (const Case& c : cases) {
    auto people = MakePeople(1);
    people->SetName("People");
    // Binding ignores case, so "name" finds the NAME column. A missing column or a different type
    // makes Open fail.
    people->AddField(std::make_unique<Field>(c.name, c.type, 10));
    EXPECT_EQ(Message([&] { people->Open(); }), c.error != nullptr ? c.error : "(no error)") << c.name;
    EXPECT_EQ(people->Active(), c.error == nullptr);
    // An Open that fails in binding must leave the dataset closed and hold no record buffers.
    EXPECT_EQ(people->live_buffers, c.error != nullptr ? 0 : 2);  // the active record and a scratch one
    if (c.error == nullptr) {
      EXPECT_EQ(people->FieldCount(), 1);
      // The one field is at index 0 in the field list but keeps column number 2. No default field
      // was added for ID.
      EXPECT_EQ(people->Fields(0).FieldNo(), 2);
      EXPECT_EQ(people->Fields(0).AsString(), "a");
    }
  }
}

TEST(DataSetTest, FieldsAreFoundByNameWithoutRegardToCase) {
  auto people = MakePeople(1);
  people->SetName("People");
  people->Open();
  Field& name = people->Fields(1);
  for (const char* spelling : {"NAME", "name", "Name", "nAmE"}) EXPECT_EQ(&people->FieldByNameOrFail(spelling), &name);
  // A shorter and a longer name guard against a comparison that stops at a common prefix.
  EXPECT_EQ(people->FindField("NAM"), nullptr);
  EXPECT_EQ(people->FindField("NAMES"), nullptr);
  EXPECT_EQ(people->FindField(""), nullptr);
  EXPECT_EQ(Message([&] { people->FieldByNameOrFail("Age"); }), "People: Field 'Age' not found");
  people->Close();

  VectorDataSet chinese({{"名称", ftString, 10}, {"Straße", ftInteger}});
  chinese.Open();
  EXPECT_EQ(chinese.FindField("名称"), &chinese.Fields(0));
  // Case is folded letter by letter: ß is not expanded to SS, so this spelling does not match,
  // while the one differing just in the first letter's case does.
  EXPECT_EQ(chinese.FindField("STRASSE"), nullptr);
  EXPECT_EQ(chinese.FindField("straße"), &chinese.Fields(1));
}

TEST(DataSetTest, TheRecordFilterEvent) {
  auto people = MakePeople(6);
  people->Open();
  int calls = 0;
  people->SetOnFilterRecord([&](DataSet& dataset, bool& accept) {
    ++calls;
    EXPECT_EQ(dataset.State(), DataSetState::Filter);
    accept = dataset.FieldByNameOrFail("ID").AsInteger() % 2 == 0;
  });
  EXPECT_EQ(IdsToEnd(*people), (std::vector<int>{1, 2, 3, 4, 5, 6}));  // not filtered yet
  EXPECT_EQ(calls, 0);
  // The walk above ended at Eof, so the second walk works because switching the filter on
  // repositions the dataset.
  people->SetFiltered(true);  // moves to the first record
  EXPECT_EQ(people->FieldByNameOrFail("ID").AsInteger(), 2);
  EXPECT_EQ(IdsToEnd(*people), (std::vector<int>{2, 4, 6}));
  EXPECT_GT(calls, 0);
  // While the filter is on, the count covers the accepted records: 2, 4 and 6.
  EXPECT_EQ(people->RecordCount(), 3);
  people->SetFiltered(false);
  EXPECT_EQ(people->RecordCount(), 6);

  // An event that raises is reported and does not stop the reading.
  people->SetOnFilterRecord([](DataSet& dataset, bool& accept) {
    if (dataset.FieldByNameOrFail("ID").AsInteger() == 3) throw DatabaseError("bad record");
    accept = true;
  });
  people->SetFiltered(true);
  // Record 3 is still in the list: the handler threw before setting `accept`, and the record is
  // kept, not dropped.
  EXPECT_EQ(IdsToEnd(*people), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  ASSERT_FALSE(people->reported.empty());
  EXPECT_EQ(people->reported.front(), "bad record");
}

TEST(DataSetTest, FindOperationsSearchWithTheFilterTextWithoutFiltering) {
  auto people = MakePeople(6);
  people->Open();
  Field& id = people->FieldByNameOrFail("ID");
  people->SetFilter("NAME=c");
  EXPECT_TRUE(people->FindFirst());
  EXPECT_EQ(id.AsInteger(), 3);
  EXPECT_EQ(people->RecordCount(), 6);  // not filtered
  // FindNext searches after the active record, and record 3 was the sole match. A failed search
  // clears Found and leaves the active record where it was.
  EXPECT_FALSE(people->FindNext());
  EXPECT_FALSE(people->Found());
  EXPECT_EQ(id.AsInteger(), 3);

  people->SetFilter("ID=5");
  people->MoveFirst();
  EXPECT_TRUE(people->FindNext());
  EXPECT_EQ(id.AsInteger(), 5);
  // The match is the active record itself and a search backwards starts before it, so nothing is
  // found. FindLast searches the whole set and finds record 5 again.
  EXPECT_FALSE(people->FindPrior());
  EXPECT_TRUE(people->FindLast());
  EXPECT_EQ(id.AsInteger(), 5);
  EXPECT_TRUE(people->Found());

  EXPECT_TRUE(people->Locate("NAME", Variant::String("b")));
  EXPECT_EQ(id.AsInteger(), 2);
  EXPECT_FALSE(people->Locate("NAME", Variant::String("zz")));
  EXPECT_EQ(id.AsInteger(), 2);
  EXPECT_EQ(people->Lookup("ID", Variant::Int32(4), "NAME"), Variant::String("d"));
  // Several result fields, separated by semicolons, come back as an array in the order asked for;
  // here the integer ID arrives as the string "4".
  EXPECT_EQ(people->Lookup("ID", Variant::Int32(4), "NAME;ID"),
            Variant::Array({Variant::String("d"), Variant::String("4")}));
  EXPECT_TRUE(people->Lookup("ID", Variant::Int32(40), "NAME").IsNull());
}

// Writes down each notification as a short word in order of arrival, so a test can compare the
// whole sequence. RecordChanged with a null field means the whole record and is logged as
// "record".
class RecordingLink : public DataLink {
 public:
  std::vector<std::string> events;

 protected:
  void ActiveChanged() override { events.push_back(Active() ? "active" : "inactive"); }
  void RecordChanged(Field* field) override { events.push_back(field != nullptr ? "field " + field->FieldName() : "record"); }
  void DataSetChanged() override { events.push_back("dataset"); }
  void DataSetScrolled() override { events.push_back("scroll"); }
  void CheckBrowseMode() override { events.push_back("check"); }
};

TEST(DataSetTest, DataEventsReachTheLinks) {
  auto people = MakePeople(2);
  DataSource source;
  source.SetDataSet(people.get());
  RecordingLink link;
  link.SetDataSource(&source);
  // Connecting to a closed dataset changes nothing for the link, so it hears nothing until Open.
  EXPECT_TRUE(link.events.empty());
  people->Open();
  EXPECT_EQ(link.events, (std::vector<std::string>{"active"}));
  link.events.clear();

  people->Edit();
  // Drops whatever Edit itself sent, so that the next comparison covers the field change alone.
  link.events.clear();
  Field& name = people->FieldByNameOrFail("NAME");
  name.SetAsString("q");
  EXPECT_EQ(link.events, (std::vector<std::string>{"field NAME"}));
  // The field-change event by its number, as a BLOB stream sends it.
  people->SendDataEvent(static_cast<DataEvent>(0), &name);
  EXPECT_EQ(link.events.back(), "field NAME");
  link.events.clear();
  people->Post();
  people->MoveNext();
  // Post asks the links to hand in pending changes and then reports the dataset as changed.
  // MoveNext makes the same check and then reports a scroll.
  EXPECT_EQ(link.events, (std::vector<std::string>{"check", "dataset", "check", "scroll"}));

  // A disabled source makes its links inactive even though the dataset stays open, and enabling it
  // reverses that.
  source.SetEnabled(false);
  EXPECT_EQ(link.events.back(), "inactive");
  source.SetEnabled(true);
  EXPECT_EQ(link.events.back(), "active");
  people->Close();
  EXPECT_EQ(link.events.back(), "inactive");
}

TEST(DataSetTest, MasterDataLinkFollowsTheMasterFields) {
  auto master = MakePeople(3);
  DataSource source;
  source.SetDataSet(master.get());
  auto detail = MakePeople(1);
  MasterDataLink link(*detail);
  int changes = 0;
  int disables = 0;
  link.OnMasterChange = [&] { ++changes; };
  link.OnMasterDisable = [&] { ++disables; };
  link.SetFieldNames("ID; NAME");
  link.SetDataSource(&source);
  EXPECT_EQ(link.DetailDataSet(), detail.get());
  master->Open();
  EXPECT_EQ(changes, 0);  // the detail is closed
  detail->Open();
  // Opening the detail did not raise the event by itself; setting the names does, now that both
  // datasets are open. The space in the earlier list is gone, so the text differs as well.
  link.SetFieldNames("ID;NAME");
  ASSERT_EQ(link.MasterFields().size(), 2u);
  EXPECT_EQ(link.MasterFields()[1]->FieldName(), "NAME");
  EXPECT_EQ(changes, 1);
  master->MoveNext();
  // Moving in the master is a change of the master values, so the event fires once more.
  EXPECT_EQ(changes, 2);
  master->Close();
  EXPECT_EQ(disables, 1);
  // The list holds pointers to the master's default fields, which Close removes, so it has to be
  // emptied too.
  EXPECT_TRUE(link.MasterFields().empty());
}

TEST(DataSetTest, CircularLinksAreRefused) {
  // Declared ahead of the datasets that take it as their owner, so it is destroyed after them.
  ComponentOwner form;
  auto first = MakePeople(1, &form);
  first->SetName("First");
  auto second = MakePeople(1, &form);
  second->SetName("Second");
  DataSource first_source;
  first_source.SetDataSet(first.get());
  DataSource second_source;
  second_source.SetDataSet(second.get());

  // A source that shows the dataset itself already counts as a link, which is why it cannot become
  // its own master.
  EXPECT_TRUE(first->IsLinkedTo(&first_source));
  EXPECT_EQ(Message([&] { first->SetMasterSource(&first_source); }), "First: Circular datalinks are not allowed");
  second->SetMasterSource(&first_source);  // second follows first
  // The link is followed through the chain: second_source shows second, whose master source shows
  // first. Making it the master of first would close the loop. In the other direction first has no
  // master, so the chain ends there.
  EXPECT_TRUE(first->IsLinkedTo(&second_source));
  EXPECT_FALSE(second->IsLinkedTo(&first_source));
  EXPECT_EQ(Message([&] { first->SetMasterSource(&second_source); }), "First: Circular datalinks are not allowed");
  // A refused assignment leaves the master source unset.
  EXPECT_EQ(first->GetDataSource(), nullptr);
  EXPECT_FALSE(first->IsLinkedTo(nullptr));
}

TEST(DataSetTest, StatesAndTheirGuards) {
  auto people = MakePeople(1);
  EXPECT_EQ(people->State(), DataSetState::Inactive);
  EXPECT_EQ(Message([&] { people->MoveFirst(); }), "Cannot perform this operation on a closed dataset");
  people->Open();
  EXPECT_EQ(Message([&] { people->FieldByNameOrFail("NAME").SetAsString("x"); }),
            "Dataset not in edit or insert mode");
  EXPECT_EQ(Message([&] { people->Post(); }), "Dataset not in edit or insert mode");
  {
    // Holds the other state for the length of the block; its destructor puts Browse back, also
    // when the block is left by an exception.
    DataSet::TemporaryState state(*people, DataSetState::SetKey);
    EXPECT_EQ(people->State(), DataSetState::SetKey);
  }
  EXPECT_EQ(people->State(), DataSetState::Browse);
  people->Edit();
  people->Close();  // an edit is dropped with the records
  EXPECT_EQ(people->RowText(0, 1), "a");
}

TEST(DataSetTest, EventsRunInOrder) {
  auto people = MakePeople(2);
  std::vector<std::string> log;
  // Builds a handler that logs a fixed word. It copies the pointer to the literal, because the
  // parameter is gone once `note` returns, and refers to `log`, which lives to the end of the
  // test.
  auto note = [&](const char* name) { return [&log, name](DataSet&) { log.push_back(name); }; };
  people->BeforeOpen = note("before-open");
  people->AfterOpen = note("after-open");
  people->BeforeScroll = note("before-scroll");
  people->AfterScroll = note("after-scroll");
  people->BeforeEdit = note("before-edit");
  people->AfterEdit = note("after-edit");
  people->BeforePost = note("before-post");
  people->AfterPost = note("after-post");
  people->BeforeClose = note("before-close");
  people->AfterClose = note("after-close");
  people->Open();
  people->Edit();
  people->FieldByNameOrFail("NAME").SetAsString("x");
  people->MoveNext();
  people->Close();
  // Open raises after-scroll with no before-scroll, since no record was left. MoveNext posts the
  // edit before it scrolls, which puts the post events ahead of the scroll pair.
  EXPECT_EQ(log, (std::vector<std::string>{"before-open", "after-open", "after-scroll", "before-edit", "after-edit",
                                           "before-post", "after-post", "before-scroll", "after-scroll",
                                           "before-close", "after-close"}));
}

}  // namespace dataset_base_test
}  // namespace platform
