// Two first starts on one empty data folder at the same moment (two users
// on a new shared folder), each a process of its own as the program is:
// one makes the database, the other is refused in Chinese as the database
// is being made or in use, never told it is damaged, and one healthy
// database is left with nothing of the making beside it.
#include "app/startup/database_creation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/data/data_module.h"
#include "app/data/error_text.h"
#include "app/schema/upgrade.h"
#include "app/startup/data_location.h"
#include "app/startup/database_at_start.h"
#include "app/startup/database_hold.h"
#include "app/startup/init_system.h"
#include "app/startup/sys_paras.h"
#include "tests/support/app_data_test.h"
#include "tests/support/child_process.h"

namespace app::database_creation_test {

namespace fs = std::filesystem;

constexpr int kRaces = 10;
constexpr const char* kStarted = "started";

// What a start said, as plain bytes for a pipe.
struct Report {
  std::array<char, 4096> text{};
};

class DatabaseCreationTest : public testing::AppDataTest {
 protected:
  void TearDown() override {
    ReleaseDatabaseHold();
    AppDataTest::TearDown();
  }

  static std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }
};

// A start in its own process: waits for the go, starts on `folder`,
// reports, then keeps running (and holding what it holds) until released.
class Start {
 public:
  Start(roz::test::ChildPipe& go, const std::string& folder)
      : child_([this, &go, folder](const roz::test::HoldingChild::Held& held) {
          go.CloseWrite();
          char ignored = 0;
          go.Receive(ignored);  // the end of the stream: both go at once
          Report report;
          std::string text = kStarted;
          try {
            SetDataFolder(folder);
            InitSystem();
          } catch (const std::exception& error) {
            text = DescribeError(error).message;
          }
          text.resize(std::min(text.size(), report.text.size() - 1));
          std::memcpy(report.text.data(), text.data(), text.size());
          report_.Send(report);
          held('r');
        }) {
    report_.CloseWrite();
  }

  bool Ready() { return child_.Status() == 'r'; }
  std::string Said() {
    Report report;
    if (!report_.Receive(report)) return "no report";
    return report.text.data();
  }
  void Release() { child_.Release(); }

 private:
  roz::test::ChildPipe report_;
  roz::test::HoldingChild child_;
};

TEST_F(DatabaseCreationTest, TwoFirstStartsTogetherMakeOneHealthyDatabase) {
  for (int race = 1; race <= kRaces; ++race) {
    SCOPED_TRACE("race " + std::to_string(race));
    const std::string folder = PathOf("race" + std::to_string(race));
    std::vector<std::string> said;
    {
      roz::test::ChildPipe go;
      Start first(go, folder);
      Start second(go, folder);
      go.CloseRead();
      go.CloseWrite();  // go
      said = {first.Said(), second.Said()};
      EXPECT_TRUE(first.Ready());
      EXPECT_TRUE(second.Ready());
      first.Release();
      second.Release();
    }
    EXPECT_EQ(std::count(said.begin(), said.end(), kStarted), 1) << said[0] << "\n" << said[1];
    for (const std::string& text : said) {
      if (text == kStarted) continue;
      const std::string line = FirstLine(text);
      EXPECT_TRUE(line == kDatabaseBeingCreated || line == kDatabaseInUse) << text;
      EXPECT_NE(text.find("数据库文件：" + folder + "/lxtav"), std::string::npos) << text;
      EXPECT_EQ(text.find("损坏"), std::string::npos) << text;
    }
    // One database, whole, and nothing of its making beside it.
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"lxtav"});
    SysParas = TSysParas();
    SetDataFolder(folder);
    InitSystem();
    EXPECT_EQ(SysParas.UserName, "管理员");
    EXPECT_TRUE(UpgradeDatabase().empty());
    EXPECT_EQ(data_->Tables().size(), 19u);
    data_->Disconnect();
    ReleaseDatabaseHold();
  }
}

// A start that finds the creation's lock taken is refused before it
// touches anything; one that finds a lock file nobody holds (a creation
// that was killed) makes the database and removes it.
TEST_F(DatabaseCreationTest, ALockTakenRefusesAndALeftOverLockIsTakenOver) {
  const std::string folder = PathOf("data");
  fs::create_directories(folder);
  const std::string file = folder + "/lxtav";
  {
    roz::test::HoldingChild maker([&](const roz::test::HoldingChild::Held& held) {
      DatabaseHold lock;
      held(lock.Take(CreationLockName(file), true) == HoldOutcome::Held ? 'h' : 'x');
    });
    ASSERT_EQ(maker.Status(), 'h');
    try {
      InitSystemOn(file);
      ADD_FAILURE() << "the start went through";
    } catch (const StartRefused& error) {
      const std::string text = DescribeError(error).message;
      EXPECT_EQ(FirstLine(text), kDatabaseBeingCreated);
      EXPECT_NE(text.find("数据库文件：" + file + "\n"), std::string::npos) << text;
    }
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(data_->Connected());
    maker.Release();
    EXPECT_EQ(maker.ExitCode(), 0);
  }
  // The killed maker's lock file is still there, held by nobody.
  ASSERT_TRUE(fs::exists(CreationLockName(file)));
  InitSystemOn(file);
  EXPECT_TRUE(data_->Connected());
  EXPECT_TRUE(HoldsDatabaseFile(file));
  EXPECT_FALSE(fs::exists(CreationLockName(file)));
}

}  // namespace app::database_creation_test
