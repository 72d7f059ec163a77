// Backup and restore of the live database file: what lands on disk, what
// the user is told, and that the live data is never lost or torn.
#include "app/backup/data_backup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/backup/program_database.h"
#include "app/data/app_error.h"
#include "app/data/data_module.h"
#include "app/schema/create_database.h"
#include "app/schema/upgrade.h"
#include "app/startup/database_hold.h"
#include "app/startup/init_system.h"
#include "app/startup/sys_paras.h"
#include "engine/datasets/database/database.h"
#include "platform/os/byte_lock.h"
#include "platform/os/file_copy.h"
#include "platform/os/guid.h"
#include "platform/os/write_hooks.h"
#include "platform/ui/prompts/scripted_prompts.h"
#include "tests/support/app_data_test.h"
#include "tests/support/child_process.h"
#include "tests/support/temporary_folder.h"

namespace app::backup_test {

namespace hooks = platform::write_hooks;

// Gives each test a program database connected through `data_`, loaded SysParas and a DataBackup
// whose dialogs `prompts_` answers from a queue. The faked window reload notes what SysParas and
// the data held when it ran, so a test can check the order of a restore's steps as well as their
// result.
class BackupTest : public testing::AppDataTest {
 protected:
  void SetUp() override {
    AppDataTest::SetUp();
    CreateAndConnect();
    // SysParas is shared by the whole process; starting from a fresh value keeps an earlier test's
    // parameters out.
    SysParas = TSysParas();
    LoadSysParas();
    backup_ = std::make_unique<DataBackup>(*data_, prompts_);
    backup_->SetReloadWindows([this] { ReloadWindows(); });
  }
  void TearDown() override {
    // Disarmed first, since a test that stopped at an ASSERT may have left a fault armed that
    // would hit the clean-up or the next test.
    hooks::SetFailAt(0, 0, false);
    hooks::SetFileRoot("");
    // Goes before the base class's TearDown because it was built on `*data_`.
    backup_.reset();
    SysParas = TSysParas();
    ReleaseDatabaseHold();
    AppDataTest::TearDown();
  }

  std::string Live() const { return PathOf("lxtav"); }

  // A program database beside the live one, changed by the statements; the
  // data module goes back to the live file.
  std::string MakeDatabase(const std::string& name, const std::vector<std::string>& statements = {},
                           bool base_only = false) {
    const std::string file = PathOf(name);
    CreateDatabaseFile(*data_, file, base_only);
    data_->Connect(file);
    for (const std::string& statement : statements) data_->Exec(QueryRole::Q1, statement);
    // Without this, later queries through `data_` would go to the new file.
    data_->Connect(Live());
    return file;
  }

  std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string file = PathOf(name);
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // bytes are in the file when the path is returned.
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }

  // The names in a folder, journals of open databases aside.
  static std::set<std::string> Names(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (!name.ends_with("-journal")) names.insert(name);
    }
    return names;
  }

  // The main window's reload, faked: what it would read, and a failure
  // when asked for.
  void ReloadWindows() {
    // Counted and noted before the possible throw, so a failed reload shows up in `reloads_` too.
    ++reloads_;
    seen_standard_ = SysParas.StandardID;
    seen_format_ = SysParas.PriceFormat;
    seen_classes_ = Count("lxproductclass");
    if (failing_reloads_ > 0) {
      --failing_reloads_;
      throw AppError("the window could not be filled");
    }
  }

  std::vector<std::string> Messages() const { return prompts_.Messages(); }
  bool Connected() const { return data_->Connected(); }

  platform::ScriptedPrompts prompts_;
  std::unique_ptr<DataBackup> backup_;
  int reloads_ = 0;
  int failing_reloads_ = 0;
  std::string seen_standard_;
  std::string seen_format_;
  // No count can be -1, so a 0 seen later proves that a reload ran and found the table empty.
  int64_t seen_classes_ = -1;
};

