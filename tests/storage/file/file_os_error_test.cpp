// A failed call on the database file or its journal raises an engine error
// that carries the OS error number as a field, beside the text that quotes
// it; and a table error that wraps such a failure carries it on.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/storage/file/database_file.h"
#include "engine/storage/file/journal.h"
#include "platform/os/write_hooks.h"
#include "tests/storage/dbfile_test_dir.h"

namespace roz {
namespace file_os_error_test {

namespace hooks = platform::write_hooks;

constexpr int32_t kCode = 7;

class FileOSErrorTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    file_.CreateFile(Path());
    file_.WriteBuffer(std::vector<char>(4096, 'a').data(), kCode, 0, 4096);
  }
  void TearDown() override {
    hooks::SetFailAt(0, 0, false);
    if (file_.Opened()) file_.CloseFile();
    TempDirTest::TearDown();
  }

  // What `operation` raised; fails the test when it raised nothing.
  static EABSException Raised(const std::function<void()>& operation) {
    try {
      operation();
    } catch (const EABSException& error) {
      return error;
    }
    ADD_FAILURE() << "nothing raised";
    return EABSException(0, "");
  }

  TABSDatabaseFile file_;
};

TEST_F(FileOSErrorTest, EachFailedFileCallCarriesItsErrorNumber) {
  struct Case {
    const char* name;
    int os_error;
    std::function<void(TABSDatabaseFile&)> run;
  };
  std::vector<char> page(4096, 'b');
  const Case cases[] = {
      {"write on a full disk", ENOSPC, [&](TABSDatabaseFile& f) { f.WriteBuffer(page.data(), kCode, 4096, 4096); }},
      {"write refused", EACCES, [&](TABSDatabaseFile& f) { f.WriteBuffer(page.data(), kCode, 0, 4096); }},
      {"grow", ENOSPC, [](TABSDatabaseFile& f) { f.SetSize(1 << 20); }},
      {"cut", EACCES, [](TABSDatabaseFile& f) { f.SetSize(512); }},
      {"reserve", ENOSPC, [](TABSDatabaseFile& f) { f.ReserveSize(1 << 20); }},
      {"flush", EIO, [](TABSDatabaseFile& f) { f.FlushFileBuffers(); }},
      {"read", EIO,
       [&](TABSDatabaseFile& f) {
         hooks::SetFailAt(0, 0, false);
         f.InjectFault(TABSDatabaseFile::FaultOp::Read, 1, EIO);
         f.ReadBuffer(page.data(), kCode, 0, 4096);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hooks::SetFailAt(1, c.os_error, false);
    const EABSException error = Raised([&] { c.run(file_); });
    hooks::SetFailAt(0, 0, false);
    EXPECT_EQ(error.OSError(), c.os_error);
    EXPECT_EQ(OSErrorOf(error), c.os_error);
    // The text still quotes it, for support.
    EXPECT_NE(error.Message().find("ErrorCode:" + std::to_string(c.os_error) + "."), std::string::npos)
        << error.Message();
  }
  // A short read is no failure of the OS.
  std::vector<char> beyond(4096);
  EXPECT_EQ(Raised([&] { file_.ReadBuffer(beyond.data(), kCode, 1 << 30, 4096); }).OSError(), 0);
}

// The database file as a commit reaches it.
class FileTarget : public TABSJournalTarget {
 public:
  explicit FileTarget(TABSDatabaseFile& file) : file_(file) {}
  void ReadAt(void* buffer, int64_t offset, int32_t count) override { file_.ReadBuffer(buffer, kCode, offset, count); }
  void WriteAt(const void* buffer, int64_t offset, int32_t count) override {
    file_.WriteBuffer(buffer, kCode, offset, count);
  }
  void SyncData() override { file_.FlushFileBuffers(); }

 private:
  TABSDatabaseFile& file_;
};

TEST_F(FileOSErrorTest, AFailedJournalWriteCarriesItsErrorNumber) {
  TABSJournal journal(Path(), TABSJournalLayout{0, 512, 512});
  FileTarget target(file_);
  std::vector<uint8_t> header(journal_header::kSize, 0);
  const std::vector<uint8_t> image(512, 1);
  const TABSJournalPage pages[] = {{1, image.data(), true}};
  hooks::SetFailAt(1, ENOSPC, true);
  const EABSException error = Raised([&] { journal.Commit(target, header.data(), pages); });
  hooks::SetFailAt(0, 0, false);
  EXPECT_EQ(error.NativeError(), kJournalIoCode);
  EXPECT_EQ(error.OSError(), ENOSPC);
}

TEST(FileOSError, AnErrorThatQuotesAnotherCarriesItsNumberOn) {
  const EABSException failed = EABSException(kCode, "Cannot Write ... ErrorCode:28.").WithOSError(ENOSPC);
  EXPECT_EQ(OSErrorOf(failed), ENOSPC);
  EXPECT_EQ(OSErrorOf(std::runtime_error("ErrorCode:28.")), 0);
  EXPECT_EQ(EABSException(kCode, "Table 'ErrorCode:28' not found").OSError(), 0);
  // Copied, as a thrown error is on its way up.
  const EABSException copy = failed;
  EXPECT_EQ(copy.OSError(), ENOSPC);
}

}  // namespace file_os_error_test
}  // namespace roz
