// The main window offscreen on a real database: what showing fills in, the
// exit question, a refused login, an error while the window is created,
// and the error box for what a handler does not catch.



#include "app/data/data_module.h"
#include "app/data/error_text.h"
#include "app/startup/data_location.h"
#include "app/startup/init_system.h"
#include "app/startup/sys_paras.h"
#include "app/ui/common/error_report.h"
#include "app/ui/main/main_window.h"
#include "app/ui/startup/start_program.h"
#include "engine/datasets/runtime/engine_runtime.h"
#include "engine/sql/sql_startup.h"
#include "platform/os/errors.h"
#include "platform/ui/prompts/scripted_prompts.h"
#include "tests/app/ui/qt_test_support.h"
#include "tests/support/temporary_folder.h"
#include "ui_main_window.h"
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <stdlib.h>

namespace app {
namespace main_window_test {

namespace fs = std::filesystem;
using platform::ScriptedPrompts;

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The errors shown, in order.
std::vector<std::string> Alerts(const ScriptedPrompts& prompts) {
  std::vector<std::string> out;
  for (const auto& record : prompts.Records()) {
    // Only the icon bits are compared, so an error box counts whatever buttons it has, and a plain
    // yes/no question does not.
    if ((record.flags & platform::kMbIconMask) == platform::kMbIconError) out.push_back(record.text);
  }
  return out;
}

// A data folder of its own, the engine and the data module, as the start
// routine makes them; errors go to the scripted prompts.
class MainWindowTest : public ::testing::Test {
 protected:
  // The data folder is chosen before anything can open the database, and the engine runtime exists
  // before the data module that works on it.
  MainWindowTest() {
    data_dir = folder.Make("appui_main_");
    SetDataFolder(data_dir.string());
    roz::RegisterSQLLayer();
    runtime = std::make_unique<roz::TABSEngineRuntime>();
    data = std::make_unique<DataModule>();
    SetErrorPrompts(&prompts);
  }
  // Takes things down from the window to the engine. The error prompts are withdrawn only after
  // these three, so an error raised while they go still reaches prompts, and before prompts itself
  // is destroyed, so no pointer to it stays behind. The empty folder drops the choice for the next
  // test.
  ~MainWindowTest() override {
    window.reset();
    data.reset();
    runtime.reset();
    SetErrorPrompts(nullptr);
    SetDataFolder("");
  }

  // Makes the database and puts the test's rows in before a window reads it.
  void Prepare(const std::function<void(DataModule&)>& rows) {
    // The folder is still empty, so InitSystem creates the database; the disconnect at the end
    // leaves it to the window to open the file by itself.
    InitSystem();
    rows(*data);
    data->Disconnect();
  }

  // Creating the window already opens the database, and makes it when the test skipped Prepare;
  // Created() tells whether that worked. The window is not visible until ShowMain.
  TfrmMain& Open(LoginFunction login = AcceptLogin) {
    window = std::make_unique<TfrmMain>(prompts, std::move(login));
    return *window;
  }

