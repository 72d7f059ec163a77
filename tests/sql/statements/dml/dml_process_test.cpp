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
    dir_ = std::filesystem::temp_directory_path() /
           ("roz_dmlproc_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    db_ = (dir_ / "t.db").string();
    RunProbe({"table", "create", db_, "T", "A:INTEGER", "B:STRING(10)"});
    RunProbe({"sql", "run", db_, "-e", "insert into T values (1, 'a'), (2, 'b'), (3, 'c')"});
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void RunProbe(const std::vector<std::string>& args) {
    const std::string output = (dir_ / "setup.txt").string();
    auto child = StartProbe(args, output);
    ASSERT_EQ(child->ExitCode(), 0) << ReadAll(output);
  }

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

}  // namespace dml_process_test
}  // namespace roz::testing
