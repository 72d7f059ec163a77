// Two real processes, each a multi-user session under its own name, insert
// into one disk table through the local cursor (auto-committed, in
// transactions and under the deferred-commit mark) while editing and
// deleting each other's rows under record locks. Each child logs the result
// of every operation; the parent then checks the file against the logs.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/core/schema/constraint_def.h"
#include "engine/core/values/data_types.h"
#include "engine/core/schema/field_def.h"
#include "engine/core/schema/index_def.h"
#include "engine/core/memory/memory_manager.h"
#include "engine/datasets/local/local_cursor.h"
#include "engine/datasets/local/local_engine.h"
#include "engine/datasets/local/local_session.h"
#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/disk/disk_engine_interfaces.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/file/retry_lock.h"
#include "tests/support/child_process.h"
#include "tests/support/opened_table.h"

namespace roz::testing {
namespace multi_process_test {

constexpr int32_t kInserts = 45;
constexpr int32_t kProcesses = 2;
constexpr int32_t kModes = 3;  // auto-commit, transaction, deferred

// ID AUTOINC (unique index ID_IDX), PROC, SEQ, VAL INTEGER.
enum Column : int32_t { kId = 0, kProc = 1, kSeq = 2, kVal = 3 };

std::unique_ptr<TABSLocalSession> Connect(const std::string& file, const std::string& session_name) {
  auto session = std::make_unique<TABSLocalSession>();
  session->DatabaseName = "SHARED";
  session->DatabaseFileName = file;
  session->MultiUser = !session_name.empty();
  session->SessionName = session_name;
  session->SetConnected(true);
  return session;
}

void CreateTable(const std::string& file) {
  TABSLocalSession creator;
  creator.DatabaseName = "SHARED";
  creator.DatabaseFileName = file;
  creator.CreateDatabase();
  auto session = Connect(file, "");
  TABSFieldDefs fields;
  auto add = [&fields](const char* name, const char* type) {
    TABSFieldDef& field = fields.AddCreated();
    field.SetName(name);
    field.SetDataType(SQLTypeNameToAdvancedType(type), 0);
  };
  add("ID", "AUTOINC");
  add("PROC", "INTEGER");
  add("SEQ", "INTEGER");
  add("VAL", "INTEGER");
  TABSIndexDefs indexes;
  TABSIndexDef& index = indexes.AddCreated();
  index.SetName("ID_IDX");
  index.Unique = 1;
  index.SetColumnsFromLists({"ID"}, {""}, {""});
  TABSConstraintDefs constraints;
  TABSConstraintDefUnique& unique = constraints.AddUnique();
  unique.SetName("C_UNIQUE$ID");
  unique.TargetName = "ID_IDX";
  unique.Columns.push_back({.FieldName = "ID", .FieldObjectID = 0});
  TABSLocalCursor cursor;
  cursor.Session = session.get();
  cursor.TableName = "T";
  cursor.CreateTable(fields, indexes, constraints);
}

// A cursor on T with a record buffer and a before-edit image, used as the
// dataset uses it.
class Table : public test::OpenedTable {
 public:
  explicit Table(TABSLocalSession& session) : OpenedTable(session, "T") {}
  bool Read(TABSGetRecordMode mode) {
    if (cursor.GetRecord(mode) != grOK) return false;
    cursor.SetBufferRecordID(buffer.get(), cursor.CurrentRecordID, 0);
    return true;
  }
  int32_t Get(Column column) {
    cursor.GetFieldValue(values_[column], column, TFieldNumbering::Visible);
    return values_[column].IsNull() ? -1 : values_[column].GetAsInt32();
  }
  void Set(Column column, int32_t value) {
    values_[column].SetAsInt32(value);
    cursor.SetFieldValue(values_[column], column, TFieldNumbering::Visible);
  }
  // The first row of that process (skipping `skip` of them); false if none.
  bool FindRowOf(int32_t proc, int32_t skip) {
    cursor.First();
    while (Read(grmNext)) {
      if (Get(kProc) == proc && skip-- <= 0) return true;
    }
    return false;
  }
  void BeginEdit() {
    std::memcpy(old.get(), buffer.get(), static_cast<size_t>(cursor.RecordBufferSize));
    cursor.OldRecordBuffer = old.get();
    cursor.EditRecord();
  }

