// Data changes against locks another session of this process holds: a
// record lock (UPDATE retries its attempts and, once the lock goes, counts
// each row once; DELETE rolls back at once) and the table's write lock
// (every try fails while another session holds the transaction-write lock,
// and the statement raises its "Table is locked" code).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/session/session.h"
#include "engine/sql/statements/dml/delete_statement.h"
#include "engine/sql/statements/dml/statement_locks.h"
#include "engine/sql/statements/dml/update_statement.h"
#include "tests/support/multi_user_sessions.h"
#include "tests/support/sql_database_test.h"

namespace roz::testing {
namespace dml_lock_test {

// Counts every pause and the statements' 100 ms pauses between attempts;
// after a given number of those it runs a hook (the holder lets go).
class AttemptWaiter final : public TABSLockWaiter {
 public:
  uint64_t NowMs() override { return now_ms_; }
  void SleepMs(int32_t milliseconds) override {
    now_ms_ += static_cast<uint64_t>(milliseconds > 0 ? milliseconds : 0);
    ++Sleeps;
    if (milliseconds != TABSSQLUpdate::kAttemptPauseMs) return;
    ++AttemptPauses;
    if (AttemptPauses == ReleaseAfter && Release) Release();
  }

  int32_t Sleeps = 0;
  int32_t AttemptPauses = 0;
  int32_t ReleaseAfter = -1;
  std::function<void()> Release;

 private:
  uint64_t now_ms_ = 1000;
};

class DmlLockTest : public SqlDatabaseTest {
 protected:
  void SetUp() override {
    SqlDatabaseTest::SetUp();
    CreateTable("t", {{"A", "INTEGER"}, {"B", "STRING", 10}}, {{"BY_A", {"A"}}});
    Fill("t", {{"1", "a"}, {"2", "b"}, {"2", "c"}});
    database_.reset();
    runtime_.reset();
    TABSLocalEngineOptions options;
    options.Waiter = &waiter_;
    runtime_ = std::make_unique<TABSEngineRuntime>(options);
    // Two sessions of this process on the file, both multi-user.
    users_.emplace((dir_ / "t.db").string());
    for (const char* name : {"A", "B"}) users_->Open(name, std::string("db") + name, true);
    query_.SetDatabaseName("dbA");
    query_.SetSessionName("A");
    holder_ = std::make_unique<TABSTable>();
    holder_->SetDatabaseName("dbB");
    holder_->SetSessionName("B");
    holder_->SetTableName("t");
    holder_->Open();
  }
  void TearDown() override {
    holder_.reset();
    processor_.reset();
    query_.Close();
    users_.reset();
    SqlDatabaseTest::TearDown();
  }

  // Session B edits the last row, which locks it.
  void LockLastRow() {
    holder_->Last();
    holder_->Edit();
    waiter_.Release = [this] { holder_->Cancel(); };
  }

  testing::Rows StoredRows() {
    holder_.reset();
    TABSTable table;
    table.SetDatabaseName("dbA");
    table.SetSessionName("A");
    table.SetTableName("t");
    table.Open();
    testing::Rows rows;
    for (table.MoveFirst(); !table.Eof(); table.MoveNext()) {
      rows.push_back({table.Fields(0).AsString(), table.Fields(1).AsString()});
    }
    return rows;
  }

  AttemptWaiter waiter_;
  std::optional<test::MultiUserSessions> users_;
  std::unique_ptr<TABSTable> holder_;
};

// The cursor's own tries of a locked record, 100 ms apart.
constexpr int32_t kRecordTries = 15;

TEST_F(DmlLockTest, AnUpdateMeetingALockedRowTriesEveryAttemptThenRaises) {
  LockLastRow();
  EXPECT_EQ(Exec("update t set A = A + 10"), "engine -12");
  EXPECT_EQ(waiter_.AttemptPauses, TABSSQLUpdate::kAttempts * kRecordTries + TABSSQLUpdate::kAttempts - 1);
  EXPECT_EQ(StoredRows(), (testing::Rows{{"1", "a"}, {"2", "b"}, {"2", "c"}}));
}

TEST_F(DmlLockTest, AnUpdateWhoseLockGoesCountsEachRowOnce) {
  LockLastRow();
  // The lock goes in the pause after the first attempt; the second one
  // counts each row once.
  waiter_.ReleaseAfter = kRecordTries + 1;
  EXPECT_EQ(Exec("update t set A = A + 10"), "ok 3");
  EXPECT_EQ(waiter_.AttemptPauses, kRecordTries + 1);
  EXPECT_EQ(StoredRows(), (testing::Rows{{"11", "a"}, {"12", "b"}, {"12", "c"}}));
}

TEST_F(DmlLockTest, ADeleteMeetingALockedRowRollsBackAtOnce) {
  LockLastRow();
  // Rows found through the table's cursor, and through the internal SELECT.
  for (const auto& [sql, through_cursor] :
       {std::pair{"delete from t", true}, std::pair{"delete from t where A = 2", true},
        std::pair{"delete from t where A in (select A from t where A = 2)", false}}) {
    SCOPED_TRACE(sql);
    waiter_.AttemptPauses = 0;
    EXPECT_EQ(Exec(sql), "engine -12");
    const auto* command = dynamic_cast<const TABSSQLDelete*>(processor_->CurrentCommand());
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->FoundThroughCursor, through_cursor);
    // The record's own tries only: a DELETE makes one attempt.
    EXPECT_EQ(waiter_.AttemptPauses, kRecordTries);
  }
  EXPECT_EQ(StoredRows(), (testing::Rows{{"1", "a"}, {"2", "b"}, {"2", "c"}}));
}

TEST_F(DmlLockTest, EveryTryOfTheWriteLockFails) {
  // Session B's transaction-write lock keeps the write lock from being
  // taken, while reading stays possible.
  ASSERT_TRUE(
      holder_->Cursor()->LockTable({.LockKind = kTransactionWriteLock, .Tries = 1, .DelayMs = 0, .Flag = true}));
  struct Case {
    const char* sql;
    const char* outcome;
  };
  for (const Case& c : {Case{"update t set A = A + 10", "error 20223: Table is locked"},
                        Case{"delete from t where A > 0", "error 20223: Table is locked"},
                        Case{"insert into t select A + 10, B from t", "error 20224: Table is locked"}}) {
    SCOPED_TRACE(c.sql);
    waiter_.Sleeps = 0;
    EXPECT_EQ(Exec(c.sql), c.outcome);
    EXPECT_EQ(waiter_.Sleeps, TABSStatementTableLocks::kWriteLockTries);
    EXPECT_THAT(TempTables(), ::testing::IsEmpty());
  }
  EXPECT_TRUE(holder_->Cursor()->UnlockTable(kTransactionWriteLock, TIgnoreIfNotHeld::No));
  EXPECT_EQ(StoredRows(), (testing::Rows{{"1", "a"}, {"2", "b"}, {"2", "c"}}));
}

}  // namespace dml_lock_test
}  // namespace roz::testing
