// Two real processes, each a multi-user session under its own name, insert
// into one disk table through the local cursor (auto-committed, in
// transactions and under the deferred-commit mark) while editing and
// deleting each other's rows under record locks. Each child logs the result
// of every operation; the parent then checks the file against the logs.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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
#include "engine/storage/locks/retry_lock.h"
#include "tests/support/opened_table.h"

namespace roz::testing {
namespace {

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
    // A failed run keeps the file and the logs for a look.
    if (!HasFailure()) std::filesystem::remove_all(dir_);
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
  std::vector<pid_t> children;
  for (int32_t proc = 0; proc < kProcesses; ++proc) {
    const std::string log = (dir_ / ("child" + std::to_string(proc) + ".log")).string();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int code = 0;
      try {
        RunChild(file, proc, log);
      } catch (const std::exception& error) {
        std::ofstream(log, std::ios::app) << "X " << error.what() << '\n';
        code = 1;
      }
      std::_Exit(code);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child failed, status " << status;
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
  int go[2];
  int done[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int code = 1;
    char byte = 0;
    try {
      if (::read(go[0], &byte, 1) == 1) {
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
    if (::write(done[1], &byte, 1) != 1) code = 1;
    std::_Exit(code);
  }
  TABSLocalEngine engine{TABSLocalEngineOptions{}};
  auto session = Connect(file, "P0");
  Table table(*session);
  const char byte = 'g';
  ASSERT_EQ(::write(go[1], &byte, 1), 1);
  char answer = 0;
  ASSERT_EQ(::read(done[0], &answer, 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child failed, status " << status;
  for (int fd : {go[0], go[1], done[0], done[1]}) ::close(fd);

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
  int held[2];
  ASSERT_EQ(::pipe(held), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int code = 1;
    try {
      TABSLocalEngine engine{TABSLocalEngineOptions{}};
      auto session = Connect(file, "HOLDER");
      auto& pages = dynamic_cast<TABSDiskDatabaseData&>(*session->DatabaseData()).DiskPageManager();
      if (pages.LockDatabase()) {
        const char byte = 'h';
        if (::write(held[1], &byte, 1) == 1) code = 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pages.UnlockDatabase();
      }
    } catch (...) {
      code = 1;
    }
    std::_Exit(code);
  }
  TABSLocalEngine engine{TABSLocalEngineOptions{}};
  auto session = Connect(file, "P0");
  Table table(*session);
  char byte = 0;
  ASSERT_EQ(::read(held[0], &byte, 1), 1);
  // Into the empty table: the walk of the empty page tree reads the page
  // count under the database lock.
  table.cursor.InitRecord(table.cursor.CurrentRecordBuffer, TApplyDefaults::Yes);
  table.Set(kProc, 0);
  table.Set(kSeq, 0);
  table.Set(kVal, 0);
  table.cursor.PostRecord(TRecordEdit::Insert);
  EXPECT_EQ(table.cursor.ResultCode, 0) << table.cursor.ErrorText;
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child failed, status " << status;
  ::close(held[0]);
  ::close(held[1]);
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
  int ready[2];
  int stop[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(stop), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int code = 1;
    try {
      TABSLocalEngine engine{TABSLocalEngineOptions{}};
      auto session = Connect(file, "WRITER");
      Table table(*session);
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
      const char byte = 'w';
      if (code == 1 && ::write(ready[1], &byte, 1) == 1) code = 0;
      // Writes until told to stop, so that the other open races commits.
      ::fcntl(stop[0], F_SETFL, O_NONBLOCK);
      char done = 0;
      for (; ::read(stop[0], &done, 1) != 1 && seq < 100000; ++seq) insert(seq);
    } catch (...) {
      code = 3;
    }
    std::_Exit(code);
  }
  // The writer is stopped and reaped on every path, also when a check
  // below throws: an orphaned writer would keep the test run waiting.
  int status = -1;
  auto stop_writer = [&] {
    if (status != -1) return;
    const char byte = 's';
    [[maybe_unused]] const ssize_t sent = ::write(stop[1], &byte, 1);
    if (::waitpid(pid, &status, 0) != pid) status = -2;
  };
  struct StopOnExit {
    std::function<void()> stop;
    ~StopOnExit() { stop(); }
  } stop_on_exit{stop_writer};
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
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
  EXPECT_TRUE(status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer failed, status " << status;
  for (int fd : {ready[0], ready[1], stop[0], stop[1]}) ::close(fd);
}

}  // namespace
}  // namespace roz::testing