 private:
  TABSVariant values_[4];
};

// A child's work; every outcome goes to its log as one line:
//   I <seq> <result>               an insert of (proc, seq, seq * 10)
//   E <proc> <seq> <val> <result>  an edit of that row to val
//   D <proc> <seq> <result>        a delete of that row
void RunChild(const std::string& file, int32_t proc, const std::string& log_path) {
  TABSLocalEngine engine{TABSLocalEngineOptions{}};
  auto session = Connect(file, "P" + std::to_string(proc));
  Table table(*session);
  std::ofstream log(log_path);
  const int32_t other = 1 - proc;
  for (int32_t seq = 0; seq < kInserts; ++seq) {
    const int32_t mode = seq % kModes;
    if (mode == 1) session->StartTransaction();
    if (mode == 2) table.cursor.MarkModified();
    table.cursor.InitRecord(table.cursor.CurrentRecordBuffer, TApplyDefaults::Yes);
    table.Set(kProc, proc);
    table.Set(kSeq, seq);
    table.Set(kVal, seq * 10);
    table.cursor.PostRecord(TRecordEdit::Insert);
    const int32_t result = table.cursor.ResultCode;
    if (mode == 1) {
      if (result == 0) {
        session->Commit(TFlushOnCommit::No);
      } else {
        session->Rollback();
      }
    }
    if (mode == 2) {
      if (result == 0) {
        table.cursor.CommitChanges();
      } else {
        table.cursor.RollbackChanges();
      }
    }
    log << "I " << seq << ' ' << result << ' ' << table.cursor.ErrorText << '\n';

    if (seq % 4 == 1 && table.FindRowOf(other, seq % 3)) {
      const int32_t row_seq = table.Get(kSeq);
      const int32_t val = 1000000 + proc * 1000 + seq;
      table.BeginEdit();
      int32_t edit = table.cursor.ResultCode;
      if (edit == 0) {
        table.Set(kVal, val);
        table.cursor.PostRecord(TRecordEdit::Update);
        edit = table.cursor.ResultCode;
        if (edit != 0) table.cursor.CancelRecord(TRecordEdit::Update);
      }
      log << "E " << other << ' ' << row_seq << ' ' << val << ' ' << edit << '\n';
    }
    if (seq % 7 == 3 && table.FindRowOf(other, 1)) {
      const int32_t row_seq = table.Get(kSeq);
      table.cursor.DeleteRecord();
      log << "D " << other << ' ' << row_seq << ' ' << table.cursor.ResultCode << '\n';
    }
    log.flush();
  }
}

class MultiProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("roz_bridge_mp_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    // The storage engine's own disk databases, whatever another test registered.
    RegisterDiskDatabaseFactory(nullptr);
  }
  void TearDown() override {
    RegisterDiskDatabaseFactory(nullptr);
    // A failed run shows the children's logs before the folder goes.
    if (HasFailure()) PrintChildLogs();
    std::filesystem::remove_all(dir_);
  }
  void PrintChildLogs() const {
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      if (entry.path().extension() != ".log") continue;
      std::ifstream log(entry.path());
      std::cerr << "--- " << entry.path().filename().string() << '\n' << log.rdbuf() << '\n';
    }
  }
  std::filesystem::path dir_;
};

struct Outcomes {
  std::set<std::pair<int32_t, int32_t>> Inserted;
  std::set<std::pair<int32_t, int32_t>> Deleted;
  std::map<std::pair<int32_t, int32_t>, std::set<int32_t>> EditedValues;
  int32_t Edits = 0;
  int32_t Deletes = 0;
};

