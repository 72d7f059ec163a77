// Data changes against another process: an UPDATE run by the probe waits
// for a lock this process holds for a short while, then changes every row
// exactly once; and the probe's --hold keeps its database open.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/datasets/database/database.h"
#include "engine/datasets/runtime/engine_runtime.h"
#include "engine/datasets/session/session.h"
#include "engine/datasets/table/table.h"
#include "engine/sql/sql_startup.h"
#include "engine/storage/disk/disk_engine_interfaces.h"
#include "tests/support/child_process.h"
#include "tests/support/temporary_folder.h"

namespace roz::testing {
namespace dml_process_test {

// The probe built beside this test program.
std::string ProbePath() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "probe").string();
}

// Runs the probe in a child whose output goes to `output`; the child
// never returns into the test.
std::unique_ptr<test::ChildProcess> StartProbe(const std::vector<std::string>& args, const std::string& output) {
  return std::make_unique<test::ChildProcess>([args, output]() -> int {
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) return 126;
    std::vector<std::string> all{ProbePath()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    return 127;
  });
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class DmlProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = folder_.Make("roz_dmlproc_");
    db_ = (dir_ / "t.db").string();
    RunProbe({"table", "create", db_, "T", "A:INTEGER", "B:STRING(10)"});
    RunProbe({"sql", "run", db_, "-e", "insert into T values (1, 'a'), (2, 'b'), (3, 'c')"});
  }
  void TearDown() override { folder_.Remove(); }

  void RunProbe(const std::vector<std::string>& args) {
    const std::string output = (dir_ / "setup.txt").string();
    auto child = StartProbe(args, output);
    ASSERT_EQ(child->ExitCode(), 0) << ReadAll(output);
  }

  test::TemporaryFolder folder_;
  std::filesystem::path dir_;
  std::string db_;
};

TEST_F(DmlProcessTest, AnUpdateWaitsForAnotherProcessesLockAndChangesEachRowOnce) {
  const std::string output = (dir_ / "update.txt").string();
  std::unique_ptr<test::ChildProcess> child;
  std::string before_release;
  {
    RegisterDiskDatabaseFactory(nullptr);
    RegisterSQLLayer();
    TABSEngineRuntime runtime;
    TABSSession session;
    session.SetSessionName("holder");
    TABSDatabase database;
    database.SetDatabaseName("db");
    database.SetDatabaseFileName(db_);
    database.SetMultiUser(true);
    database.SetSessionName("holder");
    database.SetSession(true);
    database.Open();
    TABSTable table;
    table.SetDatabaseName("db");
    table.SetSessionName("holder");
    table.SetTableName("T");
    table.Open();
    table.MoveFirst();
    table.Edit();  // the first row's lock, held until the edit ends
    child = StartProbe({"sql", "run", db_, "--multi-user", "changer", "-e", "update T set A = A + 10"}, output);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // Still waiting: the probe prints only when its UPDATE is through.
    before_release = ReadAll(output);
    table.Cancel();
    table.Close();
  }
  ASSERT_EQ(child->ExitCode(), 0) << ReadAll(output);
  EXPECT_EQ(before_release, "");
  EXPECT_EQ(ReadAll(output), "ok 3\n");
  const std::string rows = (dir_ / "rows.txt").string();
  auto reader = StartProbe({"sql", "run", db_, "-e", "select * from T"}, rows);
  ASSERT_EQ(reader->ExitCode(), 0);
  EXPECT_EQ(ReadAll(rows), "A\tB\n11\ta\n12\tb\n13\tc\nrows 3\n");
}

TEST_F(DmlProcessTest, HoldKeepsTheDatabaseOpenAfterTheLastText) {
  const std::string output = (dir_ / "hold.txt").string();
  const auto started = std::chrono::steady_clock::now();
  auto child = StartProbe({"sql", "run", db_, "--multi-user", "holder", "--hold", "1", "-e",
                           "update T set B = 'x' where A = 1", "-e", "select B from T where A = 1", "-e", "bad"},
                          output);
  ASSERT_EQ(child->ExitCode(), 1);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  EXPECT_THAT(ReadAll(output), ::testing::MatchesRegex("ok 1\nB\nx\nrows 1\nerror 30154 .*\nholding\n"));
}

// Waits until the probe writing `path` prints "holding": its texts are
// through and its transaction, if any, is open.
bool WaitForHolding(const std::string& path) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    if (ReadAll(path).find("holding\n") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Another session's open transaction: its changes stay its own, a reader
// sees the table as committed, and a writer waits until the transaction
// ends (here by a rollback as the database closes).
TEST_F(DmlProcessTest, AnOpenTransactionsChangesStayItsOwn) {
  const std::string held = (dir_ / "held.txt").string();
  auto holder = StartProbe({"sql", "run", db_, "--multi-user", "holder", "--hold", "3", "-e", "start transaction",
                            "-e", "insert into T values (4, 'd')", "-e", "update T set B = 'z' where A = 1", "-e",
                            "delete from T where A = 3", "-e", "select * from T"},
                           held);
  ASSERT_TRUE(WaitForHolding(held)) << ReadAll(held);
  EXPECT_EQ(ReadAll(held), "ok 0\nok 1\nok 1\nok 1\nA\tB\n1\tz\n2\tb\n4\td\nrows 3\nholding\n");

  const std::string read = (dir_ / "read.txt").string();
  auto reader = StartProbe({"sql", "run", db_, "--multi-user", "reader", "-e", "select * from T"}, read);
  ASSERT_EQ(reader->ExitCode(), 0) << ReadAll(read);
  EXPECT_EQ(ReadAll(read), "A\tB\n1\ta\n2\tb\n3\tc\nrows 3\n");

  const std::string written = (dir_ / "written.txt").string();
  auto writer =
      StartProbe({"sql", "run", db_, "--multi-user", "writer", "-e", "update T set B = B || '2' where A = 2"}, written);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  const std::string while_held = ReadAll(written);
  ASSERT_EQ(holder->ExitCode(), 0) << ReadAll(held);
  ASSERT_EQ(writer->ExitCode(), 0) << ReadAll(written);
  EXPECT_EQ(while_held, "");
  EXPECT_EQ(ReadAll(written), "ok 1\n");

  auto after = StartProbe({"sql", "run", db_, "-e", "select * from T"}, read);
  ASSERT_EQ(after->ExitCode(), 0);
  EXPECT_EQ(ReadAll(read), "A\tB\n1\ta\n2\tb2\n3\tc\nrows 3\n");
}

// Committed changes are what the other session sees, while the first one
// still holds its database open.
TEST_F(DmlProcessTest, ACommittedTransactionIsSeenByAnotherSession) {
  const std::string held = (dir_ / "held.txt").string();
  auto holder = StartProbe({"sql", "run", db_, "--multi-user", "holder", "--hold", "2", "-e",
                            "start transaction; insert into T values (4, 'd'); update T set B = 'z' where A = 1; "
                            "delete from T where A = 3; commit"},
                           held);
  ASSERT_TRUE(WaitForHolding(held)) << ReadAll(held);
  EXPECT_EQ(ReadAll(held), "ok 3\nholding\n");
  const std::string read = (dir_ / "read.txt").string();
  auto reader = StartProbe({"sql", "run", db_, "--multi-user", "reader", "-e", "select * from T"}, read);
  ASSERT_EQ(reader->ExitCode(), 0) << ReadAll(read);
  EXPECT_EQ(ReadAll(read), "A\tB\n1\tz\n2\tb\n4\td\nrows 3\n");
  EXPECT_EQ(holder->ExitCode(), 0);
}

}  // namespace dml_process_test
}  // namespace roz::testing
