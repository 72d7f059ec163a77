// The start routine on a database it must not use: held by another
// program, not writable (with and without an unfinished save), damaged or
// foreign. Each start is refused or reported in Chinese naming the file,
// and leaves the folder as it found it, byte for byte.
#include "app/startup/database_at_start.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/data/data_module.h"
#include "app/data/error_text.h"
#include "app/schema/create_database.h"
#include "app/startup/data_location.h"
#include "app/startup/database_hold.h"
#include "app/startup/init_system.h"
#include "platform/os/byte_lock.h"
#include "platform/os/file.h"
#include "tests/support/app_data_test.h"
#include "tests/support/child_process.h"

namespace app::database_at_start_test {

namespace fs = std::filesystem;

// The user a start runs as when the tests run as root, who would write
// any file whatever its modes.
constexpr uid_t kNobody = 65534;

class DatabaseAtStartTest : public testing::AppDataTest {
 protected:
  void SetUp() override {
    AppDataTest::SetUp();
    // The user a start runs as must reach the cases' folders, whatever the
    // umask made of this one.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    // A database of the program to copy into each case's folder.
    source_ = PathOf("source/lxtav");
    fs::create_directories(PathOf("source"));
    CreateDatabaseFile(*data_, source_);
    data_->Disconnect();
  }
  void TearDown() override {
    // Folders a case made read-only must be writable again to be removed.
    for (const std::string& folder : made_) {
      std::error_code ignored;
      fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    ReleaseDatabaseHold();
    AppDataTest::TearDown();
  }

  // A folder holding a copy of the database (and a journal when given).
  std::string Folder(const std::string& name, const std::string& journal = {}) {
    const std::string folder = PathOf(name);
    fs::create_directories(folder);
    fs::copy_file(source_, folder + "/lxtav");
    if (!journal.empty()) std::ofstream(folder + "/lxtav-journal", std::ios::binary) << journal;
    made_.push_back(folder);
    return folder;
  }

  // Every file of the folder with its bytes.
  static std::map<std::string, std::string> Contents(const std::string& folder) {
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::directory_iterator(folder)) {
      contents[entry.path().filename().string()] = FileBytes(entry.path().string());
    }
    return contents;
  }

  // The start routine on `file` in a child process, as an ordinary user
  // (dropped to nobody when the tests run as root): the text of the error
  // it ended with, or "started" when it went through.
  static std::string StartAsUser(const std::string& file) {
    roz::test::ChildPipe pipe;
    roz::test::ChildProcess child([&] {
      pipe.CloseRead();
      ::alarm(60);
      if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
        return 2;
      }
      std::string text = "started";
      try {
        InitSystemOn(file);
      } catch (const std::exception& error) {
        text = DescribeError(error).message;
      }
      const std::size_t size = text.size();
      pipe.Send(size);
      for (const char c : text) pipe.Send(c);
      return 0;
    });
    pipe.CloseWrite();
    std::size_t size = 0;
    std::string text;
    if (pipe.Receive(size)) {
      for (char c = 0; text.size() < size && pipe.Receive(c);) text += c;
    }
    EXPECT_EQ(child.ExitCode(), 0) << child.Describe();
    return text;
  }

  static std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

  std::string source_;
  std::vector<std::string> made_;
};

TEST_F(DatabaseAtStartTest, ADatabaseThatCannotBeWrittenEndsTheStartSayingWhichAndChangesNothing) {
  struct Case {
    const char* name;
    fs::perms folder_mode;
    fs::perms file_mode;
    const char* journal;  // "" for none
    const char* first_line;
  };
  constexpr fs::perms kOpen = fs::perms::all;
  constexpr fs::perms kReadOnlyFolder = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
  constexpr fs::perms kReadOnlyFile = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  constexpr fs::perms kWritableFile = kReadOnlyFile | fs::perms::owner_write | fs::perms::group_write |
                                      fs::perms::others_write;
  const std::string unfinished(5000, '\x5A');
  const Case cases[] = {
      {"read-only file", kOpen, kReadOnlyFile, "", kDatabaseFileReadOnly},
      {"read-only file, save unfinished", kOpen, kReadOnlyFile, "pending", kDatabaseFileReadOnly},
      {"read-only folder", kReadOnlyFolder, kWritableFile, "", kDataFolderReadOnly},
      {"read-only folder, save unfinished", kReadOnlyFolder, kWritableFile, "pending", kDataFolderReadOnly},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = Folder("case" + std::to_string(++number), *c.journal ? unfinished : std::string());
    const std::string file = folder + "/lxtav";
    fs::permissions(file, c.file_mode);
    if (*c.journal) fs::permissions(folder + "/lxtav-journal", c.file_mode);
    fs::permissions(folder, c.folder_mode);
    const auto before = Contents(folder);

    const std::string text = StartAsUser(file);

    EXPECT_EQ(FirstLine(text), c.first_line) << text;
    EXPECT_NE(text.find("数据库文件：" + file), std::string::npos) << text;
    EXPECT_EQ(text.find(kJournalPending) != std::string::npos, *c.journal != '\0') << text;
    EXPECT_EQ(Contents(folder), before);
  }
}

