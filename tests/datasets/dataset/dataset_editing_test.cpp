// Insert, edit, post, cancel and delete through the dataset, and the
// cursor's refusals raised as EABSEngineError with the dataset left as the
// framework leaves it.
#include <gmock/gmock.h>

#include <errno.h>

#include <cstdio>

#include "engine/datasets/errors/engine_error.h"
#include "engine/datasets/session/session.h"
#include "platform/db/database_error.h"
#include "platform/os/write_hooks.h"
#include "tests/support/dataset_test.h"

namespace roz::testing {
namespace dataset_editing_test {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using platform::DataSetState;

// The code and message of the EABSEngineError the action raises; code 0
// when none.
struct EngineErrorSeen {
  int32_t Code = 0;
  std::string Message;
};
// Turns an engine error into a value that can be compared after the action has ended. The message
// is copied into a string because the exception is gone once the handler is left. Exceptions of
// other types pass through and fail the test.
template <typename Action>
EngineErrorSeen EngineErrorOf(Action&& action) {
  try {
    action();
  } catch (const EABSEngineError& error) {
    return {error.ErrorCode(), error.what()};
  }
  return {};
}

// Committed rows of a single-user file as a second process reads them.
int64_t RowsSeenByAnotherProcess(const std::string& file, const std::string& table) {
  const std::string command = std::string(ROZ_COMMITTED_ROWS_PATH) + " '" + file + "' '" + table + "'";
  // With pclose as the deleter, the pipe is closed and the child process waited for on every way
  // out of the function.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (pipe == nullptr) return -1;
  char line[512] = {};
  const std::string answer = std::fgets(line, sizeof(line), pipe.get()) != nullptr ? line : "";
  long long rows = -1;
  long long count = -1;
  // Both numbers must be read for the answer to count as well formed: "rows 1 count 1" returns 1.
  // Anything else, including no output at all, fails the test with the answer as its text and
  // returns -1, which no real row count equals.
  if (std::sscanf(answer.c_str(), "rows %lld count %lld", &rows, &count) != 2) {
    ADD_FAILURE() << "second process: " << answer;
    return -1;
  }
  return rows;
}

// The numeric values go into the table names of RecordChangesInEveryKindOfDatabase. DiskSingleUser
// must stay 0, because the closing check there reads table T_0.
enum class Where { DiskSingleUser, DiskMultiUser, Memory, Temp };

struct KindCase {
  const char* Name;
  Where Kind;
};

// Owns the session and the database behind a dataset made by Open, while the dataset itself
// belongs to the test. As a local of the test body it is destroyed before TearDown releases what
// it depends on.
class DataSetEditingTest : public DataSetTest {
 protected:
  // A dataset on a fresh sample table of the given kind of database.
  std::unique_ptr<test::TableDataSet> Open(Where where, const std::string& table) {
    switch (where) {
      case Where::DiskSingleUser:
        database_ = NewDatabase("QUOTE");
        CreateSample(*database_->Handle(), table);
        return Opened(DataSetOn("QUOTE", table));
      case Where::DiskMultiUser: {
        // This database is dropped at once; the one the test works with is opened afterwards under
        // the session MINE.
        NewDatabase("MAKER").reset();
        session_ = std::make_unique<TABSSession>();
        session_->SetSessionName("MINE");
        database_ = OtherWriter("QUOTE", "MINE");
        database_->SetSession(true);
        database_->Open();
        CreateSample(*database_->Handle(), table);
        return Opened(DataSetOn("QUOTE", table, "MINE"));
      }
      case Where::Memory:
      case Where::Temp: {
        const std::string name = where == Where::Memory ? "MEMORY" : "TEMP";
        // The session's own component for the shared database.
        TABSSession& session = TABSEngineRuntime::DefaultSession();
        TABSDatabase& shared = AsDatabase(session.OpenDatabase(name, nullptr));
        CreateSample(*shared.Handle(), table);
        // Ends the use begun by OpenDatabase above. The table has to survive this, since the
        // dataset opened next reads it.
        session.CloseDatabase(shared);
        return Opened(DataSetOn(name, table));
      }
    }
    // Each enumerator returns from the switch, so only a value outside the enum gets here.
    return nullptr;
  }
  static std::unique_ptr<test::TableDataSet> Opened(std::unique_ptr<test::TableDataSet> dataset) {
    dataset->Open();
    return dataset;
  }
  // The walk leaves the dataset past its last record, so a caller that needs a current record must
  // move again afterwards.
  static std::vector<std::string> Names(test::TableDataSet& dataset) {
    std::vector<std::string> names;
    for (dataset.MoveFirst(); !dataset.Eof(); dataset.MoveNext()) {
      names.push_back(dataset.FieldByNameOrFail("NAME").AsString());
    }
    return names;
  }
  void TearDown() override {
    // The database goes before the session it was opened under. The members are declared in the
    // matching order, so plain destruction would release them the same way.
    database_.reset();
    session_.reset();
    DataSetTest::TearDown();
  }