void ReadLog(const std::string& path, int32_t proc, Outcomes& outcomes) {
  std::ifstream log(path);
  std::string line;
  while (std::getline(log, line)) {
    std::istringstream in(line);
    char kind = 0;
    in >> kind;
    if (kind == 'I') {
      int32_t seq = 0, result = 0;
      in >> seq >> result;
      if (result == 0) outcomes.Inserted.insert({proc, seq});
    } else if (kind == 'E') {
      int32_t row_proc = 0, seq = 0, val = 0, result = 0;
      in >> row_proc >> seq >> val >> result;
      if (result == 0) {
        outcomes.EditedValues[{row_proc, seq}].insert(val);
        ++outcomes.Edits;
      }
    } else if (kind == 'D') {
      int32_t row_proc = 0, seq = 0, result = 0;
      in >> row_proc >> seq >> result;
      if (result == 0) {
        outcomes.Deleted.insert({row_proc, seq});
        ++outcomes.Deletes;
      }
    }
  }
}

TEST_F(MultiProcessTest, TwoProcessesInsertingAndEditingOneFileLoseNothing) {
  const std::string file = (dir_ / "shared.abs").string();
  {
    TABSLocalEngine engine{TABSLocalEngineOptions{}};
    CreateTable(file);
  }
  std::vector<std::unique_ptr<test::ChildProcess>> children;
  for (int32_t proc = 0; proc < kProcesses; ++proc) {
    const std::string log = (dir_ / ("child" + std::to_string(proc) + ".log")).string();
    children.push_back(std::make_unique<test::ChildProcess>([&file, proc, &log] {
      try {
        RunChild(file, proc, log);
      } catch (const std::exception& error) {
        std::ofstream(log, std::ios::app) << "X " << error.what() << '\n';
        return 1;
      }
      return 0;
    }));
    ASSERT_TRUE(children.back()->Started());
  }
  for (auto& child : children) {
    EXPECT_EQ(child->ExitCode(), 0) << "child failed, " << child->Describe();
  }

  Outcomes outcomes;
  for (int32_t proc = 0; proc < kProcesses; ++proc) {
    const std::string log = (dir_ / ("child" + std::to_string(proc) + ".log")).string();
    ReadLog(log, proc, outcomes);
  }
  // Every insert goes in: the autoincrement key is never handed out twice.
  EXPECT_EQ(outcomes.Inserted.size(), static_cast<size_t>(kInserts * kProcesses));
  EXPECT_GT(outcomes.Edits, 0);
  EXPECT_GT(outcomes.Deletes, 0);

  TABSLocalEngine engine{TABSLocalEngineOptions{}};
  auto session = Connect(file, "CHECK");
  Table table(*session);
  std::map<std::pair<int32_t, int32_t>, int32_t> rows;  // (proc, seq) -> val
  std::set<int32_t> ids;
  int64_t scanned = 0;
  table.cursor.First();
  while (table.Read(grmNext)) {
    ++scanned;
    const std::pair<int32_t, int32_t> key{table.Get(kProc), table.Get(kSeq)};
    EXPECT_TRUE(rows.emplace(key, table.Get(kVal)).second) << "row " << key.first << "/" << key.second << " twice";
    EXPECT_TRUE(ids.insert(table.Get(kId)).second) << "key " << table.Get(kId) << " twice";
  }
  for (const auto& key : outcomes.Inserted) {
    const bool deleted = outcomes.Deleted.contains(key);
    EXPECT_EQ(rows.contains(key), !deleted) << "row " << key.first << "/" << key.second;
  }
  for (const auto& [key, val] : rows) {
    EXPECT_TRUE(outcomes.Inserted.contains(key)) << "row nobody inserted: " << key.first << "/" << key.second;
    const auto edited = outcomes.EditedValues.find(key);
    const bool written = val == key.second * 10 || (edited != outcomes.EditedValues.end() && edited->second.contains(val));
    EXPECT_TRUE(written) << "row " << key.first << "/" << key.second << " holds " << val;
  }
  // The record count, the page tree and the index agree.
  EXPECT_EQ(table.cursor.GetRecordCount(), scanned);
  EXPECT_EQ(static_cast<int64_t>(rows.size()), scanned);
  table.cursor.SetIndexName("ID_IDX");
  std::set<int32_t> by_index;
  int32_t previous = -1;
  table.cursor.First();
  while (table.Read(grmNext)) {
    const int32_t id = table.Get(kId);
    EXPECT_GT(id, previous);
    previous = id;
    by_index.insert(id);
  }
  EXPECT_EQ(by_index, ids);
}


