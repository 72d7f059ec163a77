// The calculator command: the first of the known programs on PATH, started
// detached; none found gives the information box. Also the status hint.
#include "app/main/calculator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/app/main/main_fixture.h"

namespace app::calculator_test {

namespace fs = std::filesystem;

// Checks how a calculator program is found and started, using small shell scripts in test folders
// in place of real programs. The search path is passed in, so the machine's own PATH plays no
// part. A script can leave a mark file, which is how a test learns that the detached program
// really ran. The last test covers the status hint, read from its table on a double click.
class CalculatorTest : public main_fixture::MainLogicTest {
 protected:
  // An executable script `name` in `folder` that touches `mark` when run.
  std::string Program(const std::string& folder, const std::string& name, const std::string& mark = "/dev/null") {
    fs::create_directories(PathOf(folder));
    const std::string path = PathOf(folder + "/" + name);
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it is made executable and run.
    std::ofstream(path) << "#!/bin/sh\ntouch '" << mark << "'\n";
    ::chmod(path.c_str(), 0755);
    return path;
  }
};

TEST_F(CalculatorTest, TheFirstKnownProgramOnThePathWins) {
  const std::string x = Program("a", "xcalc");
  const std::string k = Program("b", "kcalc");
  Program("b", "gnome-calculator");
  ::chmod(PathOf("b/gnome-calculator").c_str(), 0644);  // not executable: skipped
  const std::string path = PathOf("a") + ":" + PathOf("b");
  // The order of the known programs counts before the order of folders: kcalc wins although xcalc
  // lies in the earlier folder.
  EXPECT_EQ(FindCalculator(path), k);
  EXPECT_EQ(FindCalculator(PathOf("a")), x);
  // Empty entries in the path are passed over, and the trailing slash does not end up doubled in
  // the result.
  EXPECT_EQ(FindCalculator(":" + PathOf("a") + "/:"), x);
  EXPECT_EQ(FindCalculator(""), std::nullopt);
  EXPECT_EQ(FindCalculator(PathOf("none")), std::nullopt);
  fs::create_directories(PathOf("c/galculator"));  // a folder is no program
  EXPECT_EQ(FindCalculator(PathOf("c")), std::nullopt);
}

TEST_F(CalculatorTest, ItStartsDetachedOrSaysThereIsNone) {
  const std::string mark = PathOf("ran");
  Program("bin", "galculator", mark);
  const std::string path = PathOf("bin");
  logic_->ncalcClick(path.c_str());
  EXPECT_TRUE(prompts_.Messages().empty());
  // The click returns without waiting for the program, so the mark is polled for up to 200 times
  // 10 ms, about two seconds.
  for (int i = 0; i < 200 && !fs::exists(mark); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fs::exists(mark));

  logic_->ncalcClick(PathOf("none").c_str());
  EXPECT_EQ(prompts_.Messages(), std::vector<std::string>{"没有找到计算器程序。"});
  EXPECT_FALSE(StartDetached(PathOf("missing")));
}

TEST_F(CalculatorTest, TheHintComesFromTheHintsTable) {
  Exec("delete from lxfriendhint");
  Exec("insert into lxfriendhint(finterid,fhint) values(1,'  唯一的提示  ')");
  for (int i = 0; i < 20; ++i) {
    logic_->SBDblClick();
    // The hint may be empty or the table's only text, with its surrounding spaces trimmed; twenty
    // double clicks give both outcomes a chance.
    EXPECT_TRUE(logic_->StatusHint().empty() || logic_->StatusHint() == "唯一的提示") << logic_->StatusHint();
  }
}

}  // namespace app::calculator_test