// Month and day are padded to two digits, 3 and 7 giving 03-07. The extension is added unless the
// name already ends with it in whatever case, and the user's own spelling is kept.
TEST(BackupNamesTest, ProposedNameAndExtension) {
  EXPECT_EQ(ProposedBackupName({2026, 3, 7}), "岚丘报价2026-03-07.ZEM");
  EXPECT_EQ(ProposedBackupName({2025, 12, 31}), "岚丘报价2025-12-31.ZEM");
  // "a.ZEM.old" and "/b.ZEM/a" hold the extension in the wrong place, in the middle of the name
  // and in the folder, and so still get one.
  const std::pair<const char*, const char*> cases[] = {
      {"/b/a", "/b/a.ZEM"},         {"/b/a.ZEM", "/b/a.ZEM"},         {"/b/a.zem", "/b/a.zem"},
      {"/b/a.Zem", "/b/a.Zem"},     {"/b/a.ZEM.old", "/b/a.ZEM.old.ZEM"}, {"/b/a.ZE", "/b/a.ZE.ZEM"},
      {"/b.ZEM/a", "/b.ZEM/a.ZEM"}, {"岚丘报价", "岚丘报价.ZEM"},
  };
  for (const auto& [chosen, file] : cases) EXPECT_EQ(WithBackupExtension(chosen), file) << chosen;
}

TEST_F(BackupTest, TheBackupIsTheLiveFileByteForByteAndTheDataStaysConnected) {
  // A fixed day keeps the proposed name independent of the clock.
  backup_->SetToday([] { return platform::DateParts{2026, 3, 7}; });
  // Chosen without an extension; the file expected below is saved.ZEM.
  prompts_.QueueFileName(PathOf("saved"));
  ASSERT_EQ(backup_->nbackupClick(), BackupOutcome::Done);

  // The first record is the save dialog, the last one the message box after it.
  const auto& dialog = prompts_.Records().front();
  EXPECT_EQ(dialog.kind, platform::ScriptedPrompts::Kind::SaveDialog);
  EXPECT_EQ(dialog.request.filter, "ZEM|*.ZEM");
  EXPECT_EQ(dialog.request.file_name, "岚丘报价2026-03-07.ZEM");
  EXPECT_EQ(Messages(), std::vector<std::string>{"备份成功！备份文件位置：" + PathOf("saved.ZEM")});
  EXPECT_EQ(prompts_.Records().back().flags, platform::kMbIconInformation);
  EXPECT_EQ(FileBytes(PathOf("saved.ZEM")), FileBytes(Live()));
  EXPECT_TRUE(IsProgramDatabase(PathOf("saved.ZEM")));
  // No copy under another name is left behind.
  EXPECT_EQ(Names(dir_), (std::set<std::string>{"lxtav", "saved.ZEM"}));
  ASSERT_TRUE(Connected());
  // A query that answers shows that the connection works and does not merely report itself open.
  EXPECT_EQ(Count("lxstandard"), 5);

  // Cancelled: nothing is shown or written.
  prompts_.Reset();
  // No file name stands for a dialog the user cancelled.
  prompts_.QueueFileName(std::nullopt);
  EXPECT_EQ(backup_->nbackupClick(), BackupOutcome::Cancelled);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(Names(dir_), (std::set<std::string>{"lxtav", "saved.ZEM"}));
}

// "old" names the same file as "old.ZEM" once the extension is added, so the test for an existing
// file has to look at the finished name.
TEST_F(BackupTest, AnExistingNameIsRefusedAndKept) {
  for (const char* chosen : {"old.ZEM", "old"}) {
    prompts_.Reset();
    WriteFile("old.ZEM", "keep me");
    EXPECT_EQ(backup_->BackupTo(PathOf(chosen)), BackupOutcome::Failed) << chosen;
    EXPECT_EQ(Messages(), std::vector<std::string>{"文件已存在，备份失败。"});
    EXPECT_EQ(prompts_.Records().back().flags, platform::kMbIconError);
    EXPECT_EQ(FileBytes(PathOf("old.ZEM")), "keep me");
    EXPECT_TRUE(Connected());
  }
}

