// Files: exact position-explicit transfers, close-on-exec, errors.
#include "platform/os/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

#include "platform/os/errors.h"

namespace platform {
namespace file_test {

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the pattern must be a writable array and holds the
    // real folder name afterwards.
    char pattern[] = "/tmp/roz_file_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf " + folder_).c_str()); }
  std::string folder_;
};

TEST_F(FileTest, WritesAndReadsAtOffsets) {
  File file = File::Create(folder_ + "/a");
  // Five bytes from offset 10 end at 15, which becomes the size although nothing wrote the first
  // ten.
  file.WriteAt("hello", 5, 10);
  EXPECT_EQ(file.Size(), 15);
  char buffer[15] = {};
  file.ReadExactAt(buffer, 15, 0);
  EXPECT_EQ(std::string(buffer, 10), std::string(10, '\0'));  // the gap reads as zeros
  EXPECT_EQ(std::string(buffer + 10, 5), "hello");
  // Fifteen bytes are asked for from offset 12, but only 12, 13 and 14 exist; ReadAt reports that
  // count and does not throw.
  EXPECT_EQ(file.ReadAt(buffer, 15, 12), 3u);  // short only at the end
}

TEST_F(FileTest, ShortExactReadThrowsStreamError) {
  File file = File::Create(folder_ + "/a");
  file.WriteAt("abc", 3, 0);
  char buffer[4];
  // One byte more than the file holds. Reaching the end is no failed system call, hence
  // EStreamError and not EOSError.
  EXPECT_THROW(file.ReadExactAt(buffer, 4, 0), EStreamError);
}

TEST_F(FileTest, DescriptorIsCloseOnExec) {
  File file = File::Create(folder_ + "/a");
  // Without the flag a program started by exec would inherit the descriptor. Create and Open are
  // both checked, as each is a way to get one.
  EXPECT_TRUE(::fcntl(file.Descriptor(), F_GETFD) & FD_CLOEXEC);
  File again = File::Open(folder_ + "/a", FileAccess::Read);
  EXPECT_TRUE(::fcntl(again.Descriptor(), F_GETFD) & FD_CLOEXEC);
}

TEST_F(FileTest, OpenMissingFileThrowsOsError) {
  try {
    File::Open(folder_ + "/missing", FileAccess::ReadWrite);
    FAIL();
  } catch (const EOSError& e) {
    // ReadWrite access does not create a missing file.
    EXPECT_EQ(e.ErrorCode(), ENOENT);
  }
}

TEST_F(FileTest, TruncateOfReadOnlyFileThrowsOsError) {
  File::Create(folder_ + "/a").WriteAt("abc", 3, 0);
  File file = File::Open(folder_ + "/a", FileAccess::Read);
  // Only the type is checked, as systems may report EBADF or EINVAL for truncating a descriptor
  // not open for writing.
  EXPECT_THROW(file.Truncate(1), EOSError);
  File writable = File::Open(folder_ + "/a", FileAccess::ReadWrite);
  writable.Truncate(1);
  EXPECT_EQ(writable.Size(), 1);
}

