// The database file's reconnect: when a read fails and the descriptor is
// gone (its fstat fails), the file at the same path is opened again and its
// locks taken again; a file replaced or removed meanwhile is refused with
// 10520, never read in its place. File bytes cannot reach this path, so the
// failures are injected.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/storage/file/database_file.h"
#include "engine/storage/locks/retry_lock.h"
#include "tests/storage/dbfile_test_dir.h"
#include "tests/support/engine_error_checks.h"

namespace roz {
namespace database_file_reconnect_test {

// Records the pauses instead of sleeping them.
class RecordingWaiter : public TABSLockWaiter {
 public:
  uint64_t NowMs() override { return now_; }
  void SleepMs(int32_t milliseconds) override {
    sleeps.push_back(milliseconds);
    now_ += static_cast<uint64_t>(milliseconds);
  }
  std::vector<int32_t> sleeps;

 private:
  uint64_t now_ = 0;
};

class DatabaseFileReconnectTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    file_.CreateFile(Path());
    file_.WriteBuffer("0123456789", kReadFailedCode, 0, 10);
  }
  void TearDown() override {
    if (file_.Opened()) file_.CloseFile();
    TempDirTest::TearDown();
  }
  // The next read fails and the descriptor looks gone.
  void LoseDescriptor() {
    file_.InjectFault(TABSDatabaseFile::FaultOp::Read, 1, EIO);
    file_.InjectFault(TABSDatabaseFile::FaultOp::Stat, 1, EBADF);
  }
  std::string Read(int64_t position, int32_t count) {
    std::string bytes(static_cast<size_t>(count), '\0');
    file_.ReadBuffer(bytes.data(), kReadFailedCode, position, count);
    return bytes;
  }

  RecordingWaiter waiter_;
  TABSDatabaseFile file_{&waiter_};
};

TEST_F(DatabaseFileReconnectTest, ReopensTheSameFileAndGoesOn) {
  LoseDescriptor();
  EXPECT_EQ(Read(2, 4), "2345");
  file_.WriteBuffer("ab", kReadFailedCode, 10, 2);
  EXPECT_EQ(Read(8, 4), "89ab");
  const std::vector<uint8_t> bytes = ReadBytes(Path());
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123456789ab");
  EXPECT_TRUE(waiter_.sleeps.empty());
}

TEST_F(DatabaseFileReconnectTest, AReadFailureWithTheDescriptorAliveIsReported) {
  file_.InjectFault(TABSDatabaseFile::FaultOp::Read, 1, EIO);
  std::string message;
  EXPECT_EQ(test::NativeErrorOf([&] { Read(0, 4); }, &message), kReadFailedCode);
  EXPECT_EQ(Read(0, 4), "0123");
}

TEST_F(DatabaseFileReconnectTest, RefusesAFileReplacedAtThePath) {
  WriteBytes(Path("other.abs"), {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'});
  std::filesystem::rename(Path("other.abs"), Path());
  LoseDescriptor();
  std::string message;
  EXPECT_EQ(test::NativeErrorOf([&] { Read(0, 4); }, &message), kReconnectFailedCode);
  EXPECT_NE(message.find("The file was replaced"), std::string::npos) << message;
}

TEST_F(DatabaseFileReconnectTest, RefusesAFileRemovedAfterItsTries) {
  std::filesystem::remove(Path());
  LoseDescriptor();
  std::string message;
  EXPECT_EQ(test::NativeErrorOf([&] { Read(0, 4); }, &message), kReconnectFailedCode);
  EXPECT_NE(message.find("Cannot reconnect to file"), std::string::npos) << message;
  // Three tries, a second apart.
  EXPECT_EQ(waiter_.sleeps, (std::vector<int32_t>{1000, 1000}));
}

}  // namespace database_file_reconnect_test
}  // namespace roz
