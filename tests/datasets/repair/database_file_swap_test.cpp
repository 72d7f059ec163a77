// Putting a repaired copy in the place of a database file: what the path
// names afterwards, the refusals that leave the file alone, and swaps
// killed at every step in real processes.
#include "engine/datasets/repair/database_file_swap.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/core/memory/scope_guard.h"
#include "engine/storage/file/database_file.h"
#include "engine/storage/file/journal.h"
#include "platform/os/write_hooks.h"
#include "tests/datasets/fixtures/bridge_fixture.h"
#include "tests/support/child_process.h"

namespace roz::testing {
namespace database_file_swap_test {

namespace hooks = platform::write_hooks;

// What a database file holds: its marker table and the rows of T.
struct Contents {
  std::string marker;  // the table other than T; "?" when the file does not open
  int64_t rows = -1;   // rows of T read to the end
  bool operator==(const Contents&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Contents& contents) {
  return out << contents.marker << " with " << contents.rows << " rows";
}

class SwapTest : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    file_ = PathOf("data.db");
    copy_ = file_ + ".tmp";
  }
  void TearDown() override {
    hooks::SetFailAt(0, 0, false);
    BridgeTest::TearDown();
  }

  // A database with the table T of `rows` rows and an empty table named
  // `marker`.
  void MakeDatabase(const std::string& path, const std::string& marker, int32_t rows) {
    NewFile(std::filesystem::path(path).filename().string());
    auto session = Connected(OnFile(path));
    TABSFieldDefs fields;
    TABSFieldDef& field = fields.AddCreated();
    field.SetName("N");
    field.SetDataType(atInteger, 0);
    for (const std::string& table : {std::string("T"), marker}) {
      TABSLocalCursor cursor;
      cursor.Session = session.get();
      cursor.TableName = table;
      cursor.CreateTable(fields, TABSIndexDefs{}, TABSConstraintDefs{});
    }
    test::OpenedTable table(*session, "T");
    session->StartTransaction();
    for (int32_t n = 0; n < rows; ++n) {
      table.cursor.InitRecord(table.buffer.get(), TApplyDefaults::Yes);
      TABSVariant value;
      value.SetAsInt32(n);
      table.cursor.SetFieldValue(value, 0, TFieldNumbering::Visible);
      table.cursor.PostRecord(TRecordEdit::Insert);
      ASSERT_EQ(table.cursor.ResultCode, 0);
    }
    session->Commit(TFlushOnCommit::Yes);
  }
  void MakeBoth() {
    MakeDatabase(file_, "OLD", 3);
    MakeDatabase(copy_, "NEW", 5);
  }

  Contents Read(const std::string& path) {
    Contents contents{"?", -1};
    try {
      auto session = Connected(OnFile(path));
      std::vector<std::string> tables;
      session->GetTablesList(tables);
      for (const std::string& table : tables) {
        if (table != "T") contents.marker = table;
      }
      test::OpenedTable table(*session, "T");
      table.cursor.First();
      int64_t rows = 0;
      while (table.cursor.GetRecord(grmNext) == grOK) ++rows;
      EXPECT_EQ(rows, table.cursor.GetRecordCount());
      contents.rows = rows;
    } catch (const std::exception& error) {
      ADD_FAILURE() << path << " does not open: " << error.what();
    }
    return contents;
  }

  static int32_t CodeOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const EABSException& error) {
      return error.NativeError();
    }
    return 0;
  }

  static void Touch(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

  std::string file_;
  std::string copy_;
};

const Contents kOld{"OLD", 3};
const Contents kNew{"NEW", 5};

TEST_F(SwapTest, TheCopyTakesThePlaceOfTheFileAndNoJournalIsLeft) {
  MakeBoth();
  // Journals that would be taken for the new file's own.
  Touch(TABSJournal::PathFor(file_), "stale journal of the old file");
  Touch(TABSJournal::PathFor(copy_), "stale journal of the copy");
  int verified = 0;
  hooks::ResetSwapCounts();
  SwapInDatabaseCopy(copy_, file_, [&] {
    ++verified;
    // The copy is still there, and the file untouched, when it is verified.
    EXPECT_TRUE(std::filesystem::exists(copy_));
    EXPECT_EQ(Read(file_), kOld);
  });
  EXPECT_EQ(verified, 1);
  EXPECT_EQ(hooks::RenameCount(), 1);
  EXPECT_EQ(hooks::FolderSyncCount(), 3);  // the copy's, after the removals, after the rename
  EXPECT_FALSE(std::filesystem::exists(copy_));
  EXPECT_FALSE(std::filesystem::exists(TABSJournal::PathFor(copy_)));
  EXPECT_FALSE(std::filesystem::exists(TABSJournal::PathFor(file_)));
  EXPECT_EQ(Read(file_), kNew);
}