// Makes a backup fail at different points, from opening the target to the final sync. Every case
// must give one message with the reason in Chinese and in the system's words, leave no file behind
// and keep the live data connected and unchanged.
TEST_F(BackupTest, AFailedBackupSaysWhyAndLeavesNoFile) {
  roz::test::TemporaryFolder outside_folder;
  const std::filesystem::path outside = outside_folder.Make("roz_app_out_");
  const std::string live_before = FileBytes(Live());
  // The number of writes the copy takes, rounded up: 10 bytes through a 4-byte buffer would take
  // (10 + 3) / 4 = 3. The failing sync is armed for the step after them.
  const int64_t writes = (static_cast<int64_t>(live_before.size()) + platform::kCopyBufferSize - 1) /
                         static_cast<int64_t>(platform::kCopyBufferSize);
  struct Case {
    const char* label;
    std::function<void()> arrange;
    std::string target;
    const char* why;     // the Chinese reason
    const char* reason;  // a part of the system's text shown after it
  };
  // The cases that reach a real folder use one outside `dir_`: it starts empty, so anything left
  // over shows, and SetFileRoot(dir_) makes it forbidden ground.
  std::vector<Case> cases = {
      {"a missing folder", [] {}, PathOf("missing/copy"), "找不到该文件或文件夹。\n", "No such file or directory"},
      {"a folder files may not be made in", [&] { hooks::SetFileRoot(dir_.string()); }, (outside / "copy").string(),
       "没有写入权限。\n", "Permission denied"},
      {"a full disk", [] { hooks::SetFailAt(1, ENOSPC, false); }, (outside / "copy").string(), "磁盘空间已满。\n",
       "No space left on device"},
      {"a failing sync", [&] { hooks::SetFailAt(writes + 1, EIO, false); }, (outside / "copy").string(),
       "磁盘读写错误（I/O 错误）。\n", "Input/output error"},
  };
  // Root may write to a folder whatever its mode says, so this case would not fail for root.
  if (::geteuid() != 0) {
    cases.push_back({"a read-only folder", [&] { ::chmod(outside.c_str(), 0555); }, (outside / "copy").string(),
                     "没有写入权限。\n", "Permission denied"});
  }
  for (const Case& c : cases) {
    prompts_.Reset();
    c.arrange();
    EXPECT_EQ(backup_->BackupTo(c.target), BackupOutcome::Failed) << c.label;
    // Faults and folder mode are put back before the checks, which read files themselves, and
    // before the next case.
    hooks::SetFailAt(0, 0, false);
    hooks::SetFileRoot("");
    ::chmod(outside.c_str(), 0755);
    ASSERT_EQ(Messages().size(), 1u) << c.label;
    EXPECT_TRUE(Messages()[0].starts_with("备份失败！\n")) << c.label << ": " << Messages()[0];
    // Why in Chinese first, the system's own text after it.
    EXPECT_TRUE(Messages()[0].starts_with("备份失败！\n文件操作失败：" + std::string(c.why)))
        << c.label << ": " << Messages()[0];
    EXPECT_NE(Messages()[0].find(c.reason), std::string::npos) << c.label << ": " << Messages()[0];
    EXPECT_TRUE(std::filesystem::is_empty(outside)) << c.label;
    EXPECT_EQ(Names(dir_), std::set<std::string>{"lxtav"}) << c.label;
    EXPECT_TRUE(Connected()) << c.label;
    EXPECT_EQ(FileBytes(Live()), live_before) << c.label;
  }
}

// A journal beside the live file stops a backup and a restore before either makes a file or
// touches the data.
TEST_F(BackupTest, AJournalBesideTheLiveFileStopsBothCommands) {
  const std::string backup = MakeDatabase("other");
  const std::string live_before = FileBytes(Live());
  using Command = std::function<BackupOutcome()>;
  const std::pair<Command, const char*> commands[] = {
      {[&] { return backup_->BackupTo(PathOf("copy")); }, "备份失败！\n"},
      {[&] { return backup_->RestoreFrom(backup); }, "数据还原失败，原有数据已恢复。\n"},
  };
  // Both commands start from a disconnected data module here and must leave it connected.
  for (const auto& [command, failure] : commands) {
    prompts_.Reset();
    // The restore uses this answer; the backup asks nothing, and Reset drops the answer before the
    // next round.
    prompts_.QueueAnswer(platform::kIdYes);
    // An open database has a journal of its own under this name, so the connection ends before the
    // file is planted.
    data_->Disconnect();
    WriteFile("lxtav-journal", "");
    EXPECT_EQ(command(), BackupOutcome::Failed);
    ASSERT_FALSE(Messages().empty());
    // The last message is the one compared, because the restore has asked its question before it.
    EXPECT_TRUE(Messages().back().starts_with(std::string(failure) + "数据文件旁有日志文件")) << Messages().back();
    EXPECT_FALSE(std::filesystem::exists(PathOf("copy.ZEM")));
    EXPECT_FALSE(std::filesystem::exists(PathOf("lxtav.tmp")));
    EXPECT_FALSE(std::filesystem::exists(PathOf("lxtav.bak")));
    EXPECT_EQ(FileBytes(Live()), live_before);
    EXPECT_TRUE(Connected());
    // Nothing was swapped, so the windows have nothing new to show.
    EXPECT_EQ(reloads_, 0);
  }
}

