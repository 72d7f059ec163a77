// Unnamed temporary files: mode 0600, no name in the folder, folder choice.
#include "platform/os/temp_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/os/errors.h"

namespace platform {
namespace temp_file_test {

// Counts a folder's entries, hidden ones included, so a leftover temporary file of whatever name
// shows; the two entries for the folder itself and its parent are left out.
int EntryCount(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  int count = 0;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") ++count;
  }
  ::closedir(dir);
  return count;
}

class TempFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/roz_temp_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    // The chosen folder outlives the test, so it is cleared before the folder it may name is
    // deleted.
    SetTempFolder("");
    std::system(("rm -rf " + folder_).c_str());
  }
  std::string folder_;
};

TEST_F(TempFileTest, FileIsUnnamedPrivateAndUsable) {
  File file = CreateTempFile(folder_);
  struct stat info {};
  ASSERT_EQ(::fstat(file.Descriptor(), &info), 0);
  // The mask drops the file type bits and keeps the permissions: read and write for the owner
  // alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_nlink, 0u);  // no name refers to it
  EXPECT_EQ(EntryCount(folder_), 0);
  file.WriteAt("data", 4, 0);
  char buffer[4];
  file.ReadExactAt(buffer, 4, 0);
  EXPECT_EQ(std::string(buffer, 4), "data");
}

TEST_F(TempFileTest, FolderIsConfigurableElseTmpdir) {
  SetTempFolder(folder_);
  EXPECT_EQ(TempFolder(), folder_);
  // An empty text withdraws the choice, and TMPDIR decides again.
  SetTempFolder("");
  const char* old = std::getenv("TMPDIR");
  // Copied, because changing the environment may invalidate the pointer from getenv.
  std::string saved = old ? old : "";
  ::setenv("TMPDIR", "/some/where", 1);
  EXPECT_EQ(TempFolder(), "/some/where");
  ::unsetenv("TMPDIR");
  // With neither a chosen folder nor TMPDIR, the C library's default is left.
  EXPECT_EQ(TempFolder(), P_tmpdir);
  // If TMPDIR was unset before, it already is again.
  if (old) ::setenv("TMPDIR", saved.c_str(), 1);
}

TEST_F(TempFileTest, MissingFolderThrowsOsError) { EXPECT_THROW(CreateTempFile(folder_ + "/missing"), EOSError); }

TEST_F(TempFileTest, LabelsAreUniqueAndCreateNothing) {
  SetTempFolder(folder_);
  std::string a = TempFileLabel("ROZ");
  std::string b = TempFileLabel("ROZ");
  EXPECT_NE(a, b);
  // rfind from position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(a.rfind(folder_ + "/ROZ", 0), 0u);
  EXPECT_EQ(EntryCount(folder_), 0);
}

}  // namespace temp_file_test
}  // namespace platform