// A child process inserts after this process opened the table and before
// its first insert: the first insert must see the child's counters, not
// the state read at the open.
TEST_F(MultiProcessTest, FirstInsertAfterAnotherProcessInsertedSinceTheOpenTakesAFreshKey) {
  const std::string file = (dir_ / "shared.abs").string();
  {
    TABSLocalEngine engine{TABSLocalEngineOptions{}};
    CreateTable(file);
  }
  test::ChildPipe go;
  test::ChildPipe done;
  ASSERT_TRUE(go.Valid() && done.Valid());
  test::ChildProcess child([&] {
    int code = 1;
    char byte = 0;
    try {
      if (go.Receive(byte)) {
        TABSLocalEngine engine{TABSLocalEngineOptions{}};
        auto session = Connect(file, "P1");
        Table table(*session);
        table.cursor.InitRecord(table.cursor.CurrentRecordBuffer, TApplyDefaults::Yes);
        table.Set(kProc, 1);
        table.Set(kSeq, 0);
        table.Set(kVal, 0);
        table.cursor.PostRecord(TRecordEdit::Insert);
        if (table.cursor.ResultCode == 0) code = 0;
      }
    } catch (...) {
    }
    if (!done.Send(byte)) code = 1;
    return code;
  });
  ASSERT_TRUE(child.Started());
  // The child's end: a child that dies early ends the stream, not the run.
  done.CloseWrite();
  TABSLocalEngine engine{TABSLocalEngineOptions{}};
  auto session = Connect(file, "P0");
  Table table(*session);
  ASSERT_TRUE(go.Send('g'));
  char answer = 0;
  ASSERT_TRUE(done.Receive(answer));
  ASSERT_EQ(child.ExitCode(), 0) << "child failed, " << child.Describe();

  table.cursor.InitRecord(table.cursor.CurrentRecordBuffer, TApplyDefaults::Yes);
  table.Set(kProc, 0);
  table.Set(kSeq, 0);
  table.Set(kVal, 0);
  table.cursor.PostRecord(TRecordEdit::Insert);
  EXPECT_EQ(table.cursor.ResultCode, 0) << table.cursor.ErrorText;
  EXPECT_EQ(table.Get(kId), 2);
  EXPECT_EQ(table.cursor.GetRecordCount(), 2);
}

// Another process holds the database lock (as it does while it commits)
// when this process inserts: the insert waits for it instead of failing.
TEST_F(MultiProcessTest, InsertWhileAnotherProcessHoldsTheDatabaseLockWaitsForIt) {
  const std::string file = (dir_ / "shared.abs").string();
  {
    TABSLocalEngine engine{TABSLocalEngineOptions{}};
    CreateTable(file);
  }
  test::ChildPipe held;
  ASSERT_TRUE(held.Valid());
  test::ChildProcess child([&] {
    TABSLocalEngine engine{TABSLocalEngineOptions{}};
    auto session = Connect(file, "HOLDER");
    auto& pages = dynamic_cast<TABSDiskDatabaseData&>(*session->DatabaseData()).DiskPageManager();
    if (!pages.LockDatabase()) return 1;
    const int code = held.Send('h') ? 0 : 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pages.UnlockDatabase();
    return code;
  });
  ASSERT_TRUE(child.Started());
  held.CloseWrite();
  held.CloseWrite();
  TABSLocalEngine engine{TABSLocalEngineOptions{}};
  auto session = Connect(file, "P0");
  Table table(*session);
  char byte = 0;
  ASSERT_TRUE(held.Receive(byte));
  // Into the empty table: the walk of the empty page tree reads the page
  // count under the database lock.
  table.cursor.InitRecord(table.cursor.CurrentRecordBuffer, TApplyDefaults::Yes);
  table.Set(kProc, 0);
  table.Set(kSeq, 0);
  table.Set(kVal, 0);
  table.cursor.PostRecord(TRecordEdit::Insert);
  EXPECT_EQ(table.cursor.ResultCode, 0) << table.cursor.ErrorText;
  EXPECT_EQ(child.ExitCode(), 0) << "child failed, " << child.Describe();
  EXPECT_EQ(table.Get(kId), 1);
  EXPECT_EQ(table.cursor.GetRecordCount(), 1);
}