TEST_F(BackupTest, ARestoreAnsweredNoChangesNothing) {
  // The statement makes the file differ from the live one; a swap done in spite of the answer
  // would show in the bytes.
  const std::string backup = MakeDatabase("other", {"update lxstandard set FDefault=0"});
  const std::string live_before = FileBytes(Live());
  prompts_.QueueFileName(backup);
  prompts_.QueueAnswer(platform::kIdNo);
  EXPECT_EQ(backup_->nrestoreClick(), BackupOutcome::Cancelled);
  EXPECT_EQ(prompts_.Records().front().request.filter, "ZEM|*.ZEM");
  EXPECT_EQ(Messages(), std::vector<std::string>{"数据还原将以所选文件替换当前的全部数据，确实要还原吗？"});
  EXPECT_EQ(prompts_.Records().back().flags, platform::kMbYesNo | platform::kMbDefButton2);  // 否 by default
  EXPECT_EQ(FileBytes(Live()), live_before);
  EXPECT_EQ(Names(dir_), (std::set<std::string>{"lxtav", "other"}));
  EXPECT_EQ(reloads_, 0);
  EXPECT_TRUE(Connected());

  // Cancelled dialogs and missing files end without a word.
  prompts_.Reset();
  prompts_.QueueFileName(std::nullopt);
  EXPECT_EQ(backup_->nrestoreClick(), BackupOutcome::Cancelled);
  // No answer is queued for this call: a file that is not there ends the restore before the
  // question.
  EXPECT_EQ(backup_->RestoreFrom(PathOf("none.ZEM")), BackupOutcome::Cancelled);
  EXPECT_TRUE(Messages().empty());
}

// Offers files that come ever closer to a program database, from plain text to a sound engine file
// without the program's tables. All are refused after the question, with the same message and no
// trace in the folder.
TEST_F(BackupTest, OnlyADatabaseOfThisProgramIsRestored) {
  const std::string real = FileBytes(MakeDatabase("real"));
  std::string scrambled = real;
  // The first 16 bytes, the signature, stay as they are and each byte after them changes, so a
  // check of the signature alone would accept this file.
  for (size_t i = 16; i < scrambled.size(); ++i) scrambled[i] = static_cast<char>(scrambled[i] ^ 0x5A);
  struct Case {
    const char* label;
    std::function<std::string()> make;
  };
  // Each file is made when its turn comes, not when the table is built, since making one may
  // switch `data_` to another database for a while.
  const Case cases[] = {
      {"a text file", [&] { return WriteFile("notes.ZEM", "备份\n"); }},
      {"an empty file", [&] { return WriteFile("empty.ZEM", ""); }},
      {"the signature alone", [&] { return WriteFile("head.ZEM", real.substr(0, 16)); }},
      {"a damaged database", [&] { return WriteFile("damaged.ZEM", scrambled); }},
      {"a cut-off database", [&] { return WriteFile("cut.ZEM", real.substr(0, real.size() / 3)); }},
      {"a password-protected database",
       [&] {
         data_->ABSDB().SetPassword("secret");
         data_->ABSDB().SetEncryptionAlgorithm(1);
         const std::string file = MakeDatabase("locked.ZEM");
         data_->ABSDB().SetPassword("");
         data_->ABSDB().SetEncryptionAlgorithm(0);
         // MakeDatabase went back to the live file while the password was still set; this connects
         // again without it.
         data_->Connect(Live());
         return file;
       }},
      {"a database without lxprintpara", [&] { return MakeDatabase("partial.ZEM", {"drop table lxprintpara"}); }},
      {"an engine database without tables",
       [&] {
         roz::TABSDatabase maker;
         maker.SetDatabaseName("MAKER");
         maker.SetDatabaseFileName(PathOf("bare.ZEM"));
         maker.CreateDatabase();
         return PathOf("bare.ZEM");
       }},
  };
  for (const Case& c : cases) {
    const std::string source = c.make();
    ASSERT_TRUE(Connected()) << c.label;
    const std::string live_before = FileBytes(Live());
    // Taken after the source is made, so the set holds this file and those of earlier cases, and a
    // difference can come from the restore alone.
    const std::set<std::string> names_before = Names(dir_);
    prompts_.Reset();
    prompts_.QueueAnswer(platform::kIdYes);
    EXPECT_EQ(backup_->RestoreFrom(source), BackupOutcome::Failed) << c.label;
    EXPECT_EQ(Messages(), (std::vector<std::string>{"数据还原将以所选文件替换当前的全部数据，确实要还原吗？",
                                                    "所选文件不是本系统的数据文件，数据还原失败。"}))
        << c.label;
    EXPECT_EQ(FileBytes(Live()), live_before) << c.label;
    EXPECT_EQ(Names(dir_), names_before) << c.label;
    EXPECT_EQ(reloads_, 0) << c.label;
    EXPECT_TRUE(Connected()) << c.label;
    // The live data still answers queries after the refusal.
    EXPECT_EQ(Count("lxstandard"), 5) << c.label;
  }
}

