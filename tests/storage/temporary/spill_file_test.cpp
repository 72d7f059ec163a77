// Spill files of the temporary engine never have a name: the temporary
// folder gains no entry during or after a spilling run, the descriptor is
// an unlinked owner-only file closed on exec, and a process killed
// mid-run leaves nothing behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/storage/temporary/temporary_page_manager.h"
#include "engine/storage/temporary/temporary_record_manager.h"
#include "tests/storage/mem_temp_test_support.h"
#include "tests/support/child_process.h"

namespace roz {
namespace spill_file_test {

using test::ScopedTempFolder;
using test::WithMemoryLimit;

// Fills a record store and a page store that both spill.
struct SpillingRun {
  std::unique_ptr<TABSTemporaryRecordManager> records;
  std::unique_ptr<TABSTemporaryPageManager> pages;

  SpillingRun() {
    records = WithMemoryLimit(64 * 10 * 4, [] {
      return std::make_unique<TABSTemporaryRecordManager>(64, TABSTemporaryRecordOptions{});
    });
    pages = WithMemoryLimit(4096 * 10 * 2, [] { return std::make_unique<TABSTemporaryPageManager>(TTempPagesInMemory::No); });
    std::vector<uint8_t> record(64, 0x5A);
    for (int i = 0; i < 5000; ++i) {
      RecordID id;
      EXPECT_TRUE(records->InsertRecord(0, record.data(), id));
    }
    for (int i = 0; i < 6; ++i) {
      TABSPage* page = pages->AddPage(0, 0);
      pages->PutPage(*page);
    }
    pages->Commit(0);
  }
};

TEST(SpillFiles, TheFolderGainsNoEntryDuringOrAfterARun) {
  ScopedTempFolder folder;
  {
    SpillingRun run;
    ASSERT_TRUE(run.records->HasSpillFile());
    ASSERT_TRUE(run.pages->HasSpillFile());
    EXPECT_EQ(folder.EntryCount(), 0);
    EXPECT_EQ(test::DescriptorsIn(folder.Path()).size(), 2u) << "the files live in the configured folder";
  }
  EXPECT_EQ(folder.EntryCount(), 0);
  EXPECT_TRUE(test::DescriptorsIn(folder.Path()).empty());
}

TEST(SpillFiles, DescriptorsAreUnlinkedOwnerOnlyAndClosedOnExec) {
  ScopedTempFolder folder;
  SpillingRun run;
  std::vector<int> fds = test::DescriptorsIn(folder.Path());
  ASSERT_EQ(fds.size(), 2u);
  for (int fd : fds) {
    struct stat status {};
    ASSERT_EQ(fstat(fd, &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(status.st_nlink, 0u);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  }
}

TEST(SpillFiles, AProcessKilledMidRunLeavesNothingBehind) {
  ScopedTempFolder folder;
  test::ChildPipe ready;
  ASSERT_TRUE(ready.Valid());
  test::ChildProcess child([&] {
    ready.CloseRead();
    SpillingRun run;
    if (!ready.Send('r')) return 2;
    pause();
    return 0;
  });
  ASSERT_TRUE(child.Started());
  ready.CloseWrite();
  char done = 0;
  ASSERT_TRUE(ready.Receive(done));
  child.Kill(SIGKILL);
  EXPECT_TRUE(child.KilledBy(SIGKILL)) << child.Describe();
  EXPECT_EQ(folder.EntryCount(), 0);
}

}  // namespace spill_file_test
}  // namespace roz
