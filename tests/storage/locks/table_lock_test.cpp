// Connection slots, table locks and record locks between processes: the
// peer is a program of its own (fork and exec) that opens the file itself.
#include "engine/storage/locks/table_lock_manager.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "engine/core/errors/exception.h"
#include "engine/core/values/little_endian.h"
#include "engine/storage/locks/table_locks_file.h"
#include "tests/storage/dbfile_fixture.h"
#include "tests/storage/dbfile_test_dir.h"
#include "tests/support/engine_error_checks.h"
#include "tests/support/fake_lock_waiter.h"

// POSIX leaves the declaration of this variable to the program. It is handed to posix_spawn so
// that the peer gets this process's environment.
extern char** environ;

namespace roz::test {
namespace table_lock_test {

// Runs the peer program with its standard input and output tied to two pipes. Talk is in lock
// step: Do sends one command line and waits for one reply line, so a test knows the peer has
// finished a step before it goes on.
class Peer {
 public:
  Peer() {
    int to_child[2];
    int from_child[2];
    // Close-on-exec keeps the raw pipe ends out of the peer. If it inherited the write end of its
    // own input, it would never see end of file there.
    EXPECT_EQ(::pipe2(to_child, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(from_child, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies dup2 makes do not carry the close-on-exec flag, so descriptors 0 and 1 survive
    // the exec while the originals close.
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    char program[] = ROZ_DBFILE_PEER;
    char* argv[] = {program, nullptr};
    // posix_spawn returns the error number itself instead of setting errno, so 0 is the only
    // success.
    EXPECT_EQ(::posix_spawn(&pid_, program, &actions, nullptr, argv, environ), 0);
    // The two closes below drop this process's copies of the child's ends. With the write end of
    // from_child still open here, fgets in Do would hang instead of reaching end of file when the
    // peer dies.
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    in_ = ::fdopen(to_child[1], "w");
    out_ = ::fdopen(from_child[0], "r");
  }
  // The order matters: fclose flushes the buffered "quit" and ends the peer's input, and only then
  // is the process waited for. Waiting first would block on a peer that is itself waiting for a
  // command.
  ~Peer() {
    std::fputs("quit\n", in_);
    std::fclose(in_);
    std::fclose(out_);
    ::waitpid(pid_, nullptr, 0);
  }
  // Returns the reply without its line end, or "<eof>" when the peer has closed its output. A
  // reply must fit in 255 characters; the rest of a longer one would be taken for the answer to
  // the next command.
  std::string Do(const std::string& command) {
    std::fputs((command + "\n").c_str(), in_);
    // A stream on a pipe is fully buffered, so without the flush the command would stay here and
    // both sides would wait for each other.
    std::fflush(in_);
    char line[256] = {};
    if (std::fgets(line, sizeof(line), out_) == nullptr) return "<eof>";
    std::string reply(line);
    while (!reply.empty() && reply.back() == '\n') reply.pop_back();
    return reply;
  }

 private:
  pid_t pid_ = 0;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
};

// Each test first makes a database on disk with CreateDatabase, then opens it here and, through a
// Peer, in a second process. What one side locks is then checked by what the other side is
// granted.
class MultiProcessTest : public TempDirTest {
 protected:
  // A database with `connections` slots and one table lock file.
  void CreateDatabase(int32_t connections) {
    TestDatabase db;
    db.Create(Path(), {}, 4096, 8, connections);
    TABSTableLocksFile file(db.manager);
    lock_file_start_ = file.Create(connections);
    // Committed and closed before any test opens the file, so both processes start from what is on
    // disk.
    db.manager.Commit(kSystemSession);
    db.Close();
  }
  std::string OpenCommand(bool multi, bool exclusive = false) const {
    return "open " + Path() + " " + (multi ? "1" : "0") + " " + (exclusive ? "1" : "0") + " 0";
  }
  // The peer opens the database for many users and the table lock file.
  void ConnectPeer(Peer& peer) const {
    // The number after "ok" is 1 when the peer had to open read-only, so "ok 0" also asserts a
    // writable open.
    ASSERT_EQ(peer.Do(OpenCommand(true)), "ok 0");
    ASSERT_EQ(peer.Do("lockfile " + std::to_string(lock_file_start_)), "ok");
  }
  // Set by CreateDatabase and needed by both processes to find the lock file; -1 until then.
  int32_t lock_file_start_ = -1;
};

TEST_F(MultiProcessTest, SessionsOfTwoProcessesGetDistinctSlots) {
  CreateDatabase(3);
  TestDatabase db;
  db.Open(Path(), {}, false, false, /*multi_user=*/true);
  EXPECT_EQ(db.sessions.ConnectSession(), 0);
  EXPECT_EQ(db.sessions.ConnectSession(), 1);  // the same process never gets a slot twice
  Peer peer;
  ASSERT_EQ(peer.Do(OpenCommand(true)), "ok 0");
  EXPECT_EQ(peer.Do("connect"), "slot 2");
  EXPECT_EQ(peer.Do("connect"), "error 20094");  // every slot taken
  EXPECT_EQ(NativeErrorOf([&] { db.sessions.ConnectSession(); }), 20094);
  // Slots 0 and 2 are still held, so 1 is the one slot the peer can be given next.
  db.sessions.DisconnectSession(1);
  EXPECT_EQ(peer.Do("connect"), "slot 1");
  db.sessions.DisconnectSession(0);
  db.Close();
}

// With POSIX record locks, closing any descriptor of a file drops all locks the process has on
// that file. If slot 0 were lost that way, the peer would be given slot 0 below instead of slot 1.
TEST_F(MultiProcessTest, ClosingAnotherDescriptorKeepsTheSlot) {
  CreateDatabase(3);
  TestDatabase db;
  db.Open(Path(), {}, false, false, true);
  EXPECT_EQ(db.sessions.ConnectSession(), 0);
  // The writability test of an open opens and closes a descriptor of its own.
  EXPECT_TRUE(TABSDatabaseFile::TestWritable(Path(), true));
  Peer peer;
  ASSERT_EQ(peer.Do(OpenCommand(true)), "ok 0");
  EXPECT_EQ(peer.Do("connect"), "slot 1");
  db.Close();
}

// Open answers whether the database ended up read-only: false for the first process, 1 for the
// peer that comes after all slots are locked. The peer's open still succeeds, but its own attempt
// to lock all slots fails.
TEST_F(MultiProcessTest, SingleUserSecondProcessGoesReadOnly) {
  CreateDatabase(4);
  TestDatabase db;
  EXPECT_FALSE(db.Open(Path()));
  EXPECT_TRUE(db.sessions.LockAllSlots());
  EXPECT_EQ(db.sessions.ConnectSession(), 0);
  Peer peer;
  EXPECT_EQ(peer.Do(OpenCommand(false)), "ok 1");
  EXPECT_EQ(peer.Do("lockall"), "0");
  db.sessions.UnlockAllSlots();
  db.Close();
}

TEST_F(MultiProcessTest, ExclusiveOpenShutsOthersOut) {
  CreateDatabase(4);
  TestDatabase db;
  db.Open(Path(), {}, false, /*exclusive=*/true);
  Peer peer;
  EXPECT_EQ(peer.Do(OpenCommand(false)), "error 30364");
  // Locks of an exclusive database are granted without the file.
  TABSDatabaseTableLockManager locks(db.manager, 4);
  TABSTableLocksFile file(db.manager);
  file.Open(lock_file_start_);
  EXPECT_TRUE(locks.SetLock(0, lkExclusive, file, 1, 10, false, 0));
  EXPECT_TRUE(locks.Unlock(0, lkExclusive, file, false, false));
  db.Close();
}

TEST_F(MultiProcessTest, SlotBeyondTheLockFileRaises) {
  CreateDatabase(2);
  TestDatabase db;
  db.Open(Path(), {}, false, false, true);
  // The manager is made for 10 connections and the file holds 2, so slot 5 passes the manager's
  // size and only the file's limit can refuse it.
  TABSDatabaseTableLockManager locks(db.manager, 10);
  TABSTableLocksFile file(db.manager);
  file.Open(lock_file_start_);
  EXPECT_EQ(file.MaxConnections(), 2);
  EXPECT_EQ(NativeErrorOf([&] { locks.SetLock(5, lkRead, file, 1, 10, false, 0); }), 20200);
  db.Close();
}

// The compatibility table across processes: this process holds `held` on
// slot 0, the peer asks for `requested` on slot 1 once.
TEST_F(MultiProcessTest, CompatibilityAcrossProcesses) {
  CreateDatabase(4);
  // Declared before the database, which is given its address, so that it is destroyed after it.
  FakeLockWaiter waiter;
  TestDatabase db(&waiter);
  db.Open(Path(), {}, false, false, true);
  TABSDatabaseTableLockManager locks(db.manager, 4);
  TABSTableLocksFile file(db.manager);
  file.Open(lock_file_start_);
  Peer peer;
  // A failed ASSERT inside a helper only leaves the helper. This wrapper ends the test too, so
  // that it does not go on with a peer that is not connected.
  ASSERT_NO_FATAL_FAILURE(ConnectPeer(peer));
  for (uint8_t held = 0; held < kLockKindCount; ++held) {
    ASSERT_TRUE(locks.SetLock(0, held, file, 1, 10, false, 0));
    for (uint8_t requested = 0; requested < kLockKindCount; ++requested) {
      bool expected = LocksCompatible(held, requested);
      std::string reply = peer.Do("setlock 1 " + std::to_string(requested) + " 2 10 0");
      EXPECT_EQ(reply, expected ? "1" : "0") << int(held) << " then " << int(requested);
      // Decided by the reply and not by the expectation: a lock granted by mistake is released
      // too, and the next request again meets nothing but `held`.
      if (reply == "1") {
        EXPECT_EQ(peer.Do("unlock 1 " + std::to_string(requested)), "1");
      }
    }
    ASSERT_TRUE(locks.Unlock(0, held, file, false, false));
  }
  // Transaction write next to an edit lock only with the flag.
  ASSERT_TRUE(locks.SetLock(0, lkEdit, file, 1, 10, false, 0));
  // Kind 3 is the transaction write. The two commands differ only in their last number, the flag.
  EXPECT_EQ(peer.Do("setlock 1 3 1 10 0"), "0");
  EXPECT_EQ(peer.Do("setlock 1 3 1 10 1"), "1");
  EXPECT_EQ(peer.Do("unlock 1 3"), "1");
  ASSERT_TRUE(locks.Unlock(0, lkEdit, file, false, false));
  locks.Close();
  db.Close();
}

// A lock covered by a stronger one of the same session is kept in memory only. When the stronger
// one goes, the weaker must be written to the file, or other processes would no longer see it.
TEST_F(MultiProcessTest, CoveredLockRegainsItsByte) {
  CreateDatabase(4);
  TestDatabase db;
  db.Open(Path(), {}, false, false, true);
  TABSDatabaseTableLockManager locks(db.manager, 4);
  TABSTableLocksFile file(db.manager);
  file.Open(lock_file_start_);
  Peer peer;
  ASSERT_NO_FATAL_FAILURE(ConnectPeer(peer));
  ASSERT_TRUE(locks.SetLock(0, lkWrite, file, 1, 10, false, 0));
  ASSERT_TRUE(locks.SetLock(0, lkRead, file, 1, 10, false, 0));  // covered: memory only
  EXPECT_FALSE(locks.List(0).Records.back().InFile);
  EXPECT_EQ(locks.List(0).Records.back().Kind, lkRead);
  ASSERT_TRUE(locks.Unlock(0, lkWrite, file, false, false));
  // The read lock now holds its own byte, so a write elsewhere is refused,
  // an edit is not.
  EXPECT_EQ(peer.Do("setlock 1 4 1 10 0"), "0");
  EXPECT_EQ(peer.Do("setlock 1 2 1 10 0"), "1");
  ASSERT_TRUE(locks.Unlock(0, lkRead, file, false, false));
  EXPECT_EQ(peer.Do("unlock 1 2"), "1");
  EXPECT_EQ(peer.Do("setlock 1 4 1 10 0"), "1");
  db.Close();
}

TEST_F(MultiProcessTest, RecordLocksGiveUpAfterTheirTime) {
  CreateDatabase(4);
  FakeLockWaiter waiter;
  TestDatabase db(&waiter);
  db.Open(Path(), {}, false, false, true);
  TABSDatabaseTableLockManager locks(db.manager, 4);
  TABSTableLocksFile file(db.manager);
  file.Open(lock_file_start_);
  Peer peer;
  ASSERT_NO_FATAL_FAILURE(ConnectPeer(peer));
  ASSERT_EQ(peer.Do("record 1 77 3 1 10"), "1");
  // Six bytes name a record: 77 in four little-endian bytes, then 3 in two, the same numbers the
  // peer was given. `other` differs in the last two bytes only, so its grant shows that they count
  // as well.
  uint8_t same[6];
  StoreLE<uint32_t>(same, 77);
  StoreLE<uint16_t>(same + 4, 3);
  uint8_t other[6];
  StoreLE<uint32_t>(other, 77);
  StoreLE<uint16_t>(other + 4, 4);
  uint64_t start = waiter.NowMs();
  EXPECT_FALSE(locks.LockRecord(0, file, same, 50, 100));
  // 50 times 100 ms makes 5000 ms, measured on the fake waiter's clock.
  EXPECT_GE(waiter.NowMs() - start, 50u * 100u);
  EXPECT_TRUE(locks.LockRecord(0, file, other, 50, 100));
  EXPECT_FALSE(locks.LockRecord(0, file, other, 50, 100));  // one record lock per table and session
  EXPECT_TRUE(locks.UnlockRecord(0, file, other));
  EXPECT_EQ(peer.Do("unrecord 1"), "1");
  // The peer has let go, so a count of 1 in place of 50 is enough.
  EXPECT_TRUE(locks.LockRecord(0, file, same, 1, 100));
  EXPECT_TRUE(locks.UnlockRecord(0, file, same));
  locks.Close();
  db.Close();
}

TEST_F(MultiProcessTest, ExclusiveTableLockBlocksOthers) {
  CreateDatabase(4);
  TestDatabase db;
  db.Open(Path(), {}, false, false, true);
  TABSDatabaseTableLockManager locks(db.manager, 4);
  TABSTableLocksFile file(db.manager);
  file.Open(lock_file_start_);
  Peer peer;
  ASSERT_NO_FATAL_FAILURE(ConnectPeer(peer));
  ASSERT_TRUE(locks.SetLock(0, lkExclusive, file, 1, 10, false, 0));
  EXPECT_EQ(peer.Do("setlock 1 0 3 10 0"), "0");
  // A second session of this process is held off as well.
  EXPECT_FALSE(locks.SetLock(1, lkOpen, file, 1, 10, false, 0));
  ASSERT_TRUE(locks.Unlock(0, lkExclusive, file, false, false));
  // The same command that was refused above now succeeds, so the refused attempts left nothing
  // behind.
  EXPECT_EQ(peer.Do("setlock 1 0 3 10 0"), "1");
  db.Close();
}

// Symmetry means it does not matter which of two sessions came first. A kind covers another only
// if it refuses everything the other refuses: a read kept in memory under an edit lock would let a
// write from another process through.
TEST(TableLockKinds, CompatibilityIsSymmetricAndCoverageFollowsRows) {
  for (uint8_t a = 0; a < kLockKindCount; ++a) {
    for (uint8_t b = 0; b < kLockKindCount; ++b) EXPECT_EQ(LocksCompatible(a, b), LocksCompatible(b, a));
  }
  EXPECT_TRUE(LockCovers(lkWrite, lkRead));
  EXPECT_FALSE(LockCovers(lkEdit, lkRead));  // edit admits write, read does not
  EXPECT_TRUE(LockCovers(lkExclusive, lkRead));
  EXPECT_TRUE(LockCovers(lkTransactionWrite, lkRead));
  EXPECT_FALSE(LockCovers(lkRead, lkWrite));
}

}  // namespace table_lock_test
}  // namespace roz::test
