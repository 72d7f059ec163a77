// A first start killed while it makes the database: the next start finds
// either no database, and makes it, or the whole one, and opens it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/data/data_module.h"
#include "app/schema/upgrade.h"
#include "app/startup/data_location.h"
#include "app/startup/init_system.h"
#include "app/startup/sys_paras.h"
#include "platform/os/write_hooks.h"
#include "tests/support/app_data_test.h"
#include "tests/support/child_process.h"

namespace app::first_start_test {

namespace hooks = platform::write_hooks;

class FirstStartTest : public testing::AppDataTest {
 protected:
  void TearDown() override {
    hooks::SetCrashAfterWrites(0);
    hooks::SetCrashAfterRenames(0);
    hooks::SetCrashAfterFolderSyncs(0);
    AppDataTest::TearDown();
  }

  // A first start in `folder`, in a child that kills itself at the armed
  // point; true when it was killed.
  bool KilledStart(const std::string& folder, const std::function<void()>& arm) {
    roz::test::ChildProcess child([&] {
      hooks::ResetWriteCount();
      hooks::ResetSwapCounts();
      arm();
      SetDataFolder(folder);
      InitSystem();
      return 3;  // not killed
    });
    return child.KilledBy(SIGKILL);
  }
};

TEST_F(FirstStartTest, AStartKilledWhileMakingTheDatabaseIsCompletedByTheNext) {
  // What a whole creation does: its writes, and its folder syncs (the last
  // one follows the rename).
  hooks::ResetWriteCount();
  hooks::ResetSwapCounts();
  SetDataFolder(PathOf("counted"));
  InitSystem();
  data_->Disconnect();
  const int64_t writes = hooks::WriteCount();
  const int64_t folder_syncs = hooks::FolderSyncCount();
  ASSERT_GT(writes, 20);
  ASSERT_EQ(hooks::RenameCount(), 1);
  ASSERT_GE(folder_syncs, 1);

  struct Case {
    std::string label;
    std::function<void()> arm;
    bool database_left;  // the kill came after the rename
  };
  std::vector<Case> cases;
  for (const int64_t k : {int64_t{1}, writes / 4, writes / 2, writes * 3 / 4, writes - 1}) {
    cases.push_back({"after write " + std::to_string(k), [k] { hooks::SetCrashAfterWrites(k); }, false});
  }
  if (folder_syncs > 1) {
    cases.push_back({"after the first folder sync", [] { hooks::SetCrashAfterFolderSyncs(1); }, false});
  }
  cases.push_back({"after the rename", [] { hooks::SetCrashAfterRenames(1); }, true});
  cases.push_back({"after the last folder sync", [folder_syncs] { hooks::SetCrashAfterFolderSyncs(folder_syncs); },
                   true});

  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string folder = PathOf("start" + std::to_string(++n));
    ASSERT_TRUE(KilledStart(folder, c.arm));
    EXPECT_EQ(std::filesystem::exists(folder + "/lxtav"), c.database_left);

    SysParas = TSysParas();
    SetDataFolder(folder);
    InitSystem();
    EXPECT_TRUE(data_->Connected());
    EXPECT_EQ(SysParas.UserName, "管理员");
    EXPECT_EQ(SysParas.ConsumeTable, "lxConsume");
    EXPECT_TRUE(UpgradeDatabase().empty());
    EXPECT_EQ(data_->Tables().size(), 19u);
    data_->Disconnect();
    // Nothing of the killed start is left beside the database.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
  }
}

}  // namespace app::first_start_test
