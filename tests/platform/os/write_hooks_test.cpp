// The test hooks that stop a process at a chosen rename or folder sync.
#include "platform/os/write_hooks.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::write_hooks {
namespace write_hooks_test {

// Runs the calls in a child process; the number of calls made before it
// died, or -1 when it was not killed.
int CallsBeforeDeath(bool renames, int64_t crash_at, int calls) {
  int channel[2];
  EXPECT_EQ(::pipe(channel), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    ResetSwapCounts();
    if (renames) {
      SetCrashAfterRenames(crash_at);
    } else {
      SetCrashAfterFolderSyncs(crash_at);
    }
    for (int i = 0; i < calls; ++i) {
      const char mark = 'c';
      (void)!::write(channel[1], &mark, 1);
      if (renames) {
        AfterRename();
      } else {
        AfterFolderSync();
      }
    }
    ::_exit(0);
  }
  ::close(channel[1]);
  int made = 0;
  char mark;
  while (::read(channel[0], &mark, 1) == 1) ++made;
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? made : -1;
}

TEST(WriteHooksTest, AProcessDiesRightAfterTheChosenRenameOrFolderSync) {
  struct Case {
    bool renames;
    int64_t crash_at;
    int calls;
    int expected;  // calls made when it died; -1: it lived
  };
  const Case cases[] = {
      {true, 1, 3, 1}, {true, 3, 5, 3}, {true, 0, 4, -1}, {true, 4, 3, -1},
      {false, 2, 4, 2}, {false, 0, 2, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CallsBeforeDeath(c.renames, c.crash_at, c.calls), c.expected)
        << (c.renames ? "renames" : "folder syncs") << " crash at " << c.crash_at;
  }
}

TEST(WriteHooksTest, RenamesAndFolderSyncsAreCountedApart) {
  ResetSwapCounts();
  AfterRename();
  AfterFolderSync();
  AfterFolderSync();
  EXPECT_EQ(RenameCount(), 1);
  EXPECT_EQ(FolderSyncCount(), 2);
  ResetSwapCounts();
  EXPECT_EQ(RenameCount(), 0);
  EXPECT_EQ(FolderSyncCount(), 0);
}

}  // namespace write_hooks_test
}  // namespace platform::write_hooks
