// Byte-range locks: the same-object rules and the locks other processes see.
#include "platform/os/byte_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temporary_folder.h"

// The program declares this itself, as POSIX does not promise a header for it; the spawn test
// passes it on.
extern char** environ;

namespace platform {
namespace byte_lock_test {

// Every test gets a fresh folder and file, so no lock or content carries over. Locks are probed
// from child processes, whose own locks vanish when they exit, so a probe leaves nothing behind.
class ByteLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = folder_.Make("roz_byte_lock_");
    path_ = (dir_ / "file").string();
    int fd = Open(O_RDWR | O_CREAT);
    ASSERT_EQ(::ftruncate(fd, 4096), 0);
    ::close(fd);
  }
  void TearDown() override { folder_.Remove(); }

  int Open(int flags) const {
    // O_CLOEXEC closes the descriptor in a spawned program, which the spawn test relies on. The
    // mode matters only when O_CREAT creates the file.
    int fd = ::open(path_.c_str(), flags | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    return fd;
  }

  // Runs `body` in a forked child that opens the file itself (its own open
  // file description) and returns its LockStatus as the exit code.
  int InChild(int flags, const std::function<LockStatus(ByteLocks&)>& body) const {
    roz::test::ChildProcess child([&] {
      // A descriptor inherited through the fork would share the parent's open file description,
      // and locks owned by that description would not conflict with the parent's.
      int fd = ::open(path_.c_str(), flags | O_CLOEXEC);
      // 100 tells a failed open apart in the test output.
      if (fd < 0) return 100;
      // The access mode is a value within the flags and not a single bit, so it has to be masked
      // out before comparing.
      ByteLocks locks(fd, (flags & O_ACCMODE) == O_RDWR);
      return static_cast<int>(body(locks));
    });
    return child.ExitCode();
  }
  // Really takes the lock in the child, whereas ChildTest only asks. O_RDWR requests an exclusive
  // lock here and O_RDONLY a shared one.
  int ChildLock(int64_t position, int64_t count = 1, int flags = O_RDWR) const {
    return InChild(flags, [&](ByteLocks& l) { return l.Lock(position, count); });
  }
  int ChildTest(int64_t position, int64_t count = 1) const {
    return InChild(O_RDWR, [&](ByteLocks& l) { return l.TestRegion(position, count); });
  }

  static constexpr int kGranted = static_cast<int>(LockStatus::Granted);
  static constexpr int kRefused = static_cast<int>(LockStatus::Refused);

  roz::test::TemporaryFolder folder_;
  std::filesystem::path dir_;
  std::string path_;
};

// The kernel lets an owner lock its own bytes again, so these refusals must come from the object's
// own record of what it holds. Ranges are a start and a count: Lock(8, 5) covers 8 to 12 and so
// meets byte 10.
TEST_F(ByteLockTest, SameObjectRules) {
  int fd = Open(O_RDWR);
  ByteLocks locks(fd, true);
  EXPECT_EQ(locks.Lock(10, 1), LockStatus::Granted);
  EXPECT_EQ(locks.Lock(10, 1), LockStatus::Refused);  // already held by this object
  EXPECT_EQ(locks.Lock(8, 5), LockStatus::Refused);   // overlaps a held byte
  EXPECT_EQ(locks.Unlock(11, 1), LockStatus::Refused);  // not held
  EXPECT_EQ(locks.TestRegion(5, 10), LockStatus::Refused);
  EXPECT_EQ(locks.TestRegion(11, 10), LockStatus::Granted);
  EXPECT_EQ(locks.Unlock(10, 1), LockStatus::Granted);
  EXPECT_EQ(locks.Unlock(10, 1), LockStatus::Refused);
  EXPECT_EQ(locks.Lock(10, 1), LockStatus::Granted);
  ::close(fd);
}

TEST_F(ByteLockTest, RegionLockReleasesByteByByte) {
  int fd = Open(O_RDWR);
  ByteLocks locks(fd, true);
  ASSERT_EQ(locks.Lock(100, 10), LockStatus::Granted);
  // Splits the held range 100-109 into 100-103 and 105-109; the children check the hole and both
  // its edges.
  EXPECT_EQ(locks.Unlock(104, 1), LockStatus::Granted);
  EXPECT_EQ(ChildLock(104), kGranted);
  EXPECT_EQ(ChildLock(103), kRefused);
  EXPECT_EQ(ChildLock(105), kRefused);
  // A refused unlock must release nothing, or the two unlocks after it would fail.
  EXPECT_EQ(locks.Unlock(100, 10), LockStatus::Refused);  // byte 104 is no longer held
  EXPECT_EQ(locks.Unlock(100, 4), LockStatus::Granted);
  EXPECT_EQ(locks.Unlock(105, 5), LockStatus::Granted);
  EXPECT_EQ(locks.HeldRanges(), 0u);
  EXPECT_EQ(ChildLock(100, 10), kGranted);
  ::close(fd);
}

TEST_F(ByteLockTest, OtherProcessesSeeTheLocks) {
  int fd = Open(O_RDWR);
  ByteLocks locks(fd, true);
  ASSERT_EQ(locks.Lock(10, 1), LockStatus::Granted);
  EXPECT_EQ(ChildLock(10), kRefused);
  EXPECT_EQ(ChildLock(11), kGranted);
  // Bytes 5 to 14 include the locked byte 10; the next probe starts just past it.
  EXPECT_EQ(ChildTest(5, 10), kRefused);
  EXPECT_EQ(ChildTest(11, 5), kGranted);
  // A lock far beyond the end of the file works like any other.
  ASSERT_EQ(locks.Lock(int64_t{1} << 62, 1), LockStatus::Granted);
  EXPECT_EQ(ChildLock(int64_t{1} << 62), kRefused);
  ASSERT_EQ(locks.Unlock(10, 1), LockStatus::Granted);
  EXPECT_EQ(ChildLock(10), kGranted);
  ::close(fd);
}

// Two open() calls make two open file descriptions, and the locks belong to those. Classic
// per-process fcntl locks would not conflict here.
TEST_F(ByteLockTest, TwoDescriptorsOfOneProcessExcludeEachOther) {
  int fd1 = Open(O_RDWR);
  int fd2 = Open(O_RDWR);
  ByteLocks first(fd1, true);
  ByteLocks second(fd2, true);
  EXPECT_EQ(first.Lock(7, 1), LockStatus::Granted);
  EXPECT_EQ(second.Lock(7, 1), LockStatus::Refused);
  EXPECT_EQ(second.TestRegion(0, 100), LockStatus::Refused);
  ::close(fd1);
  ::close(fd2);
}

TEST_F(ByteLockTest, ReadOnlyDescriptorsShareReadLocks) {
  int fd = Open(O_RDONLY);
  ByteLocks locks(fd, false);
  ASSERT_EQ(locks.Lock(20, 1), LockStatus::Granted);
  EXPECT_EQ(ChildLock(20, 1, O_RDONLY), kGranted);
  // The shared lock blocks a writer, which asks for an exclusive one.
  EXPECT_EQ(ChildLock(20, 1, O_RDWR), kRefused);
  ::close(fd);
}

TEST_F(ByteLockTest, SharedLockOnAReadWriteDescriptor) {
  int fd = Open(O_RDWR);
  ByteLocks locks(fd, true);
  ASSERT_EQ(locks.Lock(25, 1, /*shared=*/true), LockStatus::Granted);
  EXPECT_EQ(ChildLock(25, 1, O_RDONLY), kGranted);
  // The child's descriptor is writable too, so it is the shared argument, not the open mode, that
  // lets both hold the byte.
  EXPECT_EQ(InChild(O_RDWR, [](ByteLocks& l) { return l.Lock(25, 1, true); }), kGranted);
  EXPECT_EQ(ChildLock(25, 1, O_RDWR), kRefused);
  ::close(fd);
}

// Classic POSIX locks are dropped when the process closes any descriptor of the file; these must
// last until their own descriptor closes.
TEST_F(ByteLockTest, ClosingAnotherDescriptorKeepsTheLocks) {
  int fd = Open(O_RDWR);
  ByteLocks locks(fd, true);
  ASSERT_EQ(locks.Lock(30, 1), LockStatus::Granted);
  ::close(Open(O_RDWR));
  ::close(Open(O_RDONLY));
  EXPECT_EQ(ChildLock(30), kRefused);
  ::close(fd);
  EXPECT_EQ(ChildLock(30), kGranted);
}

TEST_F(ByteLockTest, SpawnedProgramDoesNotInheritTheLocks) {
  int fd = Open(O_RDWR);
  ByteLocks locks(fd, true);
  ASSERT_EQ(locks.Lock(40, 1), LockStatus::Granted);
  pid_t sleeper = 0;
  char sleep_name[] = "sleep";
  char seconds[] = "30";
  char* argv[] = {sleep_name, seconds, nullptr};
  // The sleeper has to outlive the check below: had it inherited the descriptor, the description
  // and its lock would stay alive with it.
  ASSERT_EQ(::posix_spawnp(&sleeper, "sleep", nullptr, nullptr, argv, environ), 0);
  ::close(fd);  // the lock goes with the last descriptor of its description
  EXPECT_EQ(ChildLock(40), kGranted);
  ::kill(sleeper, SIGKILL);
  ::waitpid(sleeper, nullptr, 0);
}

TEST_F(ByteLockTest, RetakeReportsABytePeerTookMeanwhile) {
  int fd1 = Open(O_RDWR);
  ByteLocks locks(fd1, true);
  ASSERT_EQ(locks.Lock(50, 1), LockStatus::Granted);
  ASSERT_EQ(locks.Lock(60, 5), LockStatus::Granted);
  ::close(fd1);
  int peer_fd = Open(O_RDWR);
  ByteLocks peer(peer_fd, true);
  ASSERT_EQ(peer.Lock(50, 1), LockStatus::Granted);
  int fd2 = Open(O_RDWR);
  // Closing fd1 dropped the kernel locks, but the object still remembers both ranges. Byte 50 now
  // belongs to the peer, so the result is false and that range is forgotten, while 60-64 is taken
  // again.
  EXPECT_FALSE(locks.RetakeAll(fd2));
  EXPECT_FALSE(locks.Holds(50, 1));
  EXPECT_TRUE(locks.Holds(60, 5));
  ::close(fd2);
  ::close(peer_fd);
}

TEST_F(ByteLockTest, RetakeBeforeClosingKeepsEveryLock) {
  int fd1 = Open(O_RDWR);
  ByteLocks locks(fd1, true);
  ASSERT_EQ(locks.Lock(50, 1), LockStatus::Granted);
  ASSERT_EQ(locks.Lock(60, 5), LockStatus::Granted);
  int fd2 = Open(O_RDWR);
  // The new description conflicts with the old one until that is closed,
  // so a reconnect retakes after the old descriptor is gone.
  ::close(fd1);
  EXPECT_TRUE(locks.RetakeAll(fd2));
  EXPECT_EQ(ChildLock(50), kRefused);
  // Byte 62 lies inside 60-64, showing that the whole range came back and not just its first byte.
  EXPECT_EQ(ChildLock(62), kRefused);
  // Counts ranges, not bytes: 50 is one and 60-64 the other.
  EXPECT_EQ(locks.HeldRanges(), 2u);
  ::close(fd2);
}

TEST(ByteLockErrors, NoLockingErrors) {
  for (int error : {ENOLCK, EOPNOTSUPP, ENOTSUP, ENOSYS, EINVAL}) EXPECT_TRUE(IsNoLockingError(error)) << error;
  // EAGAIN and EACCES are how fcntl reports a lock held by someone else, so they must not be taken
  // for a file system without locking.
  for (int error : {EAGAIN, EACCES, EINTR, EBADF, EIO}) EXPECT_FALSE(IsNoLockingError(error)) << error;
}

}  // namespace byte_lock_test
}  // namespace platform
