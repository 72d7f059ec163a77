// The start routine on the data folder: the parameters it loads, the
// standard it falls back to, and files it must never replace.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/data/data_module.h"
#include "app/startup/data_location.h"
#include "app/startup/init_system.h"
#include "app/startup/sys_paras.h"
#include "tests/support/app_data_test.h"

namespace app::init_system_test {

// Sets or clears an environment variable for one scope.
class ScopedVariable {
 public:
  // Keeps only the pointer to the name, so the name must outlive the object; a null value clears
  // the variable. The old text is copied before the change, because setenv and unsetenv may
  // invalidate what getenv returned.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }
  // Puts back the text the constructor saved, or clears the variable when it saved none.
  ~ScopedVariable() {
    if (old_.empty()) {
      unsetenv(name_);
    } else {
      setenv(name_, old_.c_str(), 1);
    }
  }

 private:
  const char* name_;
  std::string old_;
};

class InitSystemTest : public testing::AppDataTest {
 protected:
  void SetUp() override {
    AppDataTest::SetUp();
    // SysParas is shared by the whole process, so the test begins with default values and not with
    // those an earlier test loaded.
    SysParas = TSysParas();
  }
  // As a member it clears the variable before SetUp runs and gives it back after TearDown, so a
  // value set on the machine cannot choose the folder here.
  ScopedVariable no_variable_{kDataFolderVariable, nullptr};
};

// Edits made to a fresh database, and the parameters a second start must then load. StandardID and
// ConsumeTable go together: standard 1 has lxConsume without a number, standard 3 has lxConsume3.
struct ParasCase {
  const char* Name;
  std::vector<const char*> Statements;  // run between the first and the second start
  const char* UserName;
  const char* PriceFormat;
  const char* StandardID;
  const char* ConsumeTable;
  const char* StandardName;
};

TEST_F(InitSystemTest, ParametersAndTheDefaultStandard) {
  // Of the two added 用户名 rows, 张三 has findex 99 and 李四 0, and 张三 is expected although its fitemid
  // is lower: findex decides which row is last. With default 7 out of range and the name of
  // standard 1 null, the choice moves on to 2. With every standard hidden the answer is still 1,
  // and if its row is gone too, only the name is empty.
  const std::vector<ParasCase> cases = {
      {"as created", {}, "管理员", "0.00", "1", "lxConsume", "核价数据1"},
      {"hidden key row", {"update pisysparameter set fhide=1 where fitemid=1"}, "", "0.00", "1", "lxConsume", "核价数据1"},
      {"last duplicate wins",
       {"insert into pisysparameter(fitemid,fname,fparameter,fhide,findex) values(20,'用户名','张三',0,99)",
        "insert into pisysparameter(fitemid,fname,fparameter,fhide,findex) values(21,'用户名','李四',0,0)"},
       "张三", "0.00", "1", "lxConsume", "核价数据1"},
      {"missing key", {"delete from pisysparameter where fitemid=3"}, "管理员", "", "1", "lxConsume", "核价数据1"},
      {"another default",
       {"update lxstandard set FDefault=0", "update lxstandard set FDefault=1 where FItemID=3"},
       "管理员", "0.00", "3", "lxConsume3", "核价数据3"},
      {"no default: the lowest shown", {"update lxstandard set FDefault=0", "update lxstandard set FHide=1 where FItemID=1"},
       "管理员", "0.00", "2", "lxConsume2", "核价数据2"},
      {"a hidden default does not count",
       {"update lxstandard set FDefault=0", "update lxstandard set FDefault=1, FHide=1 where FItemID=4"},
       "管理员", "0.00", "1", "lxConsume", "核价数据1"},
      {"a default outside 1..5 does not count",
       {"update lxstandard set FDefault=0",
        "insert into lxstandard(FItemID,FName,FMemo,FHide,FIndex,FDefault) values(7,'七','',0,7,1)",
        "update lxstandard set FName=null where FItemID=1"},
       "管理员", "0.00", "2", "lxConsume2", "核价数据2"},
      {"nothing shown: standard 1", {"update lxstandard set FHide=1"}, "管理员", "0.00", "1", "lxConsume", "核价数据1"},
      {"no standard 1 either", {"update lxstandard set FHide=1", "delete from lxstandard where FItemID=1"}, "管理员",
       "0.00", "1", "lxConsume", ""},
  };
  int folder = 0;
  for (const ParasCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case has a folder of its own, case1, case2 and so on, so its first start creates a new
    // database and its edits cannot reach the next case.
    SetDataFolder(PathOf("case" + std::to_string(++folder)));
    InitSystem();
    for (const char* statement : c.Statements) data_->Exec(QueryRole::Q1, statement);
    // Without this reset a value from the first start could pass for one read by the second: in
    // the missing key case, PriceFormat would already hold 0.00.
    SysParas = TSysParas();
    InitSystem();
    EXPECT_EQ(SysParas.UserName, c.UserName);
    EXPECT_EQ(SysParas.PriceFormat, c.PriceFormat);
    EXPECT_EQ(SysParas.StandardID, c.StandardID);
    EXPECT_EQ(SysParas.ConsumeTable, c.ConsumeTable);
    EXPECT_EQ(SysParas.StandardName, c.StandardName);
    EXPECT_EQ(SysParas.FullTitle, "岚丘科技 - 电缆报价系统");
    EXPECT_EQ(SysParas.ProductTitle, "岚丘电缆报价系统");
    EXPECT_EQ(SysParas.EnglishTitle, "VORNA SMART QUOTATION");
    EXPECT_EQ(SysParas.VersionText, "ZEM V7.0");
    EXPECT_EQ(SysParas.ShowMaterialPrice, "1");
    EXPECT_EQ(SysParas.DownloadGif, "0");
    EXPECT_EQ(SysParas.AppDir, ProgramFolder());
  }
}

TEST_F(InitSystemTest, AMissingNestedDataFolderIsMade) {
  SetDataFolder(PathOf("a/b/c"));
  EXPECT_EQ(DataFolder(), PathOf("a/b/c") + "/");
  InitSystem();
  EXPECT_TRUE(std::filesystem::is_regular_file(PathOf("a/b/c/lxtav")));
  EXPECT_TRUE(data_->Connected());
  // Only the database is left there.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(PathOf("a/b/c")), {}), 1);
}

TEST_F(InitSystemTest, TheEnvironmentVariableAndTheOptionChooseTheFolder) {
  // setenv copies the text, so the temporary string may end with this statement. The fixture's
  // no_variable_ is still in force around it, and this one is undone first.
  ScopedVariable variable(kDataFolderVariable, PathOf("from_env").c_str());
  SetDataFolder("");
  EXPECT_EQ(DataFolder(), PathOf("from_env") + "/");
  InitSystem();
  EXPECT_TRUE(std::filesystem::exists(PathOf("from_env/lxtav")));
  // The variable is still set here, so this shows that a given option wins over it; the empty
  // option above left the choice to the variable.
  SetDataFolder(PathOf("from_option"));
  EXPECT_EQ(DataFolder(), PathOf("from_option") + "/");
  EXPECT_EQ(DatabaseFile(), PathOf("from_option") + "/lxtav");
}

TEST_F(InitSystemTest, TheWorkingDirectoryNeverMatters) {
  const std::filesystem::path before = std::filesystem::current_path();
  const std::string program = std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/";
  std::filesystem::current_path(dir_);
  EXPECT_EQ(ProgramFolder(), program);
  EXPECT_EQ(DataFolder(), program + "data/");
  // A relative folder is taken from where the option was given.
  SetDataFolder("rel");
  // Going back before the check shows that the relative path was resolved when the option was
  // given. The checks above are EXPECTs, which do not leave the test, so a failed one still gets
  // the directory restored.
  std::filesystem::current_path(before);
  EXPECT_EQ(DataFolder(), (std::filesystem::canonical(dir_) / "rel").string() + "/");
}

// A file that is there but no database of ours is reported with the
// engine's error and left byte for byte; nothing is made beside it.
TEST_F(InitSystemTest, AFileThatCannotBeOpenedIsNeverReplaced) {
  SetDataFolder(PathOf("good"));
  InitSystem();
  data_->Disconnect();
  const std::string database = FileBytes(PathOf("good/lxtav"));
  std::string signature_broken = database;
  signature_broken[3] ^= 0x55;
  const std::vector<std::pair<const char*, std::string>> files = {
      {"empty", ""},
      {"text", "not a database\n"},
      {"pattern", std::string(20000, '\xA5')},
      {"cut short", database.substr(0, database.size() / 3)},
      {"signature", signature_broken},
  };
  int folder = 0;
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    const std::string dir = PathOf("bad" + std::to_string(++folder));
    std::filesystem::create_directories(dir);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before InitSystem opens it.
    std::ofstream(dir + "/lxtav", std::ios::binary) << bytes;
    SetDataFolder(dir);
    EXPECT_THROW(InitSystem(), std::exception);
    EXPECT_FALSE(data_->Connected());
    EXPECT_EQ(FileBytes(dir + "/lxtav"), bytes);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
  }
}

}  // namespace app::init_system_test
