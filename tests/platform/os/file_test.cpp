// Files: exact position-explicit transfers, close-on-exec, errors.
#include "platform/os/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/os/errors.h"

namespace platform {
namespace {

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/roz_file_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf " + folder_).c_str()); }
  std::string folder_;
};

TEST_F(FileTest, WritesAndReadsAtOffsets) {
  File file = File::Create(folder_ + "/a");
  file.WriteAt("hello", 5, 10);
  EXPECT_EQ(file.Size(), 15);
  char buffer[15] = {};
  file.ReadExactAt(buffer, 15, 0);
  EXPECT_EQ(std::string(buffer, 10), std::string(10, '\0'));  // the gap reads as zeros
  EXPECT_EQ(std::string(buffer + 10, 5), "hello");
  EXPECT_EQ(file.ReadAt(buffer, 15, 12), 3u);  // short only at the end
}

TEST_F(FileTest, ShortExactReadThrowsStreamError) {
  File file = File::Create(folder_ + "/a");
  file.WriteAt("abc", 3, 0);
  char buffer[4];
  EXPECT_THROW(file.ReadExactAt(buffer, 4, 0), EStreamError);
}

TEST_F(FileTest, DescriptorIsCloseOnExec) {
  File file = File::Create(folder_ + "/a");
  EXPECT_TRUE(::fcntl(file.Descriptor(), F_GETFD) & FD_CLOEXEC);
  File again = File::Open(folder_ + "/a", FileAccess::Read);
  EXPECT_TRUE(::fcntl(again.Descriptor(), F_GETFD) & FD_CLOEXEC);
}

TEST_F(FileTest, OpenMissingFileThrowsOsError) {
  try {
    File::Open(folder_ + "/missing", FileAccess::ReadWrite);
    FAIL();
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode(), ENOENT);
  }
}

TEST_F(FileTest, TruncateOfReadOnlyFileThrowsOsError) {
  File::Create(folder_ + "/a").WriteAt("abc", 3, 0);
  File file = File::Open(folder_ + "/a", FileAccess::Read);
  EXPECT_THROW(file.Truncate(1), EOSError);
  File writable = File::Open(folder_ + "/a", FileAccess::ReadWrite);
  writable.Truncate(1);
  EXPECT_EQ(writable.Size(), 1);
}

TEST_F(FileTest, MoveTransfersOwnership) {
  File file = File::Create(folder_ + "/a");
  int fd = file.Descriptor();
  File moved = std::move(file);
  EXPECT_FALSE(file.IsOpen());  // NOLINT: moved-from state is defined
  EXPECT_EQ(moved.Descriptor(), fd);
  moved.Close();
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
}

}  // namespace
}  // namespace platform
