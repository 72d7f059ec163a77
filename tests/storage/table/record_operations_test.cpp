// Record operations as a table: insert, update and delete, each failing at
// each of its steps (record manager False or raising, old entries out, new
// entries in, at the first and at a later index), outside a transaction,
// inside one, and with a batching cursor. A failure is reported unchanged
// and leaves the session's pages, the counters, the index stamps and the
// cursor as they were; later work commits consistently.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/core/values/variant.h"
#include "engine/storage/table/index_manager.h"
#include "tests/core/fixtures/fake_session.h"
#include "tests/storage/test_engine/session_pages_snapshot.h"
#include "tests/storage/test_engine/test_index.h"
#include "tests/storage/test_engine/test_record_manager.h"
#include "tests/storage/test_engine/test_table.h"

namespace roz::test {
namespace record_operations_test {

using roz::testing::FakeSession;

// Arms one failure at one step of a record operation and checks that nothing of the operation
// stays behind. Cases lists the steps, and the parameterised test crosses them with the three
// contexts. For each pair a fresh RecordTable with three rows and two indexes is set up, pages and
// Stamps are taken, the operation runs into the failure, and both are taken again and compared.
// Then one more insert and, where needed, a commit show that the table still works.
enum class Op { Insert, Update, Delete };
// CaseName uses the value as an index into its list of names, so a new value goes in at the same
// place there.
enum class Context { None, Transaction, Batch };

struct FailureCase {
  Op op;
  std::string step;  // injector step
  TFailMode mode;
};

class RecordTable {
 public:
  RecordTable() : session_(1), cursor_(session_, "T") {
    table_ = &CreateTestTable(db_, cursor_, {{"ID", atInteger}, {"NAME", atString, 20}},
                              {{"IX_ID", {"ID"}}, {"IX_NAME", {"NAME"}}});
    for (int id = 1; id <= 3; ++id) Insert(id, std::string(1, static_cast<char>('a' + id - 1)));
  }

  bool Insert(int id, const std::string& name) {
    cursor_.ClearRecord();
    cursor_.SetInt(0, id);
    cursor_.SetText(1, name);
    return static_cast<bool>(table_->InsertRecord(cursor_));
  }
  // ASSERT_TRUE can only stand in a function that returns void, so the move is kept apart from
  // Update and Delete, which return bool.
  void MoveTo(int id) { ASSERT_TRUE(MoveToRecord(cursor_, 0, id)); }
  bool Update(int id, const std::string& name) {
    MoveTo(id);
    // The old record has to be kept before the name changes, because its values are what the old
    // index entries were made from.
    cursor_.KeepOldRecord();
    cursor_.SetText(1, name);
    return static_cast<bool>(table_->UpdateRecord(cursor_));
  }
  bool Delete(int id) {
    MoveTo(id);
    return static_cast<bool>(table_->DeleteRecord(cursor_));
  }
  bool Run(Op op) {
    switch (op) {
      case Op::Insert: return Insert(5, "e");
      case Op::Update: return Update(2, "x");
      case Op::Delete: return Delete(2);
    }
    return false;
  }

