// A statement on a table another session or process holds write-locked:
// opening the table reads nothing, so the statement reaches its lock rounds
// and fails with "Table is locked" once every round is refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/session/session.h"
#include "engine/storage/locks/table_lock_manager.h"
#include "tests/support/child_process.h"
#include "tests/support/multi_user_sessions.h"
#include "tests/support/sql_database_test.h"

namespace roz::testing {
namespace select_lock_test {

// The statement's rounds: 900, each followed by a 100 ms pause.
constexpr uint64_t kRoundsMs = 900 * 100;

constexpr TABSTableLockRequest kWriteLockRequest{.LockKind = lkWrite, .Tries = 1, .DelayMs = 0, .Flag = true};

class SelectLockTest : public SqlDatabaseTest {
 protected:
  void SetUp() override {
    SqlDatabaseTest::SetUp();
    CreateTable("t", {{"A", "INTEGER"}, {"B", "STRING", 10}}, {{"BY_A", {"A"}}});
    Fill("t", {{"1", "a"}, {"2", "b"}});
    database_.reset();
    users_.emplace(PathOf("t.db"));
  }
  void TearDown() override {
    holder_.reset();
    processor_.reset();
    query_.Close();
    users_.reset();
    SqlDatabaseTest::TearDown();
  }

  // A multi-user database component "db<name>" in its own session <name>.
  void OpenSession(const std::string& name) { users_->Open(name, "db" + name, true); }

  void UseSession(const std::string& name) {
    query_.SetDatabaseName("db" + name);
    query_.SetSessionName(name);
  }

  static std::unique_ptr<TABSTable> OpenTable(const std::string& session) {
    auto table = std::make_unique<TABSTable>();
    table->SetDatabaseName("db" + session);
    table->SetSessionName(session);
    table->SetTableName("t");
    table->Open();
    return table;
  }

  // What the text gives, and how long its waits took on the fake clock.
  std::string ExecTimed(const std::string& sql, uint64_t& waited_ms) {
    const uint64_t before = waiter_.NowMs();
    std::string outcome = Exec(sql);
    waited_ms = waiter_.NowMs() - before;
    return outcome;
  }

  std::optional<test::MultiUserSessions> users_;
  std::unique_ptr<TABSTable> holder_;
};

TEST_F(SelectLockTest, AnotherSessionsWriteLockFailsTheStatementAfterItsRounds) {
  OpenSession("A");
  OpenSession("B");
  UseSession("A");
  holder_ = OpenTable("B");
  ASSERT_TRUE(holder_->Cursor()->LockTable(kWriteLockRequest));
  // UPDATE reads through the same statement before it changes anything.
  for (const char* sql : {"select * from t", "select B from t where A = 2", "update t set A = A + 10"}) {
    SCOPED_TRACE(sql);
    uint64_t waited_ms = 0;
    EXPECT_EQ(ExecTimed(sql, waited_ms), "error 20225: Table is locked");
    EXPECT_GE(waited_ms, kRoundsMs);
    EXPECT_THAT(TempTables(), ::testing::IsEmpty());
  }
  ASSERT_TRUE(holder_->Cursor()->UnlockTable(lkWrite, TIgnoreIfNotHeld::No));

  // Without the lock the same statements run at once.
  uint64_t waited_ms = 0;
  EXPECT_EQ(ExecTimed("update t set A = A + 10", waited_ms), "ok 2");
  EXPECT_EQ(waited_ms, 0u);
  EXPECT_EQ(Run("select A, B from t"), (testing::Rows{{"11", "a"}, {"12", "b"}}));
  // The failed runs left no lock behind: the write lock is had at once.
  EXPECT_TRUE(holder_->Cursor()->LockTable(kWriteLockRequest));
  EXPECT_TRUE(holder_->Cursor()->UnlockTable(lkWrite, TIgnoreIfNotHeld::No));
}

TEST_F(SelectLockTest, AnotherProcessesWriteLockFailsTheStatementAfterItsRounds) {
  test::HoldingChild child([&](const test::HoldingChild::Held& held) {
    OpenSession("B");
    auto table = OpenTable("B");
    held(table->Cursor()->LockTable(kWriteLockRequest) ? 'h' : test::HoldingChild::kFailed);
    table->Cursor()->UnlockTable(lkWrite, TIgnoreIfNotHeld::No);
  });
  ASSERT_TRUE(child.Started());
  ASSERT_EQ(child.Status(), 'h');

  OpenSession("A");
  UseSession("A");
  uint64_t waited_ms = 0;
  EXPECT_EQ(ExecTimed("select * from t where A = 1", waited_ms), "error 20225: Table is locked");
  EXPECT_GE(waited_ms, kRoundsMs);
  EXPECT_THAT(TempTables(), ::testing::IsEmpty());

  child.Release();
  EXPECT_EQ(child.ExitCode(), 0) << child.Describe();
  EXPECT_EQ(Run("select A, B from t where A = 1"), (testing::Rows{{"1", "a"}}));
}

}  // namespace select_lock_test
}  // namespace roz::testing