// A single-user open of a file that writers of another process hold: it
// reads, and a change is refused up front with a message a user can act
// on, whether the open lost the race before or after the writability test.
TEST_F(MultiProcessTest, ASingleUserOpenOfAFileInUseReadsAndRefusesChangesClearly) {
  const std::string file = (dir_ / "shared.abs").string();
  {
    TABSLocalEngine engine{TABSLocalEngineOptions{}};
    CreateTable(file);
  }
  test::ChildPipe ready;
  test::ChildPipe stop;
  ASSERT_TRUE(ready.Valid() && stop.Valid());
  test::ChildProcess writer([&] {
    TABSLocalEngine engine{TABSLocalEngineOptions{}};
    auto session = Connect(file, "WRITER");
    Table table(*session);
    int code = 0;
    auto insert = [&table, &code](int32_t seq) {
      table.cursor.InitRecord(table.cursor.CurrentRecordBuffer, TApplyDefaults::Yes);
      table.Set(kProc, 9);
      table.Set(kSeq, seq);
      table.Set(kVal, seq);
      table.cursor.PostRecord(TRecordEdit::Insert);
      if (table.cursor.ResultCode != 0) code = 2;
    };
    constexpr int32_t kBefore = 20;
    int32_t seq = 0;
    for (; seq < kBefore; ++seq) insert(seq);
    if (code != 0 || !ready.Send('w')) return code == 0 ? 1 : code;
    // Writes until told to stop, so that the other open races commits.
    ::fcntl(stop.ReadEnd(), F_SETFL, O_NONBLOCK);
    char done = 0;
    for (; !stop.Receive(done) && seq < 100000; ++seq) insert(seq);
    return code;
  });
  ASSERT_TRUE(writer.Started());
  ready.CloseWrite();
  // The writer is stopped and reaped on every path, also when a check
  // below throws: an orphaned writer would keep the test run waiting.
  auto stop_writer = [&] {
    stop.Send('s');
    writer.Wait();
  };
  struct StopOnExit {
    std::function<void()> stop;
    ~StopOnExit() { stop(); }
  } stop_on_exit{stop_writer};
  char byte = 0;
  ASSERT_TRUE(ready.Receive(byte));
  {
    TABSLocalEngine engine{TABSLocalEngineOptions{}};
    for (int32_t round = 0; round < 5; ++round) {
      SCOPED_TRACE(round);
      auto session = Connect(file, "");
      EXPECT_TRUE(session->ReadOnly);
      Table table(*session);
      // A single-user session reads without locks, so a read may meet a
      // page the writer is committing: an engine error then, never a
      // platform error or an abort. What must hold is the refusal below.
      try {
        table.cursor.First();
        while (table.Read(grmNext)) {
        }
      } catch (const EABSException& error) {
        EXPECT_EQ(std::string(error.Message()).find("Bad file descriptor"), std::string::npos) << error.Message();
      }
      std::string message;
      int32_t code = 0;
      try {
        table.cursor.InitRecord(table.cursor.CurrentRecordBuffer, TApplyDefaults::Yes);
        table.Set(kProc, 1);
        table.Set(kSeq, round);
        table.cursor.PostRecord(TRecordEdit::Insert);
        message = table.cursor.ErrorText;
        code = table.cursor.ResultCode;
      } catch (const EABSException& error) {
        code = error.NativeError();
        message = error.Message();
      }
      EXPECT_NE(code, 0);
      EXPECT_NE(message.find("another program is using it"), std::string::npos) << message;
      EXPECT_EQ(message.find("Bad file descriptor"), std::string::npos) << message;
    }
  }
  stop_writer();
  EXPECT_EQ(writer.ExitCode(), 0) << "writer failed, " << writer.Describe();
}

}  // namespace multi_process_test
}  // namespace roz::testing