// The source differs from the live data in its default standard, its price format and one product
// class, so each value checked below shows which file it came from.
TEST_F(BackupTest, ARestoredBackupShowsItsParametersAtOnce) {
  const std::string backup = MakeDatabase(
      "other.ZEM", {"update lxstandard set FDefault=0", "update lxstandard set FDefault=1 where FItemID=3",
                    "update pisysparameter set fparameter='0.000' where fname='小数位数'",
                    "insert into lxproductclass(FClassID,FParentID,FName,FHide,FIndex) values(1,0,'电力电缆',0,1)"});
  const std::string live_before = FileBytes(Live());
  // The starting point: without it, a "3" seen later would not prove a change.
  ASSERT_EQ(SysParas.StandardID, "1");
  prompts_.QueueAnswer(platform::kIdYes);
  ASSERT_EQ(backup_->RestoreFrom(backup), BackupOutcome::Done);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"数据还原将以所选文件替换当前的全部数据，确实要还原吗？",
                                                  "数据还原成功！"}));
  EXPECT_EQ(prompts_.Records().back().flags, platform::kMbIconInformation);
  // The windows reloaded once, connected, after the parameters.
  EXPECT_EQ(reloads_, 1);
  // These are the values at the time of the reload. They are right only if the new file was
  // connected and SysParas loaded from it before the windows were filled.
  EXPECT_EQ(seen_standard_, "3");
  EXPECT_EQ(seen_format_, "0.000");
  EXPECT_EQ(seen_classes_, 1);
  // These follow from the default standard: with FItemID 3 the table is lxConsume3.
  EXPECT_EQ(SysParas.ConsumeTable, "lxConsume3");
  EXPECT_EQ(SysParas.StandardName, "核价数据3");
  // The previous data is kept beside, the copy's name is gone.
  EXPECT_EQ(FileBytes(PathOf("lxtav.bak")), live_before);
  // The set is complete, so it also shows that no working copy remains.
  EXPECT_EQ(Names(dir_), (std::set<std::string>{"lxtav", "lxtav.bak", "other.ZEM"}));
  EXPECT_TRUE(Connected());
  EXPECT_EQ(Value("select FName from lxproductclass"), "电力电缆");
}

// The hold is a lock on an open file, not on a name, so replacing the file under the name has to
// move it.
TEST_F(BackupTest, TheRestoredFileIsHeldAsTheLiveOneWas) {
  const std::string backup = MakeDatabase("other.ZEM");
  ASSERT_EQ(HoldDatabaseFile(Live()), HoldOutcome::Held);
  prompts_.QueueAnswer(platform::kIdYes);
  ASSERT_EQ(backup_->RestoreFrom(backup), BackupOutcome::Done);
  // The hold moved with the name: another program finds the new file
  // taken, and the previous one (now lxtav.bak) is let go.
  EXPECT_TRUE(HoldsDatabaseFile(Live()));
  for (const auto& [file, held] : {std::pair{Live(), true}, std::pair{PathOf("lxtav.bak"), false}}) {
    // Opened anew, the file gives a descriptor apart from the one that holds the lock, so the test
    // below answers as it would for another program.
    const platform::File other = platform::File::Open(file, platform::FileAccess::Read);
    EXPECT_EQ(platform::ByteLocks(other.Descriptor(), false).TestRegion(kDatabaseHoldOffset, 1),
              held ? platform::LockStatus::Refused : platform::LockStatus::Granted)
        << file;
  }
}

