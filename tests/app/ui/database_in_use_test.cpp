// Two programs on one database, each with a runtime folder of its own (two
// users, two login sessions or two machines sharing the folder), so that
// the single-instance guard cannot see one from the other: the first runs
// on undisturbed, the second says in Chinese that the database is in use,
// ends without reading it, and once the first is gone a start goes through.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "app/startup/database_at_start.h"
#include "app/startup/database_hold.h"
#include "platform/os/byte_lock.h"
#include "platform/os/file.h"
#include "tests/app/ui/qt_test_support.h"

namespace app::database_in_use_test {

namespace fs = std::filesystem;

std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether some program holds the database (looked at from a descriptor
// of this process, which takes no lock).
bool Held(const fs::path& file) {
  const platform::File probe = platform::File::Open(file.string(), platform::FileAccess::Read);
  return platform::ByteLocks(probe.Descriptor(), false).TestRegion(kDatabaseHoldOffset, 1) ==
         platform::LockStatus::Refused;
}

class DatabaseInUseTest : public qt_test_support::StartRoutineTest {
 protected:
  DatabaseInUseTest() : StartRoutineTest("appui_inuse_") {
    char name[] = "/tmp/qo-XXXXXX";
    if (::mkdtemp(name) != nullptr) other_runtime_dir = name;
  }
  ~DatabaseInUseTest() override {
    if (first.state() != QProcess::NotRunning) {
      first.kill();
      first.waitForFinished(5000);
    }
    std::error_code ignored;
    if (!other_runtime_dir.empty()) fs::remove_all(other_runtime_dir, ignored);
  }

  // The first program: a `quote` process of its own runtime folder on the
  // data folder, left waiting at its login.
  void StartFirst(const fs::path& data_dir) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(other_runtime_dir.string()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("QUOTATION_DATA_DIR"));
    first.setProcessEnvironment(environment);
    first.start(QStringLiteral(QUOTE_PROGRAM), {QStringLiteral("--data-dir"), QString::fromStdString(data_dir.string())});
    ASSERT_TRUE(first.waitForStarted(5000));
  }

  // The file once the first program holds it and has stopped writing.
  static std::string WhenHeldAndSettled(const fs::path& file) {
    QElapsedTimer timer;
    timer.start();
    while (!Held(file) && timer.elapsed() < 30000) QThread::msleep(20);
    EXPECT_TRUE(Held(file));
    std::string bytes = Bytes(file);
    for (;;) {
      QThread::msleep(300);
      std::string again = Bytes(file);
      if (again == bytes || timer.elapsed() > 60000) return again;
      bytes = std::move(again);
    }
  }

  fs::path other_runtime_dir;
  QProcess first;
};

TEST_F(DatabaseInUseTest, ASecondProgramOnTheSameFileSaysSoAndEndsTheFirstRunsOn) {
  const fs::path data_dir = root / "data";
  const fs::path file = data_dir / "lxtav";
  // The database, made by a run of the start routine given up at the login.
  hooks.login = [](QWidget&) { return false; };
  ASSERT_EQ(StartIn(data_dir), 0);
  ASSERT_TRUE(fs::exists(file));
  EXPECT_FALSE(Held(file));

  StartFirst(data_dir);
  const std::string before = WhenHeldAndSettled(file);

  bool reached_login = false;
  hooks.login = [&reached_login](QWidget&) {
    reached_login = true;
    return false;
  };
  EXPECT_EQ(StartIn(data_dir), kStartRefusedExit);
  EXPECT_FALSE(reached_login);
  ASSERT_EQ(prompts.Records().size(), 1u);
  const std::string text = prompts.Records()[0].text;
  EXPECT_EQ(prompts.Records()[0].flags, platform::kMbIconError);
  EXPECT_EQ(text.substr(0, text.find('\n')), kDatabaseInUse);
  EXPECT_NE(text.find("数据库文件：" + file.string()), std::string::npos) << text;
  EXPECT_EQ(Bytes(file), before);
  EXPECT_FALSE(fs::exists(data_dir / "lxtav.tmp"));
  EXPECT_EQ(first.state(), QProcess::Running) << first.readAllStandardError().toStdString();
  EXPECT_TRUE(Held(file));

  // A program that dies leaves no hold behind.
  first.kill();
  ASSERT_TRUE(first.waitForFinished(5000));
  EXPECT_FALSE(Held(file));
  prompts.Reset();
  reached_login = false;
  EXPECT_EQ(StartIn(data_dir), 0);
  EXPECT_TRUE(reached_login);
  EXPECT_TRUE(prompts.Records().empty()) << ::testing::PrintToString(prompts.Messages());
}

}  // namespace app::database_in_use_test