  roz::test::TemporaryFolder folder;
  fs::path data_dir;
  ScriptedPrompts prompts;
  std::unique_ptr<roz::TABSEngineRuntime> runtime;
  std::unique_ptr<DataModule> data;
  std::unique_ptr<TfrmMain> window;
};

// Parent 0 makes a top-level class. The id is stored as FIndex too, so the display order follows
// the ids.
void AddClass(DataModule& data, int id, int parent, const std::string& name, int hide = 0) {
  data.Exec(QueryRole::Q1,
            "insert into lxproductclass(FClassID,FParentID,FName,FHide,FIndex) values(:id,:parent,:name,:hide,:id)",
            {{"id", int64_t{id}}, {"parent", int64_t{parent}}, {"name", name}, {"hide", int64_t{hide}}});
}

TEST_F(MainWindowTest, ShowingFillsCaptionTreeUserAndStandard) {
  Prepare([](DataModule& data) {
    AddClass(data, 1, 0, "电力电缆");
    AddClass(data, 2, 0, "控制电缆");
    AddClass(data, 3, 1, "YJV");
    AddClass(data, 4, 2, "KVV");
    data.Exec(QueryRole::Q1, "update pisysparameter set fparameter=:name where fname=:key",
              {{"name", std::string("张三李四")}, {"key", std::string("用户名")}});
    // The second standard is the default.
    data.Exec(QueryRole::Q1, "update lxstandard set FDefault=0");
    data.Exec(QueryRole::Q1, "update lxstandard set FDefault=1 where FItemID=2");
  });
  TfrmMain& main = Open();
  ASSERT_TRUE(main.Created()) << ::testing::PrintToString(prompts.Messages());
  EXPECT_TRUE(main.TimerHint()->isActive());
  EXPECT_EQ(main.TimerHint()->interval(), 60000);
  ASSERT_TRUE(main.ShowMain());
  EXPECT_TRUE(main.isVisible());
  EXPECT_TRUE(main.windowState() & Qt::WindowMaximized);
  EXPECT_TRUE(prompts.Records().empty()) << ::testing::PrintToString(prompts.Messages());

  EXPECT_EQ(main.windowTitle(), Q("岚丘科技 - 电缆报价系统 - 张三李四 - VORNA SMART QUOTATION"));
  // Four Chinese characters are 8 bytes of the engine's code page.
  EXPECT_EQ(main.StatusPanel(1)->width(), 74);
  EXPECT_EQ(main.StatusPanel(1)->text(), Q("张三李四"));
  EXPECT_EQ(main.StatusPanel(0)->width(), 185);
  EXPECT_EQ(main.StatusPanel(2)->width(), 450);
  EXPECT_FALSE(main.SG()->isVisible());

  QTreeWidget* tree = main.Widgets().tvproduct;
  // Classes 1 and 2 have parent 0, while 3 hangs under 1 and 4 under 2. The counts are ASSERTs
  // because topLevelItem and child return null past the end, and the lines after them dereference
  // the result.
  ASSERT_EQ(tree->topLevelItemCount(), 2);
  EXPECT_EQ(tree->topLevelItem(0)->text(0), Q("电力电缆"));
  EXPECT_EQ(tree->topLevelItem(1)->text(0), Q("控制电缆"));
  ASSERT_EQ(tree->topLevelItem(0)->childCount(), 1);
  EXPECT_EQ(tree->topLevelItem(0)->child(0)->text(0), Q("YJV"));
  ASSERT_EQ(tree->topLevelItem(1)->childCount(), 1);
  EXPECT_EQ(tree->topLevelItem(1)->child(0)->text(0), Q("KVV"));

  QComboBox* standards = main.Widgets().cbstandard;
  ASSERT_GE(standards->count(), 2);
  EXPECT_EQ(SysParas.StandardID, "2");
  // The list counts from 0, so standard 2 is at index 1.
  EXPECT_EQ(standards->currentIndex(), 1);
  EXPECT_EQ(standards->currentText().toStdString(), SysParas.StandardName);
}

TEST_F(MainWindowTest, LogoBesideTheProgramIsShownWhenPresent) {
  TfrmMain& main = Open();
  ASSERT_TRUE(main.Created());
  // The program's folder as the start routine found it, moved to a folder
  // of the test.
  const fs::path program_dir = data_dir / "program";
  fs::create_directories(program_dir);
  // Set after Open, so that nothing done while the window is created can put the real folder back.
  // The path ends with a slash, as ProgramFolder() does.
  SysParas.AppDir = program_dir.string() + "/";
  // First without the file: a missing logo is no error and leaves the picture empty. The second
  // call must find the file saved in between, so its absence may not be remembered.
  ASSERT_TRUE(main.FormShow());
  EXPECT_TRUE(main.Widgets().ilogo->pixmap().isNull());

  QImage logo(60, 60, QImage::Format_RGB32);
  // A new QImage has undefined pixels, so it needs filling. BMP keeps the colour exactly, which
  // lets the pixel at the centre be compared for equality.
  logo.fill(Qt::red);
  ASSERT_TRUE(logo.save(QString::fromStdString((program_dir / "60X60.bmp").string()), "BMP"));
  ASSERT_TRUE(main.FormShow());
  const QPixmap shown = main.Widgets().ilogo->pixmap();
  ASSERT_FALSE(shown.isNull());
  EXPECT_EQ(shown.toImage().pixelColor(30, 30), QColor(Qt::red));
}

// The width is 8 for each byte plus 10. 管理员 has 2 bytes a character, so 6 * 8 + 10 = 58; Li四 has 1
// + 1 + 2 = 4 bytes, so 42; an empty name leaves 10. Counted in UTF-8, 管理员 would be 9 bytes and
// give 82.
TEST_F(MainWindowTest, UserPanelCountsBytesOfTheEngineCodePage) {
  const struct {
    const char* name;
    int width;
  } cases[] = {{"张三李四", 74}, {"管理员", 58}, {"admin", 50}, {"Li四", 42}, {"", 10}};
  for (const auto& c : cases) EXPECT_EQ(UserPanelWidth(c.name), c.width) << c.name;
}

TEST_F(MainWindowTest, ExitQuestionNoKeepsTheWindowYesClosesAndDisconnects) {
  TfrmMain& main = Open();
  ASSERT_TRUE(main.ShowMain());

  // The answer is queued first, because close() asks the question and returns only once it is
  // answered; No makes it return false.
  prompts.QueueAnswer(platform::kIdNo);
  EXPECT_FALSE(main.close());
  EXPECT_TRUE(main.isVisible());
  EXPECT_TRUE(data->Connected());
  ASSERT_EQ(prompts.Records().size(), 1u);
  EXPECT_EQ(prompts.Records()[0].text, "确实要退出【岚丘电缆报价系统】吗？");
  EXPECT_EQ(prompts.Records()[0].caption, "岚丘科技");
  EXPECT_EQ(prompts.Records()[0].flags, platform::kMbYesNo);

  prompts.QueueAnswer(platform::kIdYes);
  EXPECT_TRUE(main.close());
  EXPECT_FALSE(main.isVisible());
  window.reset();
  EXPECT_FALSE(data->Connected());
}

TEST_F(MainWindowTest, RefusedLoginQuitsBeforeTheWindowIsShownOrFilled) {
  Prepare([](DataModule& data) { AddClass(data, 1, 0, "电力电缆"); });
  int logins = 0;
  // Starts as true, so the false expected below can come only from the login having run.
  bool visible_at_login = true;
  TfrmMain& main = Open([&](QWidget& owner) {
    ++logins;
    visible_at_login = owner.isVisible();
    return false;
  });
  EXPECT_FALSE(main.ShowMain());
  EXPECT_EQ(logins, 1);
  EXPECT_FALSE(visible_at_login);
  EXPECT_FALSE(main.isVisible());
  // The database holds a class and its standards by now, so the empty lists show that a refused
  // login stops the filling, not that there was nothing to show.
  EXPECT_EQ(main.Widgets().tvproduct->topLevelItemCount(), 0);
  EXPECT_EQ(main.Widgets().cbstandard->count(), 0);
}

TEST_F(MainWindowTest, ErrorWhileCreatingIsShownAndTheWindowStillShows) {
  // Not a database: reported, never replaced.
  const fs::path file = data_dir / "lxtav";
  {
    std::ofstream out(file, std::ios::binary);
    out << std::string(8192, 'x');
  }
  const std::string before = Bytes(file);
  TfrmMain& main = Open();
  EXPECT_FALSE(main.Created());
  EXPECT_FALSE(main.TimerHint()->isActive());
  const std::vector<std::string> alerts = Alerts(prompts);
  ASSERT_FALSE(alerts.empty());
  EXPECT_FALSE(alerts[0].empty());
  EXPECT_EQ(prompts.Records()[0].caption, "岚丘科技");

  // ShowMain succeeds although Created() is false: a failed creation does not keep the window from
  // the user.
  EXPECT_TRUE(main.ShowMain());
  EXPECT_TRUE(main.isVisible());
  EXPECT_EQ(Bytes(file), before);
}

TEST_F(MainWindowTest, ErrorFromAnEventHandlerIsShownAndTheProgramGoesOn) {
  const platform::EConvertError error("'x' is not a valid integer value");
  // Throws from inside processEvents, as a failing handler would, and the test goes on only if the
  // exception is caught on the way. The error is captured by reference, so it must live until the
  // events have run.
  QTimer::singleShot(0, [&error] { throw error; });
  QApplication::processEvents();
  ASSERT_EQ(prompts.Records().size(), 1u);
  EXPECT_EQ(prompts.Records()[0].flags, platform::kMbIconError);
  EXPECT_EQ(prompts.Records()[0].caption, "岚丘科技");
  EXPECT_EQ(prompts.Records()[0].text, DescribeError(error).message);

  bool ran = false;
  QTimer::singleShot(0, [&ran] { ran = true; });
  QApplication::processEvents();
  EXPECT_TRUE(ran);
}

// The start routine in this process: no other engine or data module lives,
// the guard's files go to a folder of the test.
class StartProgramTest : public qt_test_support::StartRoutineTest {
 protected:
  StartProgramTest() : StartRoutineTest("appui_start_") {}
  int Start(const fs::path& data_dir) { return StartIn(data_dir); }
};

TEST_F(StartProgramTest, RefusedLoginEndsTheRunWithoutShowingTheWindow) {
  bool shown = false;
  bool database_at_login = false;
  const fs::path data_dir = root / "new" / "data";
  hooks.login = [&](QWidget&) {
    // Looked at inside the login, because after the run the file alone could not tell whether it
    // was made before or after this point.
    database_at_login = fs::exists(data_dir / "lxtav");
    return false;
  };
  hooks.on_shown = [&](TfrmMain&) { shown = true; };
  // A refused login is an ordinary end of the program: exit code 0 and no message.
  EXPECT_EQ(Start(data_dir), 0);
  EXPECT_TRUE(database_at_login);
  EXPECT_FALSE(shown);
  EXPECT_TRUE(prompts.Records().empty()) << ::testing::PrintToString(prompts.Messages());
}

TEST_F(StartProgramTest, DamagedDatabaseIsReportedAndTheWindowStillShows) {
  const fs::path data_dir = root / "data";
  fs::create_directories(data_dir);
  {
    std::ofstream out(data_dir / "lxtav", std::ios::binary);
    out << std::string(8192, 'x');
  }
  bool shown = false;
  // The error report is the point here, not the login (which cannot read
  // a damaged file and so would never let anyone in).
  hooks.login = AcceptLogin;
  hooks.on_shown = [&](TfrmMain& window) {
    shown = window.isVisible();
    // Quit is queued and not called directly, since it has no effect before the event loop runs; a
    // timer of 0 waits for the loop and then ends it. Without it Start would not return.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  };
  EXPECT_EQ(Start(data_dir), 0);
  EXPECT_TRUE(shown);
  EXPECT_FALSE(Alerts(prompts).empty());
}

TEST_F(StartProgramTest, BadUsageExitsTwo) {
  std::string program = "quote";
  std::string option = "--data-dir";
  // An argv needs writable text and a null after the last argument; the count of 2 passed below
  // leaves that null out.
  char* missing[] = {program.data(), option.data(), nullptr};
  // Here the option lacks its value, and below the option itself is unknown; both give 2, which
  // keeps bad usage apart from the 0 of a normal end.
  EXPECT_EQ(StartProgram(2, missing, hooks), 2);
  std::string unknown = "--bogus";
  char* bogus[] = {program.data(), unknown.data(), nullptr};
  EXPECT_EQ(StartProgram(2, bogus, hooks), 2);
}

}  // namespace main_window_test
}  // namespace app