  std::unique_ptr<TABSSession> session_;
  std::unique_ptr<TABSDatabase> database_;
};

TEST_F(DataSetEditingTest, RecordChangesInEveryKindOfDatabase) {
  for (const KindCase& kind : {KindCase{"disk, single-user", Where::DiskSingleUser},
                               KindCase{"disk, multi-user", Where::DiskMultiUser}, KindCase{"MEMORY", Where::Memory},
                               KindCase{"TEMP", Where::Temp}}) {
    SCOPED_TRACE(kind.Name);
    const std::string table = std::string("T_") + std::to_string(static_cast<int>(kind.Kind));
    auto dataset = Open(kind.Kind, table);
    AppendRows(*dataset, {{1, "a"}, {2, "b"}});
    EXPECT_EQ(dataset->State(), DataSetState::Browse);
    EXPECT_THAT(Names(*dataset), ElementsAre("a", "b"));

    // An insert that is cancelled stores nothing.
    dataset->Append();
    dataset->FieldByNameOrFail("ID").SetAsInteger(3);
    dataset->Cancel();
    EXPECT_EQ(dataset->RecordCount(), 2);

    dataset->MoveFirst();
    // TEMP accepts appended rows but refuses to change or remove them. Each refusal must leave the
    // dataset in browse state with both rows intact.
    if (kind.Kind == Where::Temp) {
      const EngineErrorSeen edit = EngineErrorOf([&] { dataset->Edit(); });
      EXPECT_EQ(edit.Code, -9);
      EXPECT_EQ(edit.Message, "Rodirude Deveze Error # -9 Cannot update record in temporary mode");
      EXPECT_EQ(dataset->State(), DataSetState::Browse);
      const EngineErrorSeen removal = EngineErrorOf([&] { dataset->Delete(); });
      EXPECT_EQ(removal.Code, -10);
      EXPECT_EQ(removal.Message, "Rodirude Deveze Error # -10 Cannot delete record in temporary mode");
      EXPECT_THAT(Names(*dataset), ElementsAre("a", "b"));
    } else {
      // The first edit is cancelled to see the old value return, the second is posted. Last then
      // stands on "b", which is deleted, so one row remains; for the single-user file that is the
      // 1 the other process must report at the end.
      dataset->Edit();
      dataset->FieldByNameOrFail("NAME").SetAsString("edited");
      dataset->Cancel();
      EXPECT_EQ(dataset->FieldByNameOrFail("NAME").AsString(), "a");
      dataset->Edit();
      dataset->FieldByNameOrFail("NAME").SetAsString("edited");
      dataset->Post();
      dataset->Last();
      dataset->Delete();
      EXPECT_THAT(Names(*dataset), ElementsAre("edited"));
    }
    // Released from the dependent to what it depends on, before the next round opens its own. The
    // multi-user round uses the name QUOTE again.
    dataset.reset();
    database_.reset();
    session_.reset();
  }
  // What reached the disk file, as another process reads it.
  EXPECT_EQ(RowsSeenByAnotherProcess(PathOf("t.db"), "T_0"), 1);
}

TEST_F(DataSetEditingTest, ConflictsWithASecondWriterKeepTheDatasetInBrowseState) {
  auto mine = Open(Where::DiskMultiUser, "T");
  AppendRows(*mine, {{1, "a"}, {2, "b"}, {3, "c"}});
  // Declared before the database and the dataset that refer to it by name, so it is destroyed
  // after them.
  TABSSession their_session;
  their_session.SetSessionName("THEIRS");
  auto their_database = OtherWriter("OTHER", "THEIRS");
  their_database->SetSession(true);
  auto theirs = DataSetOn("OTHER", "T", "THEIRS");
  theirs->Open();

  // One collision: both datasets stand on record Id, the other writer acts first, and then this
  // dataset's own attempt must be refused with Code and Message.
  struct ConflictCase {
    const char* Name;
    int32_t Id;
    std::function<void(test::TableDataSet&)> TheyDo;
    std::function<void(test::TableDataSet&)> IDo;
    int32_t Code;
    const char* Message;
  };
  // Each case has a record of its own, so what the other writer changed or deleted in one case
  // does not disturb the next.
  const std::vector<ConflictCase> cases = {
      {"edit of a changed record", 1,
       [](test::TableDataSet& other) {
         other.Edit();
         other.FieldByNameOrFail("NAME").SetAsString("theirs");
         other.Post();
       },
       [](test::TableDataSet& self) { self.Edit(); }, -4,
       "Error updating record - record was modified by other process"},
      {"edit of a locked record", 2, [](test::TableDataSet& other) { other.Edit(); },
       [](test::TableDataSet& self) { self.Edit(); }, -12, "Record is locked"},
      {"delete of a deleted record", 3, [](test::TableDataSet& other) { other.Delete(); },
       [](test::TableDataSet& self) { self.Delete(); }, -7,
       "Error deleting record - record was deleted by other process"},
  };
  for (const ConflictCase& conflict : cases) {
    SCOPED_TRACE(conflict.Name);
    // Both datasets are placed before the other writer acts, so this one still holds the record as
    // it was before the change. Locating it later would remove the conflict.
    ASSERT_TRUE(mine->Locate("ID", platform::Variant::Int32(conflict.Id)));
    ASSERT_TRUE(theirs->Locate("ID", platform::Variant::Int32(conflict.Id)));
    conflict.TheyDo(*theirs);
    const EngineErrorSeen seen = EngineErrorOf([&] { conflict.IDo(*mine); });
    EXPECT_EQ(seen.Code, conflict.Code);
    EXPECT_EQ(seen.Message, "Rodirude Deveze Error # " + std::to_string(conflict.Code) + " " + conflict.Message);
    EXPECT_EQ(mine->State(), DataSetState::Browse);
    // In the locked-record case the other writer is still editing; cancelling ends that edit
    // before the next case moves its dataset.
    if (theirs->State() != DataSetState::Browse) theirs->Cancel();
  }
  theirs.reset();
}

TEST_F(DataSetEditingTest, AUniqueViolationKeepsInsertStateWithTheEnteredValues) {
  auto dataset = Open(Where::DiskSingleUser, "T");
  AppendRows(*dataset, {{1, "a"}});
  dataset->Append();
  dataset->FieldByNameOrFail("ID").SetAsInteger(1);
  dataset->FieldByNameOrFail("NAME").SetAsString("duplicate");
  const EngineErrorSeen seen = EngineErrorOf([&] { dataset->Post(); });
  EXPECT_EQ(seen.Code, -8);
  EXPECT_THAT(seen.Message, ::testing::StartsWith("Rodirude Deveze Error # -8 "));
  EXPECT_THAT(seen.Message, ::testing::HasSubstr("Constraint unique 'C_UNIQUE$ID' violated. Duplicate found."));
  // The refused Post must not end the insert: the entered values stay in place, so that one field
  // can be corrected and the same record posted again.
  EXPECT_EQ(dataset->State(), DataSetState::Insert);
  EXPECT_EQ(dataset->FieldByNameOrFail("ID").AsInteger(), 1);
  EXPECT_EQ(dataset->FieldByNameOrFail("NAME").AsString(), "duplicate");
  // Mended, the same insert goes through.
  dataset->FieldByNameOrFail("ID").SetAsInteger(2);
  dataset->Post();
  EXPECT_EQ(dataset->RecordCount(), 2);

  // An edit that breaks the constraint stays in edit state too.
  dataset->MoveFirst();
  dataset->Edit();
  // The row posted just above already holds ID 2, so giving it to the first record breaks the
  // constraint. The field goes on showing the entered 2 until Cancel brings back the stored 1.
  dataset->FieldByNameOrFail("ID").SetAsInteger(2);
  EXPECT_EQ(EngineErrorOf([&] { dataset->Post(); }).Code, -8);
  EXPECT_EQ(dataset->State(), DataSetState::Edit);
  EXPECT_EQ(dataset->FieldByNameOrFail("ID").AsInteger(), 2);
  dataset->Cancel();
  EXPECT_EQ(dataset->FieldByNameOrFail("ID").AsInteger(), 1);
}

TEST_F(DataSetEditingTest, RequiredFieldsAndReadOnlyDatasetsAreRefused) {
  database_ = NewDatabase("QUOTE");
  CreateSample(*database_->Handle(), "T", /*name_not_null=*/true);
  auto dataset = DataSetOn("QUOTE", "T");
  dataset->Open();
  EXPECT_TRUE(dataset->FieldByNameOrFail("NAME").Required());
  dataset->Append();
  dataset->FieldByNameOrFail("ID").SetAsInteger(1);
  std::string error;
  // EngineErrorOf catches only EABSEngineError, so this error's text is taken by hand. If Post
  // raised nothing, the string would stay empty and the comparison would fail.
  try {
    dataset->Post();
  } catch (const platform::DatabaseError& raised) {
    error = raised.what();
  }
  EXPECT_EQ(error, "Field 'NAME' must have a value");
  EXPECT_EQ(dataset->State(), DataSetState::Insert);
  dataset->FieldByNameOrFail("NAME").SetAsString("x");
  dataset->Post();
  dataset->Close();

  dataset->SetReadOnly(true);
  dataset->Open();
  for (const auto& action : std::vector<std::function<void()>>{[&] { dataset->Edit(); }, [&] { dataset->Append(); },
                                                                [&] { dataset->Delete(); }}) {
    // Without clearing, an action that raised nothing would pass on the text left by the one
    // before it.
    error.clear();
    try {
      action();
    } catch (const platform::DatabaseError& raised) {
      error = raised.what();
    }
    EXPECT_EQ(error, "Cannot modify a read-only dataset");
    EXPECT_EQ(dataset->State(), DataSetState::Browse);
  }
  EXPECT_EQ(dataset->RecordCount(), 1);
}

TEST_F(DataSetEditingTest, AnInsertThatFailsOnTheDiskReachesPostWithItsCause) {
  auto dataset = Open(Where::DiskSingleUser, "T");
  AppendRows(*dataset, {{1, "a"}});
  dataset->Append();
  dataset->FieldByNameOrFail("ID").SetAsInteger(2);
  dataset->FieldByNameOrFail("NAME").SetAsString("b");
  // Armed after the rows and field values are in place, so that the failure falls on the writes
  // made by Post. Being sticky, it also meets any further write that Post attempts.
  platform::write_hooks::SetFailAt(1, ENOSPC, /*sticky=*/true);
  std::string message;
  int32_t code = 0;
  // Engine errors and other standard exceptions are both caught here, because one leaving the test
  // early would skip the call that switches the failure off again.
  try {
    dataset->Post();
  } catch (const EABSEngineError& error) {
    code = error.ErrorCode();
    message = error.what();
  } catch (const std::exception& error) {
    message = error.what();
  }
  platform::write_hooks::SetFailAt(0, 0, false);
  // The code stays 0 when the error is not an EABSEngineError, and that passes too; only an engine
  // error with code -1 is ruled out.
  EXPECT_NE(code, -1) << message;
  // The storage's own error passes through with its cause.
  EXPECT_THAT(message, ::testing::HasSubstr("No space left on device"));
  // As with a constraint violation, the insert stays open with its values after the failed write.
  EXPECT_EQ(dataset->State(), DataSetState::Insert);
  EXPECT_EQ(dataset->FieldByNameOrFail("NAME").AsString(), "b");
}

}  // namespace dataset_editing_test
}  // namespace roz::testing