// A backup in the base shape lacks tables, columns and parameters the program needs; the restore
// has to add them before the windows reload.
TEST_F(BackupTest, ARestoredBaseShapeIsUpgraded) {
  const std::string base = MakeDatabase("base.ZEM", {}, true);
  prompts_.QueueAnswer(platform::kIdYes);
  ASSERT_EQ(backup_->RestoreFrom(base), BackupOutcome::Done);
  // The upgrade belongs to the one restore and causes no second reload.
  EXPECT_EQ(reloads_, 1);
  EXPECT_NO_THROW(data_->CheckTable("lxConsume5"));
  EXPECT_NO_THROW(data_->CheckColumn("lxquote", "FWEIGHT"));
  EXPECT_EQ(Value("select fparameter from pisysparameter where fname='是否允许更改产品的消耗定额'"), "1");
  EXPECT_EQ(SysParas.AllowNormEdit, "1");
  // A further upgrade finds nothing to do, so the restore's own was complete.
  EXPECT_TRUE(UpgradeDatabase().empty());
}

// Lets the restore fail once the new file already bears the live name. The previous file must come
// back byte for byte, connected, with its parameters loaded and the windows filled from it.
TEST_F(BackupTest, AFailureAfterTheSwapPutsThePreviousFileBack) {
  struct Case {
    const char* label;
    bool base_only;
    std::function<void()> after_swap;
    int failing_reloads;
    int reloads;  // the failed one included
    const char* reason;
  };
  // The first two cases fail before the windows are reloaded, so the one reload shows the
  // recovered data. In the third the first reload throws and a second follows, which makes 2. The
  // full disk needs a source in the base shape, because only its upgrade has something to write.
  const Case cases[] = {
      {"an error right after the swap", false, [] { throw AppError("injected"); }, 0, 1, "injected"},
      {"a full disk during the upgrade", true, [] { hooks::SetFailAt(1, ENOSPC, false); }, 0, 1,
       "No space left on device"},
      {"a window that cannot be filled", false, {}, 1, 2, "the window could not be filled"},
  };
  int made = 0;
  for (const Case& c : cases) {
    // Sources of earlier cases stay in the folder, so each gets a name of its own.
    const std::string source =
        MakeDatabase("source" + std::to_string(++made),
                     {"update lxstandard set FDefault=0", "update lxstandard set FDefault=1 where FItemID=2",
                      "insert into lxproductclass(FClassID,FParentID,FName,FHide,FIndex) values(1,0,'x',0,1)"},
                     c.base_only);
    const std::string live_before = FileBytes(Live());
    prompts_.Reset();
    prompts_.QueueAnswer(platform::kIdYes);
    // Counters from the case before would spoil the count expected here.
    reloads_ = 0;
    failing_reloads_ = c.failing_reloads;
    backup_->AfterSwap = c.after_swap;
    EXPECT_EQ(backup_->RestoreFrom(source), BackupOutcome::Failed) << c.label;
    // Disarmed before the checks, which use the database again.
    hooks::SetFailAt(0, 0, false);
    ASSERT_EQ(Messages().size(), 2u) << c.label;
    EXPECT_TRUE(Messages()[1].starts_with("数据还原失败，原有数据已恢复。\n")) << c.label << ": " << Messages()[1];
    EXPECT_NE(Messages()[1].find(c.reason), std::string::npos) << c.label << ": " << Messages()[1];
    EXPECT_EQ(reloads_, c.reloads) << c.label;
    // Reloaded from the previous data, which is live again, whole.
    EXPECT_EQ(seen_standard_, "1") << c.label;
    // The source has standard 2 and one class; "1" and 0 can come only from the previous data.
    EXPECT_EQ(seen_classes_, 0) << c.label;
    EXPECT_EQ(SysParas.StandardID, "1") << c.label;
    EXPECT_TRUE(Connected()) << c.label;
    EXPECT_EQ(Count("lxproductclass"), 0) << c.label;
    // Disconnected while the bytes are compared, then connected again for the next case, whose
    // MakeDatabase works through `data_`.
    data_->Disconnect();
    EXPECT_EQ(FileBytes(Live()), live_before) << c.label;
    EXPECT_FALSE(std::filesystem::exists(PathOf("lxtav.tmp"))) << c.label;
    data_->Connect(Live());
  }
}

