// The one routine that makes a component for another database file: its
// name, and the settings it takes over from the caller's database.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "engine/datasets/database/database.h"
#include "engine/datasets/database/other_database.h"
#include "engine/datasets/runtime/engine_runtime.h"

namespace roz::testing {
namespace other_database_test {

using ::testing::MatchesRegex;

class OtherDatabaseTest : public ::testing::Test {
 protected:
  TABSEngineRuntime runtime_;
};

TEST_F(OtherDatabaseTest, TakesTheCallersModesAndKeepsItsPrefix) {
  TABSDatabase own;
  own.SetMultiUser(true);
  own.SetDisableTempFiles(true);
  for (const char* prefix : {"ExternalDb", "TEMP_DB", "TempDb"}) {
    std::unique_ptr<TABSDatabase> other = MakeOtherDatabase(
        {.NamePrefix = prefix, .SessionName = "", .FileName = "/x/other.db", .Password = "pw", .SettingsFrom = &own});
    EXPECT_THAT(other->DatabaseName(), MatchesRegex(std::string(prefix) + "\\{[-0-9A-F]+\\}"));
    EXPECT_TRUE(other->MultiUser());
    EXPECT_TRUE(other->DisableTempFiles());
    EXPECT_TRUE(other->SilentMode());
    EXPECT_EQ(other->DatabaseFileName(), "/x/other.db");
    EXPECT_EQ(other->Password(), "pw");
    EXPECT_FALSE(other->Connected());
  }
}

TEST_F(OtherDatabaseTest, WithoutACallersDatabaseTheModesAreTheDefaults) {
  std::unique_ptr<TABSDatabase> other =
      MakeOtherDatabase({.NamePrefix = "TempDb", .SessionName = "", .FileName = "f.db", .Password = "",
                         .SettingsFrom = nullptr, .Silent = false});
  EXPECT_FALSE(other->MultiUser());
  EXPECT_FALSE(other->DisableTempFiles());
  EXPECT_FALSE(other->SilentMode());
  // Two made for the same file never share a name.
  std::unique_ptr<TABSDatabase> second = MakeOtherDatabase(
      {.NamePrefix = "TempDb", .SessionName = "", .FileName = "f.db", .Password = "", .SettingsFrom = nullptr});
  EXPECT_NE(other->DatabaseName(), second->DatabaseName());
}

}  // namespace other_database_test
}  // namespace roz::testing
