// A database whose damage the start does not reach (a record page of the
// quotes zeroed): it opens, and the first use that meets the damage shows
// the box with the start's Chinese line first, the engine's text after it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/data/damaged_file.h"
#include "app/data/data_module.h"
#include "app/data/error_text.h"
#include "app/quote/quote_form_logic.h"
#include "app/startup/database_hold.h"
#include "app/startup/init_system.h"
#include "engine/core/errors/exception.h"
#include "platform/os/errors.h"
#include "platform/ui/prompts/scripted_prompts.h"
#include "tests/support/app_data_test.h"

namespace app::damage_after_start_test {

namespace fs = std::filesystem;

constexpr size_t kBlock = 1024;

class DamageAfterStartTest : public testing::AppDataTest {
 protected:
  void TearDown() override {
    ReleaseDatabaseHold();
    AppDataTest::TearDown();
  }

  // A database with this month's quotes on many pages.
  std::string Source() {
    const std::string file = PathOf("source/lxtav");
    fs::create_directories(PathOf("source"));
    CreateDatabaseFile(*data_, file);
    data_->Connect(file);
    for (int64_t id = 1; id <= 300; ++id) {
      data_->Exec(QueryRole::Q1,
                  "insert into lxquote(FInterID,FEntryID,FCustomer,FModel,FDate) values(:id,1,:customer,:model,:day)",
                  {{"id", id}, {"customer", std::string("客户") + std::to_string(id)}, {"model", std::string(60, 'M')},
                   {"day", std::string("2026-03-05")}});
    }
    data_->Disconnect();
    ReleaseDatabaseHold();
    return FileBytes(file);
  }

  // Whether the start goes through on `bytes` and reading the quotes then
  // fails with an error of the kind asked; the database is left connected
  // when it is so.
  bool StartsButQuotesFail(const std::string& name, const std::string& bytes,
                           const std::function<bool(const std::exception&)>& kind) {
    const std::string folder = PathOf(name);
    fs::create_directories(folder);
    std::ofstream(folder + "/lxtav", std::ios::binary) << bytes;
    try {
      InitSystemOn(folder + "/lxtav");
    } catch (const std::exception&) {
      ReleaseDatabaseHold();
      return false;
    }
    try {
      Rows("select * from lxquote");
    } catch (const std::exception& error) {
      if (kind(error)) return true;
    }
    data_->Disconnect();
    ReleaseDatabaseHold();
    return false;
  }
};

TEST_F(DamageAfterStartTest, TheFirstUseThatMeetsTheDamageSaysSoInChinese) {
  const std::string source = Source();
  struct Case {
    const char* name;
    std::function<bool(const std::exception&)> kind;
  };
  const Case cases[] = {
      {"a page that is no record page",
       [](const std::exception& error) { return dynamic_cast<const roz::EABSException*>(&error) != nullptr; }},
      {"a date beyond the calendar",
       [](const std::exception& error) { return dynamic_cast<const platform::EDateTimeRangeError*>(&error) != nullptr; }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A zeroed block of the quotes' pages, looked for from the end, where
    // the quotes were written last.
    bool found = false;
    for (size_t at = (source.size() / kBlock - 1) * kBlock; at >= kBlock * 8 && !found; at -= kBlock) {
      std::string damaged = source;
      std::fill(damaged.begin() + static_cast<std::ptrdiff_t>(at),
                damaged.begin() + static_cast<std::ptrdiff_t>(at + kBlock), '\0');
      found = StartsButQuotesFail("case" + std::to_string(++n), damaged, c.kind);
    }
    ASSERT_TRUE(found);
    // The quote window opens the quotes one by one until one meets the
    // damage.
    platform::ScriptedPrompts prompts;
    QuoteFormLogic form(prompts);
    for (int id = 300; id >= 1 && prompts.Messages().empty(); --id) form.LoadBill(std::to_string(id));
    ASSERT_EQ(prompts.Messages().size(), 1u);
    const std::string text = prompts.Messages()[0];
    EXPECT_EQ(text.substr(0, text.find('\n')), kDatabaseDamaged) << text;
    EXPECT_NE(text.find("出现问题时"), std::string::npos);
    // The engine's own text follows.
    EXPECT_GT(text.size(), std::string(kDatabaseDamaged).size() + 10) << text;
    EXPECT_EQ(prompts.Records()[0].flags, platform::kMbIconError);
    data_->Disconnect();
    ReleaseDatabaseHold();
  }
}

}  // namespace app::damage_after_start_test
