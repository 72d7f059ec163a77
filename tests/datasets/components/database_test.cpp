// The database component's operations: table lists, transactions, files,
// the shared connection, and the order in which it lets its datasets go.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <functional>

#include "engine/core/errors/exception.h"
#include "engine/datasets/local/local_engine.h"
#include "engine/storage/disk/disk_database_data.h"
#include "platform/db/database_error.h"
#include "platform/os/write_hooks.h"
#include "tests/datasets/fixtures/component_fixture.h"
#include "tests/support/engine_error_checks.h"

namespace roz::testing {
namespace database_test {

using test::ExpectEngineError;
using test::NativeErrorOf;

using DatabaseTest = ComponentTest;

// The disk engine, except that listing the tables fails.
class UnlistableDatabaseData final : public TABSDiskDatabaseData {
 public:
  using TABSDiskDatabaseData::TABSDiskDatabaseData;
  // Throws before touching the list, so the test can tell whether the caller's list survives a
  // failure.
  void GetTablesList(std::vector<std::string>&) override {
    throw EABSException(30699, "The table list cannot be read");
  }
};

TEST_F(DatabaseTest, GetTablesListLeavesAClosedDatabaseClosedAndPassesErrorsOn) {
  const std::string file = NewFile("t.db", {"甲", "B"});
  auto database = Database("QUOTE", file);
  // The old entry must be gone afterwards: the list is replaced, not added to.
  std::vector<std::string> tables{"left over"};
  database->GetTablesList(tables);
  EXPECT_THAT(tables, ::testing::UnorderedElementsAre("甲", "B"));
  EXPECT_FALSE(database->Connected());
  // The registry holds 2 entries when no file is open. The tests here use that number to show that
  // a connection is really gone.
  EXPECT_EQ(TABSLocalEngine::Current().Registry().Count(), 2);

  // Open, it stays open.
  database->Open();
  database->GetTablesList(tables);
  EXPECT_EQ(tables.size(), 2u);
  EXPECT_TRUE(database->Connected());
  database->Close();

  // A failing connect and a failing listing both arrive, and leave the
  // component closed and nothing open.
  auto missing = Database("MISSING", PathOf("none.db"));
  // An empty string would mean that no database error came.
  EXPECT_NE(DatabaseErrorOf([&] { missing->GetTablesList(tables); }), "");
  EXPECT_FALSE(missing->Connected());
  // The component was closed above, so its next connect builds this engine. The connect then works
  // and only the listing fails.
  RegisterDiskDatabaseFactory(
      [](const TABSDiskDatabaseSettings& settings) { return std::make_unique<UnlistableDatabaseData>(settings); });
  tables = {"kept"};
  ExpectEngineError([&] { database->GetTablesList(tables); }, 30699);
  // The call had opened the connection itself, so it must close it again on the error path as
  // well.
  EXPECT_FALSE(database->Connected());
  EXPECT_EQ(tables, (std::vector<std::string>{"kept"}));
  EXPECT_EQ(TABSLocalEngine::Current().Registry().Count(), 2);
}

TEST_F(DatabaseTest, TableExistsConnectsAndStaysConnected) {
  auto database = Database("QUOTE", NewFile("t.db", {"表一"}));
  // Called on a closed component. Unlike GetTablesList, it leaves the connection open.
  EXPECT_TRUE(database->TableExists("表一"));
  EXPECT_TRUE(database->Connected());
  EXPECT_FALSE(database->TableExists("表二"));
}

TEST_F(DatabaseTest, TransactionsAreRefusedOutOfOrder) {
  const std::string file = NewFile("t.db", {"T"});
  struct Case {
    const char* Name;
    std::function<void(TABSDatabase&)> Run;  // on an open database
    // The two kinds of error are kept apart because the component refuses a second start itself,
    // while a commit or rollback outside a transaction is refused by the engine with 20229.
    int32_t Code;                            // an engine error, or 0
    std::string DatabaseMessage;             // a database error, or ""
  };
  const Case cases[] = {
      {"start twice",
       [](TABSDatabase& d) {
         d.StartTransaction();
         d.StartTransaction();
       },
       0, "Database already in transaction"},
      {"commit outside", [](TABSDatabase& d) { d.Commit(); }, 20229, ""},
      {"rollback outside", [](TABSDatabase& d) { d.Rollback(); }, 20229, ""},
      {"commit twice",
       [](TABSDatabase& d) {
         d.StartTransaction();
         // A commit without a flush ends the transaction just the same, so the next one is
         // refused.
         d.Commit(TFlushOnCommit::No);
         d.Commit();
       },
       20229, ""},
      {"start, rollback, start, commit",
       [](TABSDatabase& d) {
         d.StartTransaction();
         EXPECT_TRUE(d.InTransaction());
         d.Rollback();
         EXPECT_FALSE(d.InTransaction());
         d.StartTransaction();
         d.Commit();
         EXPECT_FALSE(d.InTransaction());
       },
       0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case gets a new component. "start twice" leaves its transaction open, and that must not
    // reach the next case.
    auto database = Database("QUOTE", file);
    database->Open();
    std::string message;
    int32_t code = 0;
    try {
      c.Run(*database);
    } catch (const EABSException& error) {
      code = error.NativeError();
    } catch (const platform::DatabaseError& error) {
      message = error.what();
    }
    // Both values are checked each time, so an error of the wrong kind fails even if its text or
    // code looks right.
    EXPECT_EQ(code, c.Code);
    EXPECT_EQ(message, c.DatabaseMessage);
  }
  auto closed = Database("CLOSED", file);
  closed->SetName("dbClosed");
  // All three calls must stop at the closed component with the same message, before the engine
  // could answer with 20229.
  for (const auto& run : std::vector<std::function<void()>>{[&] { closed->StartTransaction(); },
                                                             [&] { closed->Commit(); }, [&] { closed->Rollback(); }}) {
    EXPECT_EQ(DatabaseErrorOf(run), "dbClosed: Cannot perform this operation on a closed database");
  }
}

TEST_F(DatabaseTest, FilesAreCreatedDeletedWithTheirJournalAndNotOverAnOpenDatabase) {
  const std::string file = PathOf("new.db");
  auto database = Database("QUOTE", file);
  database->SetName("dbQuote");
  database->CreateDatabase();
  ASSERT_TRUE(std::filesystem::exists(file));
  database->Open();
  EXPECT_EQ(DatabaseErrorOf([&] { database->CreateDatabase(); }),
            "dbQuote: Cannot perform this operation on an open database");
  EXPECT_EQ(DatabaseErrorOf([&] { database->DeleteDatabase(); }),
            "dbQuote: Cannot perform this operation on an open database");
  // Another component cannot create the file this one holds open.
  auto other = Database("OTHER", file);
  // This component is closed itself, so it passes the check that stopped the first one and meets
  // the engine's refusal of a file in use.
  ExpectEngineError([&] { other->CreateDatabase(); }, 20092);
  database->Close();

  // The temporary stream closes at the end of the statement, so the journal is on disk before the
  // delete.
  std::ofstream(file + "-journal") << "stale";
  EXPECT_TRUE(database->DeleteDatabase());
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(std::filesystem::exists(file + "-journal"));
  // With the file gone, the delete reports false and does not throw.
  EXPECT_FALSE(database->DeleteDatabase());

  // Made without the fixture's helper, so it has no database name. It has no component name
  // either, which is why the message comes without a prefix.
  auto nameless = std::make_unique<TABSDatabase>();
  nameless->SetDatabaseFileName(file);
  EXPECT_EQ(DatabaseErrorOf([&] { nameless->CreateDatabase(); }), "Database name missing");
}

TEST_F(DatabaseTest, TrimShrinksTheFileAndPutsExclusiveBack) {
  const std::string file = NewFile("t.db", {"BIG"});
  auto database = Database("QUOTE", file);
  database->Open();
  // Filling the table and emptying it again leaves unused space in the file for the trim to give
  // back.
  InsertRows(*database, "BIG", 3000);
  {
    // The cursor works through the database's handle, so its scope ends before the Close below.
    TABSLocalCursor emptier;
    emptier.Session = database->Handle();
    emptier.TableName = "BIG";
    emptier.EmptyTable();
  }
  database->Close();
  // Measured after the close and compared only after both trims, so the test does not say which of
  // the two made the file smaller.
  const auto before = std::filesystem::file_size(file);
  // Both starting values are tried, since a trim that simply left Exclusive at one fixed value
  // would pass with the other.
  for (const bool exclusive : {false, true}) {
    database->SetExclusive(exclusive);
    database->TrimDatabase();
    EXPECT_EQ(database->Exclusive(), exclusive);
    EXPECT_FALSE(database->Connected());
  }
  EXPECT_LT(std::filesystem::file_size(file), before);

  // After an error too.
  auto missing = Database("MISSING", PathOf("none.db"));
  for (const bool exclusive : {false, true}) {
    // The setting has to come back on the error path too, although the trim never got the file
    // open.
    missing->SetExclusive(exclusive);
    EXPECT_NE(DatabaseErrorOf([&] { missing->TrimDatabase(); }), "");
    EXPECT_EQ(missing->Exclusive(), exclusive);
  }
}

TEST_F(DatabaseTest, ABorrowedConnectionOutlivesItsLender) {
  const std::string file = NewFile("t.db", {"T"});
  auto lender = std::make_unique<TABSDatabase>();
  lender->SetHandleShared(true);
  lender->SetDatabaseName("QUOTE");
  lender->SetDatabaseFileName(file);
  auto borrower = std::make_unique<TABSDatabase>();
  borrower->SetHandleShared(true);
  // Differs from the lender's name only in case and has no file name set, so the connection can
  // only be found through the name.
  borrower->SetDatabaseName("quote");
  // The lender has to open first, as the borrower knows no file it could open alone.
  lender->Open();
  borrower->Open();
  EXPECT_EQ(borrower->Handle(), lender->Handle());
  EXPECT_TRUE(borrower->HandleBorrowed());
  EXPECT_FALSE(lender->HandleBorrowed());

  lender->Close();
  // Closing and then destroying the lender covers both ways it can let go. The borrower must still
  // be able to run a transaction afterwards.
  lender.reset();
  ASSERT_TRUE(borrower->Connected());
  EXPECT_TRUE(borrower->TableExists("T"));
  borrower->StartTransaction();
  borrower->Commit();
  borrower->Close();
  // The last one to let go disconnected it.
  EXPECT_EQ(TABSLocalEngine::Current().Registry().Count(), 2);

  // Without HandleShared there is nothing to borrow.
  auto alone = Database("ALONE", file);
  alone->Open();
  EXPECT_FALSE(alone->HandleBorrowed());
}

TEST_F(DatabaseTest, ClosingLetsQueriesGoFirstThenTheRestFromTheLast) {
  auto database = Database("QUOTE", NewFile("t.db"));
  std::vector<std::string> log;
  // The second argument marks a query. All the fakes write into the one log, which gives the order
  // across them.
  FakeDataSet t1("t1", false, log), q1("q1", true, log), t2("t2", false, log), q2("q2", true, log),
      t3("t3", false, log), q3("q3", true, log);
  // A query and a table that keep another use of the database stay in its
  // list: each is asked once, and the close ends.
  q3.StaysAttached = true;
  t3.StaysAttached = true;
  for (FakeDataSet* dataset : {&t1, &q1, &t2, &q2, &t3, &q3}) dataset->Attach(*database);
  database->Open();
  ASSERT_EQ(database->DataSetCount(), 6);
  // Positions count from 0 in the order of attaching, so 1 is q1. The cast makes both pointers the
  // same type for the comparison.
  EXPECT_EQ(&database->GetDataSet(1), static_cast<IAttachedDataSet*>(&q1));
  database->Close();
  // Queries close in list order and the rest backwards: q1, q2, q3, then t3, t2, t1. The two that
  // stay attached appear once each, so the close does not loop on them.
  EXPECT_EQ(log, (std::vector<std::string>{"close q1", "close q2", "close q3", "close t3", "close t2", "close t1"}));
  EXPECT_FALSE(database->Connected());
  // Only q3 and t3 are left.
  EXPECT_EQ(database->DataSetCount(), 2);
}

TEST_F(DatabaseTest, DestroyingADatabaseMakesItsDatasetsForgetIt) {
  auto database = Database("QUOTE", NewFile("t.db"));
  std::vector<std::string> log;
  FakeDataSet table("table", false, log), query("query", true, log), closed("closed", false, log);
  table.StaysAttached = true;
  table.Attach(*database);
  query.Attach(*database);
  database->Open();
  closed.Attach(*database);  // attached, though the database was closed
  closed.StaysAttached = true;
  database.reset();
  // First the close: the query, then the others from the last. Then the two still attached are
  // told to forget the database, this time in list order. The query detached when it closed, so it
  // gets no such call.
  EXPECT_EQ(log, (std::vector<std::string>{"close query", "close closed", "close table", "forget table",
                                           "forget closed"}));
  EXPECT_EQ(table.Database(), nullptr);
  EXPECT_EQ(closed.Database(), nullptr);
  EXPECT_EQ(query.Database(), nullptr);
}

// Syncs of the database file and its journal while `work` runs; whether
// the last event on the database file itself was a sync.
struct SyncsSeen {
  int64_t syncs = 0;
  bool file_synced_last = false;
};
// Records the write events during the work only. The recorder points to a local vector and has to
// be taken out before this function returns.
SyncsSeen SyncsOf(const std::string& file, const std::function<void()>& work) {
  namespace hooks = platform::write_hooks;
  std::vector<hooks::Event> events;
  hooks::SetRecorder(&events);
  work();
  hooks::SetRecorder(nullptr);
  struct stat info {};
  // Events name their file by inode number. The file is looked up after the work, so it must still
  // exist then; without it the key is 0.
  const uint64_t key = ::stat(file.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_ino) : 0;
  SyncsSeen seen;
  for (const hooks::Event& event : events) {
    // Counts syncs of whatever file, the journal included. Only the check below is limited to the
    // database file.
    if (event.kind == hooks::Event::Kind::Sync) ++seen.syncs;
    // Truncates are passed over: write, sync, truncate still counts as synced last, while sync,
    // write does not.
    if (event.file == key && event.kind != hooks::Event::Kind::Truncate) {
      seen.file_synced_last = event.kind == hooks::Event::Kind::Sync;
    }
  }
  return seen;
}

TEST_F(DatabaseTest, CommitsWithoutSyncsAreSyncedOnceWhenTheSettingComesBackOrTheFileCloses) {
  const std::string file = NewFile("t.db", {"T"});
  auto database = Database("QUOTE", file);
  // Set before the open: it applies to it.
  database->SetCommitSyncs(false);
  database->Open();
  SyncsSeen seen = SyncsOf(file, [&] {
    InsertRows(*database, "T", 3);
    CreateTable(*database, "U");
  });
  EXPECT_EQ(seen.syncs, 0);
  // Switching the setting back on must sync the commits made so far at once, without waiting for
  // the next one.
  seen = SyncsOf(file, [&] { database->SetCommitSyncs(true); });
  EXPECT_EQ(seen.syncs, 1);
  EXPECT_TRUE(seen.file_synced_last);
  // Asks only for more than 0, since the number of syncs in an ordinary commit is not the point
  // here.
  EXPECT_GT(SyncsOf(file, [&] { InsertRows(*database, "T", 1); }).syncs, 0);

  // Set while open: at once; the close syncs what it left.
  database->SetCommitSyncs(false);
  EXPECT_EQ(SyncsOf(file, [&] { InsertRows(*database, "U", 2); }).syncs, 0);
  // The setting is still off here, yet the close syncs once, so the commits made without syncs are
  // not left behind.
  seen = SyncsOf(file, [&] { database->Close(); });
  EXPECT_EQ(seen.syncs, 1);
  EXPECT_TRUE(seen.file_synced_last);
  EXPECT_FALSE(std::filesystem::exists(file + "-journal"));

  // Every open starts with syncs on unless the component says otherwise.
  database->SetCommitSyncs(true);
  database->Open();
  // U was created while syncs were off, so this also shows that such a commit is still there after
  // the close and a new open.
  EXPECT_TRUE(database->TableExists("U"));
  EXPECT_GT(SyncsOf(file, [&] { InsertRows(*database, "U", 1); }).syncs, 0);
}

}  // namespace database_test
}  // namespace roz::testing