// A holder of a file in a second process, until the test lets go.
class OtherProcess {
 public:
  explicit OtherProcess(const std::string& path) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(release_), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release_[1]);
      char status = 'x';
      try {
        TABSLocalSession session;
        session.DatabaseName = "HOLDER";
        session.DatabaseFileName = path;
        session.SetConnected(true);
        status = 'o';
        (void)!::write(ready[1], &status, 1);
        char ignored;
        (void)!::read(release_[0], &ignored, 1);
      } catch (...) {
        (void)!::write(ready[1], &status, 1);
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release_[0]);
    char status = 0;
    EXPECT_EQ(::read(ready[0], &status, 1), 1);
    EXPECT_EQ(status, 'o');
    ::close(ready[0]);
  }
  ~OtherProcess() {
    ::close(release_[1]);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_ = -1;
  int release_[2] = {-1, -1};
};

struct Refusal {
  const char* label;
  // Sets the refusal up; what it returns lives until the swap was tried.
  std::function<std::shared_ptr<void>(SwapTest&, const std::string& file, const std::string& copy)> arrange;
  int32_t code;
  bool copy_kept;
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.label; }

class SwapRefusalTest : public SwapTest, public ::testing::WithParamInterface<Refusal> {
 public:
  using SwapTest::Connected;
};

TEST_P(SwapRefusalTest, ARefusedSwapLeavesTheFileAsItWas) {
  MakeBoth();
  Touch(TABSJournal::PathFor(file_), "");
  const Refusal& refusal = GetParam();
  std::string copy = copy_;
  int32_t code = 0;
  {
    std::shared_ptr<void> held = refusal.arrange(*this, file_, copy);
    if (refusal.code == kSwapSameFileCode) copy = file_;
    code = CodeOf([&] { SwapInDatabaseCopy(copy, file_, [] {}); });
    // Checked while a holder has the file open: a close removes it.
    EXPECT_TRUE(std::filesystem::exists(TABSJournal::PathFor(file_)));
  }
  hooks::SetFailAt(0, 0, false);
  EXPECT_EQ(code, refusal.code);
  EXPECT_EQ(Read(file_), kOld);
  if (refusal.copy_kept) {
    EXPECT_EQ(Read(copy_), kNew);
  }
}

std::shared_ptr<void> Nothing(SwapTest&, const std::string&, const std::string&) { return nullptr; }

