// Whole-file copies in large buffers and uniquely named new files.
#include "platform/os/file_copy.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/os/errors.h"
#include "platform/os/write_hooks.h"

namespace platform {
namespace file_copy_test {

// Each test gets its own folder under /tmp, so fixed names such as "source" and "target" cannot
// collide with another test or run.
class FileCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/roz_file_copy_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    // The armed failure belongs to the hooks, not to a File, so a test that ends early would hand
    // it on to the next one.
    write_hooks::SetFailAt(0, 0, false);
    std::system(("rm -rf " + folder_).c_str());
  }

  // A file of `size` bytes that differ from buffer to buffer.
  std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    // Adding the buffer's index makes buffers differ even where the buffer size is a multiple of
    // 256 and i * 7 repeats: buffers then start with 0, 1, 2, so a swapped or repeated buffer
    // shows.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / kCopyBufferSize) & 0xFF);
    return bytes;
  }
  std::string Read(const File& file) {
    std::string bytes(static_cast<size_t>(file.Size()), '\0');
    file.ReadExactAt(bytes.data(), bytes.size(), 0);
    return bytes;
  }
  std::string folder_;
};

TEST_F(FileCopyTest, CopiesEveryByteWhateverTheSize) {
  // Around the buffer's edges: nothing, one byte, one short of a buffer, exactly one, and two full
  // buffers with a tail of 5 bytes.
  for (const size_t size : {size_t{0}, size_t{1}, kCopyBufferSize - 1, kCopyBufferSize, 2 * kCopyBufferSize + 5}) {
    const std::string bytes = Pattern(size);
    File source = File::Create(folder_ + "/source");
    if (size > 0) source.WriteAt(bytes.data(), size, 0);
    File target = File::Create(folder_ + "/target");
    EXPECT_EQ(CopyFileData(source, target), static_cast<int64_t>(size));
    EXPECT_EQ(Read(target), bytes) << size;
  }
}

TEST_F(FileCopyTest, AFailedWriteOrSyncIsReported) {
  // Two full buffers take two writes, which puts the sync at step 3.
  const std::string bytes = Pattern(2 * kCopyBufferSize);
  File source = File::Create(folder_ + "/source");
  source.WriteAt(bytes.data(), bytes.size(), 0);
  // Operations: write, write, sync.
  for (const int64_t step : {1, 2, 3}) {
    File target = File::Create(folder_ + "/target");
    // Armed only after the source is written and the target created, so step 1 is the copy's own
    // first write.
    write_hooks::SetFailAt(step, ENOSPC, false);
    try {
      CopyFileData(source, target);
      ADD_FAILURE() << step << ": no error";
    } catch (const EOSError& error) {
      EXPECT_EQ(error.ErrorCode(), ENOSPC) << step;
    }
    write_hooks::SetFailAt(0, 0, false);
  }
}

TEST_F(FileCopyTest, UniqueFilesAreNewAndNamedAfterThePrefix) {
  std::string first;
  std::string second;
  File a = CreateUniqueFile(folder_, ".copy-", first);
  File b = CreateUniqueFile(folder_, ".copy-", second);
  EXPECT_NE(first, second);
  for (const std::string& path : {first, second}) {
    EXPECT_EQ(std::filesystem::path(path).parent_path(), folder_);
    EXPECT_TRUE(std::filesystem::path(path).filename().string().starts_with(".copy-")) << path;
    EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
  }
  std::string unused;
  try {
    CreateUniqueFile(folder_ + "/missing", "x", unused);
    ADD_FAILURE() << "made a file in a missing folder";
  } catch (const EOSError& error) {
    EXPECT_EQ(error.ErrorCode(), ENOENT);
  }
  // A failed creation leaves the caller's path as it was.
  EXPECT_TRUE(unused.empty());
}

}  // namespace file_copy_test
}  // namespace platform