  ScopedTestIndexFactory factory_;
  TestDatabaseData db_;
  FakeSession session_;
  TestCursor cursor_;
  TestTableData* table_ = nullptr;
};

struct Stamps {
  int64_t records;
  uint32_t changes;
  std::vector<std::pair<int32_t, int32_t>> indexes;
  RecordID position;
  bool bof, eof;
  bool operator==(const Stamps&) const = default;
};

Stamps TakeStamps(RecordTable& t) {
  Stamps s{t.table_->RecordCount(), t.table_->ChangeCount(), {}, t.cursor_.CurrentRecordID, t.cursor_.Bof,
           t.cursor_.Eof};
  for (int32_t i = 0; i < t.table_->IndexManager->IndexDefs.GetCount(); ++i) {
    const TABSIndexDef& def = t.table_->IndexManager->IndexDefs.GetItem(i);
    s.indexes.emplace_back(def.ChangeStamp, def.RootPageNo);
  }
  return s;
}

// Insert and delete give four cases each and update six, as it both takes entries out and puts
// them in; with three contexts that makes 42 tests.
std::vector<FailureCase> Cases() {
  std::vector<FailureCase> cases;
  const char* names[] = {"insert", "update", "delete"};
  for (Op op : {Op::Insert, Op::Update, Op::Delete}) {
    std::string record_step = std::string("record-") + names[static_cast<int>(op)];
    cases.push_back({op, record_step, TFailMode::AnswerFalse});
    cases.push_back({op, record_step, TFailMode::Raise});
    for (const char* index : {"IX_ID", "IX_NAME"}) {
      // Update is listed for IX_ID too although Run changes only the name, so an update has to
      // redo the entries of both indexes for the failure to fire.
      if (op != Op::Insert) cases.push_back({op, std::string("index-delete:") + index, TFailMode::Raise});
      if (op != Op::Delete) cases.push_back({op, std::string("index-insert:") + index, TFailMode::Raise});
    }
  }
  return cases;
}

class FailedRecordOperation : public ::testing::TestWithParam<std::tuple<FailureCase, Context>> {};

TEST_P(FailedRecordOperation, LeavesEverythingAsItWas) {
  auto [c, context] = GetParam();
  RecordTable t;
  if (context == Context::Transaction) t.session_.StartTransaction();
  if (context == Context::Batch) t.cursor_.Modified = true;
  if (context != Context::None) {
    // Leaves work pending in the session, so that a failure handled by dropping all of the
    // session's changes would lose row 4 and be noticed.
    ASSERT_TRUE(t.Insert(4, "d"));
  }
  // Run moves to row 2 itself. Moving there before the stamps are taken keeps that step from
  // showing up as a changed position.
  if (c.op != Op::Insert) t.MoveTo(2);

  SessionPagesSnapshot pages = TakeSessionPagesSnapshot(t.db_.Store(), 1);
  Stamps before = TakeStamps(t);
  // Armed last, so that the inserts of the setup don't use up the failure.
  t.db_.Failures.Arm(c.step, c.mode);
  bool result = true;
  try {
    result = t.Run(c.op);
    EXPECT_EQ(c.mode, TFailMode::AnswerFalse);
    EXPECT_FALSE(result);
  } catch (const EABSException& error) {
    EXPECT_EQ(c.mode, TFailMode::Raise);
    EXPECT_EQ(error.NativeError(), kInjectedFailureCode);
    EXPECT_EQ(error.Message(), "injected failure - Native error: 99999");
  }
  EXPECT_EQ(t.db_.Failures.Fired, 1);
  EXPECT_EQ(TakeSessionPagesSnapshot(t.db_.Store(), 1), pages);
  EXPECT_EQ(TakeStamps(t), before);
  EXPECT_EQ(t.table_->HookCalls, 1);

  ASSERT_TRUE(t.Insert(6, "f"));
  if (context == Context::Transaction) t.db_.Commit(1, TFlushOnCommit::No);
  if (context == Context::Batch) t.table_->Commit(1, TInTransaction::No);
  int64_t records = 0;
  EXPECT_TRUE(IndexesConsistent(*t.table_, 9, records));
  // Three rows and row 6 make four; the contexts with pending work add row 4.
  EXPECT_EQ(records, context == Context::None ? 4 : 5);
}

// GoogleTest wants only letters, digits and underscores in names, so a batched update that raises
// at index-delete:IX_ID becomes Update_index_delete_IX_ID_raise_Batched.
std::string CaseName(const ::testing::TestParamInfo<std::tuple<FailureCase, Context>>& info) {
  const auto& [c, context] = info.param;
  const char* ops[] = {"Insert", "Update", "Delete"};
  const char* contexts[] = {"Alone", "InTransaction", "Batched"};
  std::string name = std::string(ops[static_cast<int>(c.op)]) + "_" + c.step + "_" +
                     (c.mode == TFailMode::Raise ? "raise" : "false") + "_" + contexts[static_cast<int>(context)];
  for (char& ch : name) {
    if (ch == '-' || ch == ':') ch = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Steps, FailedRecordOperation,
                         ::testing::Combine(::testing::ValuesIn(Cases()),
                                            ::testing::Values(Context::None, Context::Transaction, Context::Batch)),
                         CaseName);

TEST(RecordOperations, SucceedAndKeepIndexesInStep) {
  RecordTable t;
  ASSERT_TRUE(t.Update(2, "zz"));
  ASSERT_TRUE(t.Delete(1));
  int64_t records = 0;
  EXPECT_TRUE(IndexesConsistent(*t.table_, 9, records));
  EXPECT_EQ(records, 2);
  // Three inserts, an update and a delete: one stamp each.
  EXPECT_EQ(t.table_->IndexManager->IndexDefs.GetItem(0).ChangeStamp, 5);
  EXPECT_EQ(t.table_->ChangeCount(), 5u);
}

}  // namespace record_operations_test
}  // namespace roz::test