INSTANTIATE_TEST_SUITE_P(
    Cases, SwapRefusalTest,
    ::testing::Values(
        Refusal{"file open here",
                [](SwapTest&, const std::string& file, const std::string&) -> std::shared_ptr<void> {
                  return SwapRefusalTest::Connected(OnFile(file));
                },
                kSwapFileOpenHereCode, true},
        Refusal{"copy open here",
                [](SwapTest&, const std::string&, const std::string& copy) -> std::shared_ptr<void> {
                  return SwapRefusalTest::Connected(OnFile(copy));
                },
                kSwapFileOpenHereCode, true},
        Refusal{"file held elsewhere",
                [](SwapTest&, const std::string& file, const std::string&) -> std::shared_ptr<void> {
                  return std::make_shared<OtherProcess>(file);
                },
                kSwapFileInUseCode, true},
        Refusal{"copy held elsewhere",
                [](SwapTest&, const std::string&, const std::string& copy) -> std::shared_ptr<void> {
                  return std::make_shared<OtherProcess>(copy);
                },
                kSwapCopyInUseCode, true},
        Refusal{"copy sync fails",
                [](SwapTest&, const std::string&, const std::string&) -> std::shared_ptr<void> {
                  hooks::SetFailAt(1, EIO, false);
                  return nullptr;
                },
                kSwapFailedCode, true},
        Refusal{"missing copy",
                [](SwapTest&, const std::string&, const std::string& copy) -> std::shared_ptr<void> {
                  std::filesystem::remove(copy);
                  return nullptr;
                },
                kSwapFailedCode, false},
        Refusal{"copy is the file", Nothing, kSwapSameFileCode, true}),
    [](const ::testing::TestParamInfo<Refusal>& info) {
      std::string name = info.param.label;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

// The verification's refusal passes through as it is.
TEST_F(SwapTest, AVerificationErrorPassesThrough) {
  MakeBoth();
  EXPECT_EQ(CodeOf([&] {
              SwapInDatabaseCopy(copy_, file_, [] { throw EABSException(11111, "copy is incomplete"); });
            }),
            11111);
  EXPECT_EQ(Read(file_), kOld);
  EXPECT_EQ(Read(copy_), kNew);
}

// Where a child process kills itself.
struct Step {
  enum Kind { Write, FolderSync, Rename } kind;
  int64_t k;
};

std::string Describe(const Step& step) {
  static const char* const names[] = {"write", "folder sync", "rename"};
  return std::string(names[step.kind]) + " " + std::to_string(step.k);
}

TEST_F(SwapTest, ASwapKilledAtAnyStepLeavesACompleteDatabaseAtThePath) {
  // Count the steps once: the writes of making the copy, the folder syncs
  // and renames of the swap.
  MakeDatabase(file_, "OLD", 3);
  const std::vector<uint8_t> old_bytes = [&] {
    std::ifstream in(file_, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }();
  hooks::ResetWriteCount();
  MakeDatabase(copy_, "NEW", 5);
  const int64_t writes = hooks::WriteCount();
  Touch(TABSJournal::PathFor(file_), "");
  hooks::ResetSwapCounts();
  SwapInDatabaseCopy(copy_, file_);
  const int64_t folder_syncs = hooks::FolderSyncCount();
  ASSERT_GT(writes, 5);
  ASSERT_EQ(folder_syncs, 3);

  std::vector<Step> steps;
  for (int64_t k = 1; k <= writes; ++k) steps.push_back({Step::Write, k});
  for (int64_t k = 1; k <= folder_syncs; ++k) steps.push_back({Step::FolderSync, k});
  steps.push_back({Step::Rename, 1});
  int replaced = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(Describe(step));
    {
      std::ofstream out(file_, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(old_bytes.data()), static_cast<std::streamsize>(old_bytes.size()));
    }
    std::filesystem::remove(copy_);
    std::filesystem::remove(TABSJournal::PathFor(copy_));
    Touch(TABSJournal::PathFor(file_), "");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      hooks::ResetWriteCount();
      if (step.kind == Step::Write) hooks::SetCrashAfterWrites(step.k);
      MakeDatabase(copy_, "NEW", 5);
      hooks::ResetSwapCounts();
      if (step.kind == Step::FolderSync) hooks::SetCrashAfterFolderSyncs(step.k);
      if (step.kind == Step::Rename) hooks::SetCrashAfterRenames(step.k);
      try {
        SwapInDatabaseCopy(copy_, file_);
      } catch (...) {
        ::_exit(2);
      }
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    const Contents at_path = Read(file_);
    EXPECT_TRUE(at_path == kOld || at_path == kNew) << at_path;
    // From the rename on, the copy is the file.
    const bool after_rename = step.kind == Step::Rename || (step.kind == Step::FolderSync && step.k == folder_syncs);
    if (after_rename) {
      EXPECT_EQ(at_path, kNew);
    }
    if (step.kind == Step::Write) {
      EXPECT_EQ(at_path, kOld);
    }
    replaced += at_path == kNew ? 1 : 0;
  }
  EXPECT_EQ(replaced, 2);
}

// An open that had its descriptor before another process renamed a new
// file over the path, and locks it only after, must not work on the
// unlinked old file: the engine opens the file the path names now, and the
// registry, which keyed the old one, refuses that connect; the next one
// gets the new file.
TEST_F(SwapTest, AnOpenRacingASwapInAnotherProcessNeverWorksOnTheOldFile) {
  MakeBoth();
  int opens = 0;
  TABSDatabaseFile::AfterDescriptorOpened = [&] {
    if (opens++ > 0) return;
    test::ChildProcess other([&] { return std::rename(copy_.c_str(), file_.c_str()) == 0 ? 0 : 1; });
    EXPECT_EQ(other.ExitCode(), 0);
  };
  ScopeGuard no_hook([] { TABSDatabaseFile::AfterDescriptorOpened = nullptr; });
  auto racing = Session(OnFile(file_));
  EXPECT_EQ(CodeOf([&] { racing->SetConnected(true); }), 30607);  // changed while it was opened
  EXPECT_GE(opens, 2);  // the first open found the old file, the next the new one
  EXPECT_FALSE(racing->GetConnected());
  EXPECT_EQ(Read(file_), kNew);
}

}  // namespace database_file_swap_test
}  // namespace roz::testing