// The process killed at each step of a restore: the live name always holds
// a whole database, the previous one or the restored one.
TEST_F(BackupTest, ARestoreCutOffAnywhereLeavesAWholeDatabase) {
  // The default standard marks the file: 3 is the source's, 1 the live one's.
  const std::string source = MakeDatabase("other.ZEM", {"update lxstandard set FDefault=0",
                                                        "update lxstandard set FDefault=1 where FItemID=3"});
  struct Case {
    const char* label;
    std::function<void()> arm;
    const char* standard;  // the default standard found afterwards
  };
  // The rename is the turning point: a restore killed before it leaves the previous data (1), one
  // killed after it the restored data (3). The first folder sync comes before the rename and the
  // second after it.
  const Case cases[] = {
      {"after the copy's first write", [] { hooks::SetCrashAfterWrites(1); }, "1"},
      {"after the first folder sync", [] { hooks::SetCrashAfterFolderSyncs(1); }, "1"},
      {"after the rename", [] { hooks::SetCrashAfterRenames(1); }, "3"},
      {"after the last folder sync", [] { hooks::SetCrashAfterFolderSyncs(2); }, "3"},
  };
  for (const Case& c : cases) {
    // A case killed after the rename leaves the source's data live, so every round sets the
    // default standard back to 1 first.
    data_->Connect(Live());
    data_->Exec(QueryRole::Q1, "update lxstandard set FDefault=0");
    data_->Exec(QueryRole::Q1, "update lxstandard set FDefault=1 where FItemID=1");
    // Closed before the child starts, so that the child works on a connection it opens itself.
    data_->Disconnect();
    roz::test::ChildProcess child([&] {
      platform::ScriptedPrompts prompts;
      prompts.QueueAnswer(platform::kIdYes);
      DataBackup backup(*data_, prompts);
      data_->Connect(Live());
      // Counted from here, after the connect, so that the crash point falls on a step of the
      // restore.
      hooks::ResetWriteCount();
      hooks::ResetSwapCounts();
      c.arm();
      backup.RestoreFrom(source);
      // Reached when the crash point was not; the exit code then differs from the -1 expected of a
      // killed child.
      return 3;  // not killed
    });
    EXPECT_EQ(child.ExitCode(), -1) << c.label;
    EXPECT_TRUE(IsProgramDatabase(Live())) << c.label;
    data_->Connect(Live());
    // Read through a new connection, as the next start of the program would find it.
    EXPECT_EQ(Value("select FItemID from lxstandard where FDefault=1"), c.standard) << c.label;
  }
}

// Such a name is a dot, a file name ending in .ZEM in either case, a hyphen and a GUID in braces.
// The clean-up deletes files by this pattern, so near misses must not match.
TEST(BackupNamesTest, TheNamesOfABackupsCopy) {
  const std::string guid = platform::GuidToString(platform::NewGuid());
  // The false cases break the pattern part by part: no dot in front, another extension, nothing
  // before the extension, a GUID without its last character, one character too many, no hyphens
  // inside, and a g among the hexadecimal digits.
  const std::pair<std::string, bool> cases[] = {
      {".b.ZEM-" + guid, true},
      {".岚丘报价2026-03-07.ZEM-" + guid, true},
      {".b.zem-" + guid, true},
      {"b.ZEM-" + guid, false},
      {".b.txt-" + guid, false},
      {".ZEM-" + guid, false},
      {".b.ZEM-" + guid.substr(0, 37), false},
      {".b.ZEM-" + guid + "x", false},
      {".b.ZEM-{0123456789ABCDEF0123456789ABCDEF}", false},
      {".b.ZEM-{0123456g-0123-4567-89AB-0123456789AB}", false},
      {".notes", false},
  };
  for (const auto& [name, copy] : cases) EXPECT_EQ(IsBackupCopyName(name), copy) << name;
}

