// The database registry's sharing rules and the session's operations.
#include <unistd.h>

#include "engine/core/errors/exception.h"
#include "engine/storage/table/database_data.h"
#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/disk/disk_engine_interfaces.h"
#include "tests/datasets/fixtures/bridge_fixture.h"
#include "tests/support/engine_error_checks.h"

namespace roz::testing {
namespace local_session_test {

using test::NativeErrorOf;
using RegistryTest = BridgeTest;

// Both sessions are connected one after the other and stay connected while they are compared.
// Shared says whether they must then hold the very same database data object.
struct SharingCase {
  const char* Name;
  // Settings of the two sessions, paths relative to the test folder; "="
  // marks the path the case makes.
  SessionSettings First;
  SessionSettings Second;
  bool Shared;
};

// Sharing depends on the file that is reached, not on how its path is spelled, and in multi-user
// mode also on the session name, which is compared without regard to case. For MEMORY the file
// setting plays no part.
TEST_F(RegistryTest, SessionsShareOneDatabaseDataExactlyWhenTheyReachOneFile) {
  std::filesystem::create_directories(dir_ / "sub");
  NewFile("data.db");
  // This needs a file system that distinguishes case. Otherwise both names would reach one file
  // and the case that expects two databases would fail.
  NewFile("DATA.DB");
  // A real file with this name shows that only the exact upper-case database name selects the
  // memory database.
  NewFile("memory");
  std::filesystem::create_symlink(dir_ / "data.db", dir_ / "link.db");
  const std::string data = PathOf("data.db");
  const SharingCase cases[] = {
      {"same path", OnFile(data), OnFile(data), true},
      {"dotted path", OnFile(data), OnFile(PathOf("sub/../data.db")), true},
      {"symbolic link", OnFile(data), OnFile(PathOf("link.db")), true},
      {"names differing in case", OnFile(data), OnFile(PathOf("DATA.DB")), false},
      {"multi-user, two names", OnFile(data, "a"), OnFile(data, "b"), false},
      {"multi-user, one name in two cases",
       OnFile(data, "ab"),
       OnFile(data, "AB"),
       true},
      {"MEMORY whatever the file", Named("MEMORY", "x"), Named("MEMORY"), true},
      {"TEMP and MEMORY", Named("TEMP"), Named("MEMORY"), false},
      {"a file named memory", OnFile(PathOf("memory")), Named("MEMORY"), false},
      {"lower-case memory is a file", Named("memory", PathOf("memory")),
       Named("MEMORY"), false},
  };
  for (const SharingCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto first = Connected(c.First);
    auto second = Connected(c.Second);
    // The comparison is by address, which is meaningful only because both sessions are still
    // connected here.
    EXPECT_EQ(first->DatabaseData() == second->DatabaseData(), c.Shared);
  }
  // Every disk database went with its last session.
  EXPECT_EQ(engine_->Registry().Count(), 2);
}

// The disk engine, except that the first connect of a database data puts
// another file at its path just before the engine opens it: the moment
// between the registry's look at the path and the engine's open.
class ReplacingDiskDatabaseData final : public TABSDiskDatabaseData {
 public:
  ReplacingDiskDatabaseData(const TABSDiskDatabaseSettings& settings, std::filesystem::path replacement)
      : TABSDiskDatabaseData(settings), replacement_(std::move(replacement)) {}
  void ConnectSession(TABSBaseSession& session) override {
    // The rename uses the replacement up, so only the first connect swaps the file. Later connects
    // find nothing to move and behave like the base class.
    if (std::filesystem::exists(replacement_)) std::filesystem::rename(replacement_, DatabaseFileName);
    TABSDiskDatabaseData::ConnectSession(session);
  }

