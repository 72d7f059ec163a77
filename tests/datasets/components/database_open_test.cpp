// Opening a database component: the file check, the password loop, the
// repair decision, the settings taken from the file, and the read-only
// fallback.
#include <gmock/gmock.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "engine/core/errors/exception.h"
#include "platform/db/database_error.h"
#include "tests/datasets/fixtures/component_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/engine_error_checks.h"

namespace roz::testing {
namespace database_open_test {

using test::NativeErrorOf;
using test::PromptCall;
using Kind = test::PromptCall::Kind;

using OpenTest = ComponentTest;

// The component gets a name because the expected message begins with it. The second Open fails
// earlier, on the empty database name, before any file matters.
TEST_F(OpenTest, AMissingFileFailsAndLeavesTheComponentClosed) {
  auto database = Database("QUOTE", PathOf("missing.db"));
  database->SetName("dbQuote");
  try {
    database->Open();
    FAIL() << "no error";
  } catch (const platform::DatabaseError& error) {
    EXPECT_EQ(std::string(error.what()), "dbQuote: Database file '" + PathOf("missing.db") + "' does not exist");
  }
  EXPECT_FALSE(database->Connected());
  database->SetDatabaseName("");
  EXPECT_THROW(database->Open(), platform::DatabaseError);  // "Database name missing"
}

TEST_F(OpenTest, AWrongPasswordIsAskedForAgainUntilRightOrRefused) {
  struct Case {
    const char* Name;
    std::string Given;  // the component's password
    // Answers are used up in order, and nullopt refuses. In "wrong, then refused" the one answer
    // is wrong and the second prompt finds none left, which ends in 30445 after two prompts.
    std::vector<std::optional<std::string>> Answers;
    bool Silent = false;
    // OnPassword: the password it sets, and its Continue answer; unset: no event.
    std::optional<std::pair<std::string, bool>> Event;
    int32_t Error = 0;  // 0: opens
    int32_t Prompts = 0;
    int32_t EventCalls = 0;
  };
  // Several cases queue a right answer that must not be used: with an event or in silent mode the
  // prompt count stays 0, so the outcome cannot come from the prompt.
  const Case cases[] = {
      {"right at once", "机密", {}, false, std::nullopt, 0, 0, 0},
      {"wrong, then right", "bad", {"x", "机密"}, false, std::nullopt, 0, 2, 0},
      {"wrong, then refused", "bad", {"worse"}, false, std::nullopt, 30445, 2, 0},
      {"no password, refused", "", {std::nullopt}, false, std::nullopt, 30445, 1, 0},
      {"OnPassword comes first", "bad", {"机密"}, false, std::pair<std::string, bool>{"机密", true}, 0, 0, 1},
      {"OnPassword refuses", "bad", {"机密"}, false, std::pair<std::string, bool>{"机密", false}, 30445, 0, 1},
      {"silent: no prompt", "bad", {"机密"}, true, std::nullopt, 30445, 0, 0},
  };
  // One file serves all the cases, as they only open it and look for a table.
  const std::string file = NewFile("secret.db", {"T"}, "机密", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The recorded calls belong to the fixture and would otherwise add up from case to case.
    prompts_->Calls.clear();
    prompts_->Passwords.assign(c.Answers.begin(), c.Answers.end());
    auto database = Database("SECRET", file);
    database->SetPassword(c.Given);
    database->SetSilentMode(c.Silent);
    int32_t event_calls = 0;
    if (c.Event) {
      database->OnPassword = [&](TABSDatabase& sender, bool& continue_) {
        ++event_calls;
        // The answer has to arrive as false, so a handler that leaves it alone refuses the open.
        EXPECT_FALSE(continue_);
        sender.SetPassword(c.Event->first);
        continue_ = c.Event->second;
      };
    }
    EXPECT_EQ(NativeErrorOf([&] { database->Open(); }), c.Error);
    EXPECT_EQ(database->Connected(), c.Error == 0);
    EXPECT_EQ(static_cast<int32_t>(prompts_->Calls.size()), c.Prompts);
    EXPECT_EQ(event_calls, c.EventCalls);
    if (c.Error == 0) {
      // Asked only after a successful open, because TableExists connects by itself and would start
      // the password loop again on a closed component.
      EXPECT_TRUE(database->TableExists("T"));
    }
  }
}

TEST_F(OpenTest, AFileOpenInThisProcessWithAnotherPasswordIsAskedForToo) {
  const std::string file = NewFile("secret.db", {}, "right", 2);
  auto holder = Database("HOLDER", file);
  holder->SetPassword("right");
  holder->Open();
  // The second component shares the open file: its password must match.
  auto second = Database("SECOND", file);
  second->SetPassword("wrong");
  // The component's own "wrong" is tried first, then these two, which makes two prompts. The right
  // answer then stays as the component's password.
  prompts_->Passwords = {"still wrong", "right"};
  second->Open();
  EXPECT_TRUE(second->Connected());
  EXPECT_EQ(second->Password(), "right");
  EXPECT_EQ(prompts_->Kinds(), (std::vector<Kind>{Kind::Password, Kind::Password}));
  // Both handles lead to the same engine object, so the second open joined the first and did not
  // open the file anew.
  EXPECT_EQ(second->Handle()->DatabaseData(), holder->Handle()->DatabaseData());
}

// The cases fix an order of checks. Silent mode shows nothing and calls no event. Otherwise a
// version below 2.99 only informs, even for a clean file and with an event set. From 2.99 on, an
// unclean file goes to OnNeedRepair if it is set, and to the question if not.
TEST_F(OpenTest, TheRepairDecisionAsksByVersionEventAndSilence) {
  const std::string question = "Database file was not correctly closed last time. Do you want to repair it?";
  const std::string old_format =
      "Database file you are opening is of old format. It will be converted to the current Dodareda Divavavu format "
      "now. It is recommended to make a backup of the database before continuing.";
  struct Case {
    const char* Name;
    bool Unclean;
    double Version;  // 0: the current one
    bool Silent;
    std::optional<bool> Event;  // OnNeedRepair's answer; unset: no event
    // Also set where no question is expected. There the empty Asked list is what proves that
    // nobody was asked.
    bool Confirm;               // the answer to the question
    std::vector<PromptCall> Asked;
    int32_t EventCalls;
  };
  const Case cases[] = {
      {"clean file", false, 0, false, std::nullopt, true, {}, 0},
      {"unclean, No", true, 0, false, std::nullopt, false, {{Kind::Confirm, question}}, 0},
      {"unclean, Yes", true, 0, false, std::nullopt, true, {{Kind::Confirm, question}}, 0},
      {"unclean, silent", true, 0, true, std::nullopt, true, {}, 0},
      {"unclean, event says No", true, 0, false, false, true, {}, 1},
      {"unclean, event says Yes", true, 0, false, true, true, {}, 1},
      {"unclean, event, silent", true, 0, true, true, true, {}, 0},
      {"old format", true, 2.5, false, std::nullopt, false, {{Kind::Inform, old_format}}, 0},
      {"old format, event set", true, 2.98, false, false, false, {{Kind::Inform, old_format}}, 0},
      {"old format, silent", true, 2.5, true, std::nullopt, false, {}, 0},
      {"at the limit", true, 2.99, false, std::nullopt, false, {{Kind::Confirm, question}}, 0},
      {"old but clean", false, 2.5, false, std::nullopt, false, {{Kind::Inform, old_format}}, 0},
  };
  int32_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case needs its own file, since a repair or conversion changes the file it works on.
    const std::string file = NewFile("r" + std::to_string(n++) + ".db", {"KEPT"});
    // MarkUnclean is also the way to set the version, so "old but clean" passes through here and
    // has its clean state restored below.
    if (c.Unclean || c.Version != 0) MarkUnclean(file, c.Version);
    if (!c.Unclean) {
      // Only the version is off: put the clean state back.
      std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
      // Opening for both in and out keeps the rest of the file. The stream closes at the end of
      // this block, so the byte is written before the component opens the file. The plain clean
      // file gets it too, which changes nothing.
      stream.seekp(42);
      stream.put(2);
    }
    prompts_->Calls.clear();
    prompts_->Confirms = {c.Confirm};
    auto database = Database("R", file);
    database->SetSilentMode(c.Silent);
    int32_t event_calls = 0;
    if (c.Event) {
      database->OnNeedRepair = [&](TABSDatabase& sender, bool& do_repair) {
        ++event_calls;
        EXPECT_FALSE(do_repair);
        // The event may come before the component is connected or outside a repair, but not while
        // both hold.
        EXPECT_FALSE(sender.Connected() && sender.InRepair());
        do_repair = *c.Event;
      };
    }
    // Open succeeds in all the cases, so a No to the repair still opens the unclean file.
    database->Open();
    EXPECT_TRUE(database->Connected());
    // A repair shows its progress too; here only the questions count.
    std::vector<PromptCall> asked;
    for (const PromptCall& call : prompts_->Calls) {
      // Drops only the three progress kinds. An unexpected password prompt would stay in the list
      // and fail the comparison.
      if (call.What != Kind::Progress && call.What != Kind::Step && call.What != Kind::Finish) asked.push_back(call);
    }
    EXPECT_EQ(asked, c.Asked);
    EXPECT_EQ(event_calls, c.EventCalls);
    EXPECT_FALSE(database->InRepair());
    EXPECT_TRUE(database->TableExists("KEPT"));
    // A second component on the open file is not asked again.
    prompts_->Calls.clear();
    auto second = Database("R2", file);
    second->Open();
    EXPECT_TRUE(prompts_->Calls.empty());
  }
}

TEST_F(OpenTest, TheComponentTakesTheFileSettings) {
  const std::string file = PathOf("settings.db");
  {
    // The inner scope destroys the creator before the file is opened below, so the settings can
    // only come from the file.
    auto creator = Database("MAKER", file);
    creator->SetPassword("p");
    creator->SetEncryptionAlgorithm(3);
    creator->SetPageSize(8192);
    creator->SetPagesPerExtent(16);
    creator->SetMaxConnections(77);
    creator->CreateDatabase();
  }
  auto database = Database("USER", file);
  database->SetPassword("p");
  // Shows that this component starts from the default, so the 8192 after the open was read from
  // the file.
  ASSERT_EQ(database->PageSize(), TABSDatabase::kDefaultPageSize);
  database->Open();
  EXPECT_EQ(database->EncryptionAlgorithm(), 3);
  EXPECT_EQ(database->PageSize(), 8192);
  EXPECT_EQ(database->PagesPerExtent(), 16);
  EXPECT_EQ(database->MaxConnections(), 77);
  EXPECT_FALSE(database->ReadOnly());
  // The trailing space is part of the version text.
  EXPECT_EQ(TABSDatabase::CurrentVersion(), "5.16 ");
}

TEST_F(OpenTest, AFileHeldByAnotherProcessOpensReadOnly) {
  const std::string file = NewFile("held.db", {"T"});
  // The holder needs a process of its own: within one process a second component would share the
  // open file instead of falling back to read-only.
  test::HoldingChild child([&](const test::HoldingChild::Held& held) {
    TABSDatabase holder;
    holder.SetDatabaseName("HOLDER");
    holder.SetDatabaseFileName(file);
    holder.Open();
    held(holder.ReadOnly() ? 'r' : 'w');
    holder.Close();
  });
  ASSERT_TRUE(child.Started());
  // The child has to have got write access first, otherwise the read-only result below would prove
  // nothing about the fallback.
  EXPECT_EQ(child.Status(), 'w');
  auto database = Database("QUOTE", file);
  database->Open();
  EXPECT_TRUE(database->ReadOnly());
  EXPECT_TRUE(database->TableExists("T"));
  // Closes before the child is released, so the file is held by the other process for the whole
  // time this component has it open.
  database->Close();
  child.Release();
  // The child still has to close its database after the release; a failure there shows in the exit
  // code.
  EXPECT_EQ(child.ExitCode(), 0) << child.Describe();
}

}  // namespace database_open_test
}  // namespace roz::testing
