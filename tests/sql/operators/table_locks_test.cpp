// The statement locks a plan takes through its table operators: all or
// nothing, giving back only what the round took, and MEMORY tables.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/datasets/session/session.h"
#include "tests/support/multi_user_sessions.h"
#include "tests/support/sql_database_test.h"

namespace roz::testing {
namespace table_locks_test {

// Two table operators side by side, as a join holds them.
class TwoInputs : public TABSAO {
 public:
  TwoInputs(std::unique_ptr<TABSAO> left, std::unique_ptr<TABSAO> right)
      : TABSAO(std::move(left), std::move(right), "", "") {
    Materialized = false;
  }
};

class TableLocksTest : public SqlDatabaseTest {
 protected:
  static std::unique_ptr<TABSAOTable> On(const std::string& database, const std::string& session,
                                         const std::string& table) {
    auto result = std::make_unique<TABSTable>();
    result->SetSessionName(session);
    result->SetDatabaseName(database);
    result->SetTableName(table);
    return std::make_unique<TABSAOTable>(table, "", nullptr, std::move(result));
  }
};

TEST_F(TableLocksTest, AConflictingLockFailsTheRoundAndLeavesNoLockBehind) {
  CreateTable("A", {{"ID", "INTEGER"}});
  CreateTable("B", {{"ID", "INTEGER"}});
  database_.reset();
  // A session of its own for each side, standing for another process.
  test::MultiUserSessions users((dir_ / "t.db").string());
  users.Open("MINE", "MINE_DB", true);
  users.Open("THEIRS", "THEIR_DB", true);

  TwoInputs plan(On("MINE_DB", "MINE", "A"), On("MINE_DB", "MINE", "B"));
  ASSERT_TRUE(plan.OpenTables());
  auto their_b = On("THEIR_DB", "THEIRS", "B");
  ASSERT_TRUE(their_b->OpenTables());
  ASSERT_TRUE(their_b->ResultTable->Cursor()->LockTable({.LockKind = kWriteLock, .Tries = 1, .DelayMs = 0, .Flag = true}));
  const int32_t sleeps_before = waiter_.Sleeps;
  EXPECT_FALSE(plan.LockTables());
  EXPECT_TRUE(plan.Left->TablesLocked);
  EXPECT_FALSE(plan.Right->TablesLocked);
  EXPECT_GT(waiter_.Sleeps, sleeps_before);
  EXPECT_TRUE(plan.UnlockTables());
  EXPECT_FALSE(plan.Left->TablesLocked);

  // Nothing of ours is left on A: the other process can write-lock it.
  auto their_a = On("THEIR_DB", "THEIRS", "A");
  ASSERT_TRUE(their_a->OpenTables());
  auto& their_cursor = *their_a->ResultTable->Cursor();
  EXPECT_TRUE(their_cursor.LockTable({.LockKind = kWriteLock, .Tries = 1, .DelayMs = 0, .Flag = true}));
  their_cursor.UnlockTable(kWriteLock, TIgnoreIfNotHeld::No);

  their_b->ResultTable->Cursor()->UnlockTable(kWriteLock, TIgnoreIfNotHeld::No);
  EXPECT_TRUE(plan.LockTables());
  EXPECT_TRUE(plan.Left->TablesLocked);
  EXPECT_TRUE(plan.Right->TablesLocked);
  EXPECT_TRUE(plan.UnlockTables());
}

TEST_F(TableLocksTest, MemoryAndTempTablesAlwaysLock) {
  CreateTable("M", {{"ID", "INTEGER"}}, {}, true);
  auto op = TableOp("M", "", true);
  ASSERT_TRUE(op->OpenTables());
  EXPECT_TRUE(op->LockTables());
  EXPECT_TRUE(op->UnlockTables());
  // A closed table cannot be locked.
  op->ResultTable->Close();
  EXPECT_FALSE(op->LockTables());
}

}  // namespace table_locks_test
}  // namespace roz::testing
