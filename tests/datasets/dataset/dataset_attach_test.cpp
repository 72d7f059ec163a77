// Attaching a dataset to its database: by component, by a temporary
// component, and the name rules.
#include <gmock/gmock.h>

#include "engine/datasets/session/session.h"
#include "platform/db/database_error.h"
#include "tests/support/dataset_test.h"
#include "tests/support/engine_error_checks.h"

namespace roz::testing {
namespace dataset_attach_test {

using test::NativeErrorOf;

// Ties datasets to databases by name and checks when that tie begins and ends. Opening a dataset
// finds the named component or has the session make a temporary one, the dataset's flags hold it,
// and the last flag to go lets it go; closing or destroying the database cuts the tie from the
// other side. DatabaseErrorOf returns the text of a DatabaseError, or an empty string if nothing
// was thrown, and lets other exceptions through. Failures known by number go through NativeErrorOf
// instead.
std::string DatabaseErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const platform::DatabaseError& error) {
    return error.what();
  }
  return {};
}

TEST_F(DataSetTest, AttachesThroughANamedComponentAndLetsGoWithTheLastFlag) {
  auto database = NewDatabase("QUOTE");
  CreateSample(*database->Handle(), "T");
  auto dataset = DataSetOn("QUOTE", "T");
  dataset->Open();
  EXPECT_EQ(dataset->Database(), database.get());
  EXPECT_EQ(database->DataSetCount(), 1);
  EXPECT_EQ(database->UseCount(), 1);
  EXPECT_TRUE(dataset->DBFlag(TABSDataSet::kCursorFlag));
  // Flag 3 is a second hold beside kCursorFlag, which Open has set. Close gives up only its own
  // flag, so the dataset stays attached until flag 3 is cleared too.
  dataset->SetDBFlag(3, true);
  dataset->Close();
  // Another flag still holds the database.
  EXPECT_EQ(dataset->Database(), database.get());
  dataset->SetDBFlag(3, false);
  EXPECT_EQ(dataset->Database(), nullptr);
  EXPECT_EQ(database->DataSetCount(), 0);
  EXPECT_EQ(database->UseCount(), 0);
  // A use count of 0 does not disconnect this component.
  EXPECT_TRUE(database->Connected());
}

TEST_F(DataSetTest, ATemporaryComponentIsMadeForANameAndFreedOrKeptByTheSessionsRule) {
  TABSSession& session = TABSEngineRuntime::DefaultSession();
  {
    // Table M is made through a temporary component that is given back at once. The passes below
    // still find M after that component is freed, so the table does not depend on it.
    TABSDatabase& maker = session.OpenDatabase("MEMORY", nullptr);
    CreateSample(*maker.Handle(), "M");
    session.CloseDatabase(maker);
  }
  for (const bool keep : {false, true}) {
    session.SetKeepConnections(keep);
    // Frees a component left from before, so that Open has to make a new one under the setting of
    // this pass.
    if (TABSDatabase* left = session.FindDatabase("MEMORY")) session.FreeTemporary(*left);
    auto dataset = DataSetOn("MEMORY", "M");
    dataset->Open();
    ASSERT_NE(dataset->Database(), nullptr);
    EXPECT_TRUE(dataset->Database()->Temporary());
    EXPECT_EQ(session.FindDatabase("MEMORY"), dataset->Database());
    dataset->Close();
    EXPECT_EQ(dataset->Database(), nullptr);
    EXPECT_EQ(session.FindDatabase("MEMORY") != nullptr, keep) << keep;
  }
}

TEST_F(DataSetTest, NameRulesAreChecked) {
  auto database = NewDatabase("QUOTE");
  CreateSample(*database->Handle(), "T");

  auto blank = DataSetOn("", "T");
  EXPECT_EQ(DatabaseErrorOf([&] { blank->Open(); }), "DatabaseName property is blank");
  EXPECT_FALSE(blank->Active());

  auto unknown_session = DataSetOn("QUOTE", "T", "NO_SUCH_SESSION");
  // An unknown session is reported with an engine number, and the dataset ends up neither active
  // nor attached.
  EXPECT_EQ(NativeErrorOf([&] { unknown_session->Open(); }), 20002);
  EXPECT_FALSE(unknown_session->Active());
  EXPECT_EQ(unknown_session->Database(), nullptr);

  auto dataset = DataSetOn("QUOTE", "T");
  // One flag is enough to count as open: the dataset has no cursor here, yet its database name is
  // locked until the flag is cleared.
  dataset->SetDBFlag(5, true);
  EXPECT_EQ(DatabaseErrorOf([&] { dataset->SetDatabaseName("OTHER"); }),
            "Cannot perform this operation on an open database");
  EXPECT_EQ(dataset->DatabaseName(), "QUOTE");
  dataset->SetDBFlag(5, false);
  dataset->SetDatabaseName("OTHER");
  EXPECT_EQ(dataset->DatabaseName(), "OTHER");
}

TEST_F(DataSetTest, TheInMemoryNameIsStoredAsItsLiteral) {
  for (const char* name : {"memory", "Memory", "MEMORY"}) {
    test::TableDataSet dataset;
    dataset.SetDatabaseName(name);
    EXPECT_EQ(dataset.DatabaseName(), "MEMORY") << name;
    EXPECT_TRUE(dataset.InMemory()) << name;
  }
  test::TableDataSet dataset;
  dataset.SetDatabaseName("QUOTE");
  EXPECT_FALSE(dataset.InMemory());
  // Switching to in-memory replaces the name QUOTE by the literal, so the name and the mode cannot
  // disagree.
  dataset.SetInMemory(true);
  EXPECT_EQ(dataset.DatabaseName(), "MEMORY");

  // A lower-case name reaches the shared in-memory database, not a disk one.
  TABSSession& session = TABSEngineRuntime::DefaultSession();
  // Holds the in-memory database while the lower-case dataset works. M exists only there, so Open
  // would fail if "memory" led anywhere else.
  TABSDatabase& memory = session.OpenDatabase("MEMORY", nullptr);
  CreateSample(*memory.Handle(), "M");
  auto lower = DataSetOn("memory", "M");
  lower->Open();
  AppendRows(*lower, {{1, "a"}});
  EXPECT_EQ(lower->RecordCount(), 1);
  lower->Close();
  session.CloseDatabase(memory);
}

TEST_F(DataSetTest, CurrentVersionReadsTheVersionWhateverWasStored) {
  test::TableDataSet dataset;
  dataset.SetCurrentVersion("1.00");
  // The setter takes "1.00" without complaint and drops it. The trailing space belongs to the
  // expected text.
  EXPECT_EQ(dataset.CurrentVersion(), "5.16 ");
}

TEST_F(DataSetTest, ClosingTheDatabaseClosesTheDataset) {
  auto database = NewDatabase("QUOTE");
  CreateSample(*database->Handle(), "T");
  auto dataset = DataSetOn("QUOTE", "T");
  dataset->Open();
  database->Close();
  EXPECT_FALSE(dataset->Active());
  EXPECT_EQ(dataset->Database(), nullptr);
  EXPECT_EQ(database->DataSetCount(), 0);
  // Destroying the database with the dataset open: the dataset forgets it.
  dataset->Open();
  database.reset();
  EXPECT_EQ(dataset->Database(), nullptr);
}

}  // namespace dataset_attach_test
}  // namespace roz::testing