TEST_F(FileTest, MoveTransfersOwnership) {
  File file = File::Create(folder_ + "/a");
  // Noted before the move, since the moved-from file no longer holds it.
  int fd = file.Descriptor();
  File moved = std::move(file);
  EXPECT_FALSE(file.IsOpen());  // NOLINT: moved-from state is defined
  EXPECT_EQ(moved.Descriptor(), fd);
  moved.Close();
  // fcntl fails on a closed descriptor. Nothing may open a file between Close and this check,
  // because the system could hand out the same number again.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

TEST_F(FileTest, FolderOfAPath) {
  // A bare name lies in ".", and a file directly under the root in "/", so the result is never
  // empty in these cases and can be passed on as a folder.
  const std::pair<const char*, const char*> cases[] = {
      {"/srv/quote/data/lxtav", "/srv/quote/data"}, {"lxtav", "."}, {"/lxtav", "/"}, {"data/lxtav", "data"}};
  for (const auto& [path, folder] : cases) EXPECT_EQ(FolderOf(path), folder) << path;
}

TEST_F(FileTest, RenameReplacesTheTargetInOneStep) {
  File::Create(folder_ + "/old").WriteAt("old", 3, 0);
  File::Create(folder_ + "/new").WriteAt("newer", 5, 0);
  // A descriptor of the replaced file still reads it.
  File replaced = File::Open(folder_ + "/old", FileAccess::Read);
  // The old file loses its name but lives on while a descriptor refers to it, which is why
  // `replaced` has to be opened before this call.
  Rename(folder_ + "/new", folder_ + "/old");
  EXPECT_EQ(::access((folder_ + "/new").c_str(), F_OK), -1);
  File now = File::Open(folder_ + "/old", FileAccess::Read);
  char buffer[8] = {};
  // The lengths tell the files apart: 5 bytes for the new one, 3 for the old.
  EXPECT_EQ(now.ReadAt(buffer, sizeof buffer, 0), 5u);
  EXPECT_EQ(std::string(buffer, 5), "newer");
  EXPECT_EQ(replaced.ReadAt(buffer, sizeof buffer, 0), 3u);
  EXPECT_EQ(std::string(buffer, 3), "old");
}

TEST_F(FileTest, RenameAndFolderSyncReportSystemErrors) {
  struct Case {
    const char* label;
    std::function<void()> action;
    int error;
  };
  // The actions run in the loop below, not while the table is built, so each creates the file it
  // needs just before the call under test. With the file present, ENOENT can only come from the
  // missing target folder, and ENOTDIR from syncing something that is no folder.
  const Case cases[] = {
      {"rename of a missing file", [&] { Rename(folder_ + "/missing", folder_ + "/x"); }, ENOENT},
      {"rename into a missing folder",
       [&] {
         File::Create(folder_ + "/a");
         Rename(folder_ + "/a", folder_ + "/no/a");
       },
       ENOENT},
      {"sync of a missing folder", [&] { SyncFolder(folder_ + "/missing"); }, ENOENT},
      {"sync of a file", [&] {
         File::Create(folder_ + "/f");
         SyncFolder(folder_ + "/f");
       },
       ENOTDIR},
  };
  for (const Case& c : cases) {
    try {
      c.action();
      ADD_FAILURE() << c.label << ": no error";
    } catch (const EOSError& error) {
      EXPECT_EQ(error.ErrorCode(), c.error) << c.label;
    }
  }
  SyncFolder(folder_);
  // FolderOf gives "." for a bare name, so that form must sync too.
  SyncFolder(".");
}

TEST_F(FileTest, NoReplaceRenameLinkAndRemove) {
  File::Create(folder_ + "/a").WriteAt("a", 1, 0);
  File::Create(folder_ + "/b").WriteAt("bb", 2, 0);
  const auto size_of = [&](const std::string& name) { return File::Open(folder_ + "/" + name, FileAccess::Read).Size(); };
  struct Case {
    const char* label;
    std::function<void()> action;
    int error;  // 0: succeeds
  };
  // The order matters: the refused steps need a and b in place, then the rename turns a into c,
  // and the last link needs c.
  const Case cases[] = {
      {"no-replace rename onto an existing name", [&] { RenameNoReplace(folder_ + "/a", folder_ + "/b"); }, EEXIST},
      {"link onto an existing name", [&] { Link(folder_ + "/a", folder_ + "/b"); }, EEXIST},
      {"a new file over an existing one", [&] { File::CreateNew(folder_ + "/b"); }, EEXIST},
      {"no-replace rename of a missing file", [&] { RenameNoReplace(folder_ + "/none", folder_ + "/c"); }, ENOENT},
      {"no-replace rename to a free name", [&] { RenameNoReplace(folder_ + "/a", folder_ + "/c"); }, 0},
      {"link to a free name", [&] { Link(folder_ + "/c", folder_ + "/d"); }, 0},
  };
  for (const Case& c : cases) {
    try {
      c.action();
      // Returning without an error is right only for the cases marked 0; for the others this check
      // fails.
      EXPECT_EQ(c.error, 0) << c.label << ": no error";
    } catch (const EOSError& error) {
      EXPECT_EQ(error.ErrorCode(), c.error) << c.label;
    }
  }
  // The refused steps changed nothing; the rename moved a, the link named it twice.
  EXPECT_EQ(size_of("b"), 2);
  EXPECT_EQ(::access((folder_ + "/a").c_str(), F_OK), -1);
  EXPECT_EQ(size_of("c"), 1);
  EXPECT_EQ(size_of("d"), 1);
  // The result tells whether a file was removed: a missing one gives false and no error.
  EXPECT_TRUE(RemoveFile(folder_ + "/c"));
  EXPECT_FALSE(RemoveFile(folder_ + "/c"));
  // d is a second name of the same file, so removing c leaves its byte readable.
  EXPECT_EQ(size_of("d"), 1);
  // b is a file and cannot be a parent folder; that error is thrown, unlike a plain missing name.
  EXPECT_THROW(RemoveFile(folder_ + "/b/x"), EOSError);  // ENOTDIR
}

}  // namespace file_test
}  // namespace platform