 private:
  std::filesystem::path replacement_;
};

TEST_F(RegistryTest, AFileReplacedUnderItsPathIsAnotherDatabase) {
  const std::string path = NewFile("a.db");
  // Builds a database file holding one named table. The session is a temporary that ends with its
  // statement, so the file is closed again before the test moves it.
  auto with_table = [this](const std::string& name, const std::string& table) {
    const std::string file = NewFile(name);
    CreateSample(*Connected(OnFile(file)), table);
    return file;
  };
  CreateSample(*Connected(OnFile(path)), "FIRST");

  // Replaced between two connects: the first session keeps its file, the
  // second gets a database data of its own for the new one.
  auto first = Connected(OnFile(path));
  // Renaming over an open file leaves the old one alive for whoever holds it open. The first
  // session can therefore go on reading FIRST while the path already leads to the new file.
  std::filesystem::rename(with_table("b.db", "SECOND"), path);
  auto second = Connected(OnFile(path));
  EXPECT_NE(first->DatabaseData(), second->DatabaseData());
  EXPECT_TRUE(first->TableExists("FIRST"));
  EXPECT_FALSE(first->TableExists("SECOND"));
  EXPECT_TRUE(second->TableExists("SECOND"));
  first.reset();
  second.reset();
  EXPECT_EQ(engine_->Registry().Count(), 2);

  // Replaced after the registry took the file's identity and before the
  // engine opened it: the connect is refused and leaves nothing behind.
  const std::string replacement = with_table("c.db", "THIRD");
  // The replacement file was built before this call, so the connects that filled it still went
  // through the ordinary disk engine and did not trigger a swap.
  RegisterDiskDatabaseFactory(
      [replacement](const TABSDiskDatabaseSettings& settings) -> std::unique_ptr<TABSDatabaseData> {
        return std::make_unique<ReplacingDiskDatabaseData>(settings, replacement);
      });
  // Session only sets the object up. The connect is made separately below so that its error can be
  // caught.
  auto refused = Session(OnFile(path));
  std::string message;
  EXPECT_EQ(NativeErrorOf([&] { refused->SetConnected(true); }, &message), 30607);
  EXPECT_EQ(message, "Database file '" + path + "' changed while it was opened - Native error: 30607");
  EXPECT_FALSE(refused->GetConnected());
  EXPECT_EQ(engine_->Registry().Count(), 2);
  // The next connect opens the file now at the path.
  refused->SetConnected(true);
  // The failed attempt has already moved the replacement into place, so this connect finds a
  // stable file and sees THIRD. SECOND belonged to the file that was at the path before.
  EXPECT_TRUE(refused->TableExists("THIRD"));
  EXPECT_FALSE(refused->TableExists("SECOND"));
}

TEST_F(RegistryTest, ReconnectAfterLastDisconnectOpensTheFileAnew) {
  const std::string file = NewFile("a.db");
  auto session = Connected(OnFile(file));
  const TABSDatabaseData* first = session->DatabaseData();
  auto other = Connected(OnFile(file));
  // The database data belongs to the sessions together: the first disconnect leaves it open for
  // the other session, and the second one removes it from the registry.
  session->SetConnected(false);
  EXPECT_EQ(engine_->Registry().Count(), 3);  // still open for the other
  other->SetConnected(false);
  EXPECT_EQ(engine_->Registry().Count(), 2);
  session->SetConnected(true);
  // The old address is not compared, because a new object may be placed where the old one was. The
  // registry's count, 2 and then 3 again, shows that the database was closed and reopened.
  EXPECT_NE(session->DatabaseData(), nullptr);
  (void)first;
  EXPECT_EQ(engine_->Registry().Count(), 3);
}

// Unlike a disk database, MEMORY keeps its tables when no session is connected. The inner block
// ends the cursor and the session before a new session looks for the row.
TEST_F(RegistryTest, MemoryTablesSurviveTheLastDisconnect) {
  {
    auto session = Connected(Named("MEMORY"));
    CreateSample(*session, "T");
    OpenCursor cursor(*session, "T");
    ASSERT_EQ(cursor.Insert(1, "kept"), 0);
  }
  auto session = Connected(Named("MEMORY"));
  // The table was created as T, so this lookup also shows that table names are matched without
  // regard to case.
  EXPECT_TRUE(session->TableExists("t"));
  OpenCursor cursor(*session, "T");
  EXPECT_TRUE(cursor.Go(1));
  EXPECT_EQ(cursor.Name(), "kept");
}

TEST_F(RegistryTest, SecondConnectWithAnotherPasswordIsRefusedAndLeavesNothingConnected) {
  const std::string file = NewFile("secret.db", "right");
  auto first = Connected(OnFile(file, "", "right"));
  auto second = Session(OnFile(file, "", "wrong"));
  EXPECT_EQ(NativeErrorOf([&] { second->SetConnected(true); }), 20298);
  EXPECT_FALSE(second->GetConnected());
  // The refused session must not stay in the shared object's list. If it did, the first session's
  // disconnect would not be the last one and the database would remain in the registry.
  EXPECT_EQ(first->DatabaseData()->Sessions().size(), 1U);
  first->SetConnected(false);
  EXPECT_EQ(engine_->Registry().Count(), 2);
}

TEST_F(RegistryTest, CreatingADatabaseThatIsOpenIsRefused) {
  const std::string file = NewFile("open.db");
  auto open = Connected(OnFile(file));
  // The path is spelled differently on purpose: the check for an open database has to recognise
  // the file itself and not just the same text.
  auto creator = Session(OnFile(PathOf("./open.db")));
  EXPECT_EQ(NativeErrorOf([&] { creator->CreateDatabase(); }), 20092);

  auto fresh = Session(OnFile(PathOf("new.db")));
  fresh->CreateDatabase();
  EXPECT_TRUE(std::filesystem::exists(PathOf("new.db")));
  // The three are the base count of two and the database still held by the first session. Creating
  // a database does not leave the creator connected.
  EXPECT_EQ(engine_->Registry().Count(), 3);  // the creator's object is gone again
}

TEST_F(RegistryTest, ConnectRefusedByTheStorageLeavesNoDatabaseBehind) {
  auto session = Session(OnFile(PathOf("missing.db")));
  // Only the presence of an error is checked, not a certain code. What matters is the state
  // afterwards: no connection and no entry in the registry.
  EXPECT_NE(NativeErrorOf([&] { session->SetConnected(true); }), 0);
  EXPECT_FALSE(session->GetConnected());
  EXPECT_EQ(engine_->Registry().Count(), 2);
}

using SessionTest = BridgeTest;

TEST_F(SessionTest, CommitAndRollbackOutsideATransactionAreRefused) {
  auto session = Connected(Named("MEMORY"));
  EXPECT_EQ(NativeErrorOf([&] { session->Commit(TFlushOnCommit::No); }), 20229);
  EXPECT_EQ(NativeErrorOf([&] { session->Rollback(); }), 20229);
}

TEST_F(SessionTest, TransactionChangesReachTheFileOnlyWhenCommitted) {
  const std::string file = NewFile("t.db");
  auto session = Connected(OnFile(file));
  CreateSample(*session, "T");
  OpenCursor cursor(*session, "T");

  session->StartTransaction();
  ASSERT_EQ(cursor.Insert(1, "rolled back"), 0);
  // The insert has succeeded for this session, but the rows counted in the file must still be 0
  // until the commit.
  EXPECT_EQ(CommittedRows(file, "T", TMultiUserObserver::No), 0);
  session->Rollback();
  EXPECT_FALSE(session->InTransaction);
  EXPECT_FALSE(cursor.Go(1));
  // The rollback has to undo the record counter as well as the row, or the two would disagree.
  EXPECT_EQ(cursor.cursor.GetRecordCount(), 0);

  // The same cursor is used again after the rollback, so it must still be fit for a new
  // transaction.
  session->StartTransaction();
  ASSERT_EQ(cursor.Insert(2, "committed"), 0);
  EXPECT_EQ(CommittedRows(file, "T", TMultiUserObserver::No), 0);
  session->Commit(TFlushOnCommit::Yes);
  EXPECT_EQ(CommittedRows(file, "T", TMultiUserObserver::No), 1);
  EXPECT_TRUE(cursor.Go(2));
}

TEST_F(SessionTest, FlushTrimAndRepairModeReachTheDiskDatabase) {
  const std::string file = NewFile("f.db");
  auto session = Connected(OnFile(file));
  auto* database = AsDiskDatabase(session->DatabaseData());
  ASSERT_NE(database, nullptr);
  const auto empty_size = std::filesystem::file_size(file);
  // A filled table grows the file; once it is emptied, trimming cuts the
  // unused pages off its end.
  CreateSample(*session, "Big");
  {
    OpenCursor big(*session, "Big");
    session->StartTransaction();
    for (int32_t id = 0; id < 2000; ++id) ASSERT_EQ(big.Insert(id, "row " + std::to_string(id)), 0);
    session->Commit(TFlushOnCommit::No);
  }
  // The commit above did not ask for a flush, so the database is flushed here before the file is
  // measured.
  session->FlushDatabase();
  const auto filled_size = std::filesystem::file_size(file);
  ASSERT_GT(filled_size, empty_size);
  {
    TABSLocalCursor emptier;
    emptier.Session = session.get();
    emptier.TableName = "Big";
    emptier.EmptyTable();
  }
  // Measured after the emptying and before the trim, so that the shrinking checked below is the
  // work of TrimDatabaseFile alone.
  const auto emptied_size = std::filesystem::file_size(file);
  session->TrimDatabaseFile();
  EXPECT_LT(std::filesystem::file_size(file), emptied_size);

  EXPECT_FALSE(session->GetRepairNeeded());
  session->SetRepairNeeded(true);
  EXPECT_TRUE(database->GetRepairMode());
  EXPECT_TRUE(session->GetRepairNeeded());

  auto memory = Connected(Named("MEMORY"));
  memory->TrimDatabaseFile();  // nothing to trim
  memory->SetRepairNeeded(true);
  // A memory database has no repair mode: the request is accepted without an error and has no
  // effect.
  EXPECT_FALSE(memory->GetRepairNeeded());
}

TEST_F(SessionTest, TableListsConnectForTheirOwnDuration) {
  const std::string file = NewFile("l.db");
  {
    auto session = Connected(OnFile(file));
    CreateSample(*session, "Parts");
  }
  // This session is deliberately left unconnected. GetTablesList and TableExists each connect for
  // the call and disconnect again, which is why the registry is back at two in the end.
  auto session = Session(OnFile(file));
  std::vector<std::string> tables;
  session->GetTablesList(tables);
  EXPECT_EQ(tables, std::vector<std::string>{"Parts"});
  EXPECT_TRUE(session->TableExists("parts"));
  EXPECT_FALSE(session->GetConnected());
  EXPECT_EQ(engine_->Registry().Count(), 2);
}

}  // namespace local_session_test
}  // namespace roz::testing