TEST_F(DatabaseAtStartTest, ADatabaseHeldByAnotherProgramEndsTheStartBeforeItIsRead) {
  const std::string folder = Folder("held");
  const std::string file = folder + "/lxtav";
  // What another program's hold looks like: an open-file-description lock
  // on the hold byte, which clashes with this process's own descriptors
  // as with any other process.
  const platform::File other = platform::File::Open(file, platform::FileAccess::ReadWrite);
  ASSERT_EQ(platform::ByteLocks(other.Descriptor(), true).Lock(kDatabaseHoldOffset, 1), platform::LockStatus::Granted);
  // A restore's leftover stays too: it may be the other program's.
  std::ofstream(folder + "/lxtav.tmp", std::ios::binary) << "part of a copy";
  const auto before = Contents(folder);

  try {
    InitSystemOn(file);
    ADD_FAILURE() << "the start went through";
  } catch (const StartRefused& refused) {
    const std::string text = refused.what();
    EXPECT_EQ(FirstLine(text), kDatabaseInUse);
    EXPECT_NE(text.find("数据库文件：" + file), std::string::npos) << text;
  }
  EXPECT_FALSE(data_->Connected());
  EXPECT_EQ(Contents(folder), before);
  EXPECT_FALSE(HoldsDatabaseFile(file));
}

TEST_F(DatabaseAtStartTest, AStartHoldsItsDatabaseAndRemovesARestoresLeftoverCopy) {
  const std::string folder = Folder("own");
  const std::string file = folder + "/lxtav";
  std::ofstream(folder + "/lxtav.tmp", std::ios::binary) << std::string(100000, 'c');
  std::ofstream(folder + "/lxtav.tmp-journal", std::ios::binary) << "j";
  InitSystemOn(file);
  EXPECT_TRUE(data_->Connected());
  EXPECT_TRUE(HoldsDatabaseFile(file));
  EXPECT_FALSE(fs::exists(folder + "/lxtav.tmp"));
  EXPECT_FALSE(fs::exists(folder + "/lxtav.tmp-journal"));
  // Another descriptor (another program) finds the hold taken.
  const platform::File other = platform::File::Open(file, platform::FileAccess::Read);
  EXPECT_EQ(platform::ByteLocks(other.Descriptor(), false).Lock(kDatabaseHoldOffset, 1), platform::LockStatus::Refused);
  // The same program starting again on its own file goes through.
  InitSystemOn(file);
  EXPECT_TRUE(data_->Connected());
}

TEST_F(DatabaseAtStartTest, ADamagedOrForeignFileIsSaidSoInChineseWithTheEnginesTextAfter) {
  const std::string database = FileBytes(source_);
  // A file of another program whose first bytes are Chinese text: shown as
  // bytes, never decoded into some code page.
  const std::string foreign = std::string("这不是数据库文件") + std::string(8192, '\0');
  // The header intact, every page after it overwritten.
  std::string damaged = database;
  for (size_t i = 4096; i < damaged.size(); ++i) damaged[i] = static_cast<char>(0xA5);
  struct Case {
    const char* name;
    const std::string& bytes;
    const char* engine_text;  // some of what the engine says
  };
  const Case cases[] = {
      {"foreign", foreign, "Found signature: 'E8 BF 99 E4 B8 8D E6 98 AF E6 95 B0 E6 8D AE E5'"},
      {"damaged", damaged, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = PathOf(c.name);
    fs::create_directories(folder);
    const std::string file = folder + "/lxtav";
    std::ofstream(file, std::ios::binary) << c.bytes;
    const auto before = Contents(folder);
    try {
      InitSystemOn(file);
      ADD_FAILURE() << "the start went through";
    } catch (const std::exception& error) {
      const std::string text = DescribeError(error).message;
      EXPECT_EQ(FirstLine(text), kDatabaseDamaged) << text;
      EXPECT_NE(text.find("出现问题时"), std::string::npos);
      EXPECT_NE(text.find("数据库文件：" + file + "\n"), std::string::npos) << text;
      // The engine's own text follows, in English, for support.
      const std::string engine = text.substr(text.find(file + "\n") + file.size() + 1);
      EXPECT_FALSE(engine.empty());
      EXPECT_NE(engine.find(c.engine_text), std::string::npos) << engine;
      EXPECT_EQ(engine.find("杩"), std::string::npos) << engine;
    }
    EXPECT_FALSE(data_->Connected());
    EXPECT_EQ(Contents(folder), before);
  }
}

}  // namespace app::database_at_start_test
