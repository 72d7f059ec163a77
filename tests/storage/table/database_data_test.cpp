// TABSDatabaseData over the test engine: sessions, finding table data by
// name, commit and rollback order, and freeing through the registry, also
// while other threads connect.
#include "engine/storage/table/database_data.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/storage/table/table_data.h"
#include "tests/core/fixtures/fake_session.h"
#include "tests/storage/test_engine/test_index.h"
#include "tests/storage/test_engine/test_sql_services.h"
#include "tests/storage/test_engine/test_table.h"

namespace roz::test {
namespace database_data_test {

using roz::testing::FakeSession;

// Both cursors name the same table in different case, so the second GetTableData has to return the
// object the first one made, and TablesMade stays at 1. "Price" is a prefix of the stored name and
// must not match, since the whole name is compared.
TEST(DatabaseData, GetTableDataMakesTheObjectOnceAndFindsItInAnyCase) {
  TestDatabaseData db;
  FakeSession session(1);
  TestCursor upper(session, "PRICES");
  TestCursor lower(session, "prices");
  TABSTableData& made = db.GetTableData(upper);
  EXPECT_EQ(&db.GetTableData(lower), &made);
  EXPECT_EQ(db.FindTableData(lower), &made);
  EXPECT_EQ(db.TablesMade, 1);
  EXPECT_TRUE(db.TableExists("Prices"));
  EXPECT_FALSE(db.TableExists("Price"));
}

TEST(DatabaseData, NamesCompareByTheLocaleUpperCase) {
  // Full-width Latin letters change case by the locale, not by ASCII rules.
  TestDatabaseData db;
  FakeSession session(1);
  TestCursor wide_upper(session, "\xA3\xC1\xA3\xC2");  // ＡＢ in GBK
  // Each letter differs from its capital only in the second byte, 0xE1 against 0xC1. ASCII
  // upper-casing leaves bytes above 0x7F alone, so it would keep the two names apart and the
  // lookup below would fail.
  TestCursor wide_lower(session, "\xA3\xE1\xA3\xE2");  // ａｂ
  TABSTableData& made = db.GetTableData(wide_upper);
  EXPECT_EQ(db.FindTableData(wide_lower), &made);
  EXPECT_TRUE(db.TableExists("\xA3\xE1\xA3\xE2"));
}

TEST(DatabaseData, ConnectAndDisconnect) {
  TestDatabaseData db;
  FakeSession a(5);
  FakeSession b(6);
  db.ConnectSession(a);
  db.ConnectSession(b);
  // The session was built with 5 but reads 0 once it has connected first, so connecting assigns
  // the number.
  EXPECT_EQ(a.SessionID, 0);
  EXPECT_EQ(db.Sessions().size(), 2u);
  db.DisconnectSession(a);
  ASSERT_EQ(db.Sessions().size(), 1u);
  // Removal goes by the session object, and the one that stays moves up to index 0.
  EXPECT_EQ(db.Sessions()[0], &b);
}

// A table data that notes when its RollbackSession runs, and what the
// page manager holds for the session at that moment.
class RollbackNotingTable : public TestTableData {
 public:
  RollbackNotingTable(TestDatabaseData& db, std::vector<std::string>& log) : TestTableData(db, "T"), log_(log) {}
  void RollbackSession(int32_t session_id) override {
    const TABSSessionPages* pages =
        DatabaseData().PageManager() ? DatabaseData().PageManager()->FindSessionPages(session_id) : nullptr;
    // -1 means there is no page manager or it has no entry for the session, while 0 means an entry
    // whose dirty list is empty.
    log_.push_back("table rollback, dirty " +
                   std::to_string(pages != nullptr ? pages->DirtyPages.Count() : -1));
  }

 private:
  std::vector<std::string>& log_;
};

TEST(DatabaseData, RollbackDropsPagesFirstThenEveryTable) {
  TestDatabaseData db;
  std::vector<std::string> log;
  db.AddTableData(std::make_unique<RollbackNotingTable>(db, log));
  db.AddTableData(std::make_unique<RollbackNotingTable>(db, log));
  // Session 1 gets a page before it rolls back. The log must then read 0 for both tables: the
  // session's entry is still there, but its dirty pages are gone before the first table is called.
  TABSPage* page = db.Store().AddPage(1, ptTableRecord);
  db.Store().PutPage(*page);
  db.Rollback(1);
  EXPECT_EQ(log, (std::vector<std::string>{"table rollback, dirty 0", "table rollback, dirty 0"}));
}

TEST(DatabaseData, RollbackWithoutPageManagerStillReachesEveryTable) {
  TestDatabaseData db;
  db.SetPageManager(nullptr);
  std::vector<std::string> log;
  db.AddTableData(std::make_unique<RollbackNotingTable>(db, log));
  db.Rollback(1);
  EXPECT_EQ(log, (std::vector<std::string>{"table rollback, dirty -1"}));
  db.Commit(1, TFlushOnCommit::No);  // nothing to do, nothing raised
}

TEST(DatabaseData, FreeIfUnusedFreesOnlyAfterTheLastSessionLeft) {
  TestSQLServices services;
  ScopedSQLServices installed(services);
  FakeSession session(1);
  TABSDatabaseData& db =
      services.Registry.Connect("db", session, [] { return std::make_unique<TestDatabaseData>(); });
  // The session is still connected, so this call must leave the object registered. The Disconnect
  // below removes the last session and frees it, after which db no longer refers to a live object.
  db.FreeIfUnused();
  EXPECT_EQ(services.Registry.Count(), 1);
  services.Registry.Disconnect(db, session);
  EXPECT_EQ(services.Registry.Count(), 0);
}

TEST(DatabaseData, ConnectRacesTheLastDisconnect) {
  TestSQLServices services;
  ScopedSQLServices installed(services);
  auto make = [] { return std::make_unique<TestDatabaseData>(); };
  constexpr int kThreads = 4;
  constexpr int kRounds = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while threads run. The services and the
    // maker are captured by reference and outlive the threads, which are joined below.
    threads.emplace_back([&services, &make, t] {
      FakeSession session(t);
      for (int round = 0; round < kRounds; ++round) {
        TABSDatabaseData& db = services.Registry.Connect("shared", session, make);
        {
          // The object stays alive while this session is connected.
          TABSDatabaseData::LockGuard guard(db);
          std::vector<std::string> tables;
          db.GetTablesList(tables);
          db.ConnectSession(session);
          db.DisconnectSession(session);
        }
        // This may free the object, so it comes after the guard's scope has closed; otherwise the
        // guard would release a lock inside a destroyed object.
        services.Registry.Disconnect(db, session);
      }
    });
  }
  // Joining first makes the count final: all 4 x 300 = 1200 connects have had their disconnect, so
  // nothing may stay registered.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(services.Registry.Count(), 0);
}

}  // namespace database_data_test
}  // namespace roz::test