// A backup killed midway cannot remove its copy; the next backup to the same folder does, telling
// such a leftover from a running backup's copy by the lock on it.
TEST_F(BackupTest, AKilledBackupsCopyGoesWithTheNextBackupToThatFolder) {
  const std::filesystem::path folder = dir_ / "backups";
  std::filesystem::create_directories(folder);
  data_->Disconnect();
  roz::test::ChildProcess child([&] {
    platform::ScriptedPrompts prompts;
    DataBackup backup(*data_, prompts);
    data_->Connect(Live());
    hooks::ResetWriteCount();
    // The kill comes after the first write, when the copy exists but has not yet been given the
    // chosen name.
    hooks::SetCrashAfterWrites(1);
    backup.BackupTo((folder / "killed.ZEM").string());
    return 3;  // not killed
  });
  ASSERT_TRUE(child.KilledBy(SIGKILL)) << child.Describe();
  data_->Connect(Live());
  std::set<std::string> left = Names(folder);
  // One file and no killed.ZEM: the final name does not appear before the copy is complete.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(IsBackupCopyName(*left.begin())) << *left.begin();
  EXPECT_TRUE(left.begin()->starts_with(".killed.ZEM-")) << *left.begin();

  // What stays: the copy of a backup still running (it holds its copy),
  // and files of any other naming.
  const std::string running = ".running.ZEM-" + platform::GuidToString(platform::NewGuid());
  const platform::File running_copy = platform::File::CreateNew((folder / running).string());
  // Locks the first byte, as a running backup does; `running_copy` keeps the lock until the test
  // ends.
  ASSERT_EQ(platform::ByteLocks(running_copy.Descriptor(), true).Lock(0, 1), platform::LockStatus::Granted);
  // Each misses a part of the pattern: the extension, the GUID or the leading dot.
  const std::set<std::string> others = {".notes", ".x.ZEM-not-a-guid", "y.ZEM-" + platform::GuidToString(platform::NewGuid())};
  for (const std::string& name : others) WriteFile("backups/" + name, "kept");

  EXPECT_EQ(backup_->BackupTo((folder / "next.ZEM").string()), BackupOutcome::Done);
  std::set<std::string> expected = others;
  expected.insert(running);
  expected.insert("next.ZEM");
  // The killed backup's copy is the one name gone.
  EXPECT_EQ(Names(folder), expected);
  EXPECT_EQ(FileBytes((folder / "next.ZEM").string()), FileBytes(Live()));
}

// While another program holds the database, a leftover copy is not swept, even though nothing
// locks the copy itself. The backup still succeeds.
TEST_F(BackupTest, ACopyLeftOverStaysWhileAnotherProgramHoldsTheDatabase) {
  const std::filesystem::path folder = dir_ / "backups";
  std::filesystem::create_directories(folder);
  const std::string leftover = ".old.ZEM-" + platform::GuidToString(platform::NewGuid());
  WriteFile("backups/" + leftover, std::string(50000, 'o'));
  // This process must not hold the byte itself, or the lock taken below as the other program's
  // would be refused.
  ReleaseDatabaseHold();
  // Another program's hold, as a descriptor of its own shows it.
  const platform::File other = platform::File::Open(Live(), platform::FileAccess::ReadWrite);
  ASSERT_EQ(platform::ByteLocks(other.Descriptor(), true).Lock(kDatabaseHoldOffset, 1), platform::LockStatus::Granted);

  EXPECT_EQ(backup_->BackupTo((folder / "b.ZEM").string()), BackupOutcome::Done);
  EXPECT_EQ(Names(folder), (std::set<std::string>{leftover, "b.ZEM"}));
}

// A restore killed while copying leaves its copy beside the live file, and the program's next
// start removes it without changing the live data.
TEST_F(BackupTest, AKilledRestoresCopyGoesAtTheNextStart) {
  const std::string source = MakeDatabase("other.ZEM");
  data_->Disconnect();
  roz::test::ChildProcess child([&] {
    platform::ScriptedPrompts prompts;
    prompts.QueueAnswer(platform::kIdYes);
    DataBackup backup(*data_, prompts);
    data_->Connect(Live());
    hooks::ResetWriteCount();
    hooks::SetCrashAfterWrites(1);
    backup.RestoreFrom(source);
    return 3;  // not killed
  });
  ASSERT_TRUE(child.KilledBy(SIGKILL)) << child.Describe();
  // Makes sure there is a leftover to remove; without it the check after the start would prove
  // nothing.
  ASSERT_TRUE(std::filesystem::exists(RestoreCopyName(Live())));
  const std::string live = FileBytes(Live());

  // Stands for the next start of the program; it connects `data_` as well.
  InitSystemOn(Live());
  EXPECT_TRUE(Connected());
  EXPECT_FALSE(std::filesystem::exists(RestoreCopyName(Live())));
  EXPECT_EQ(FileBytes(Live()), live);
}

}  // namespace app::backup_test
