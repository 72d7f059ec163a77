// Sessions: automatic and duplicate names, activation, the databases of a
// session, temporary databases for datasets, and the runtime's start-up and
// shut-down.
#include <gmock/gmock.h>

#include <functional>

#include "engine/core/errors/exception.h"
#include "engine/datasets/local/local_engine.h"
#include "engine/datasets/session/session_list.h"
#include "platform/db/database_error.h"
#include "tests/datasets/fixtures/component_fixture.h"
#include "tests/support/engine_error_checks.h"

namespace roz::testing {
namespace session_test {

using test::ExpectEngineError;

using SessionComponentTest = ComponentTest;

// Builds sessions and databases, alone or on component owners, and checks the names they get,
// which of them are open and how they are refused. The objects meet by name: a database or dataset
// carries a session name, and the session finds or makes the database asked for. Refusals are
// compared by text through DatabaseErrorOf or by number through ExpectEngineError. All of it needs
// a running engine runtime; the shut-down test ends it midway with components still alive, and the
// last test runs without one.
TEST_F(SessionComponentTest, AutomaticNamesTakeTheLowestFreeNumberAndFollowTheComponentName) {
  // Each session gets an owner of its own, because an automatic name is refused where an owner
  // holds more than one session. The equal component names then clash only between the sessions
  // themselves.
  platform::ComponentOwner form1, form2, form3;
  auto first = std::make_unique<TABSSession>(&form1);
  first->SetName("Session1");
  auto second = std::make_unique<TABSSession>(&form2);
  second->SetName("Session1");
  first->SetAutoSessionName(true);
  second->SetAutoSessionName(true);
  // The number follows the component name after an underscore. Both components are called
  // Session1, so the first to turn the option on gets 1, and the second finds Session1_1 taken and
  // gets 2.
  EXPECT_EQ(first->SessionName(), "Session1_1");
  EXPECT_EQ(second->SessionName(), "Session1_2");

  // A freed number is taken again.
  first->SetAutoSessionName(false);
  auto third = std::make_unique<TABSSession>(&form3);
  third->SetName("Other");
  third->SetAutoSessionName(true);
  EXPECT_EQ(third->SessionName(), "Other_1");

  // Renaming the component renames the session.
  third->SetName("Renamed");
  // SetName alone is enough while the option is on; SetAutoSessionName need not be called again.
  EXPECT_EQ(third->SessionName(), "Renamed_1");
}

// The name travels along the owner in three ways: turning the option on changes the database
// already there, a database made on the owner afterwards takes the name as it is created, and a
// dataset takes it when it is inserted.
TEST_F(SessionComponentTest, AnAutomaticNameReachesTheDatabasesAndDatasetsOfTheOwner) {
  platform::ComponentOwner form;
  auto database = std::make_unique<TABSDatabase>(&form);
  database->SetDatabaseName("QUOTE");
  auto session = std::make_unique<TABSSession>(&form);
  session->SetName("S");
  session->SetAutoSessionName(true);
  EXPECT_EQ(database->SessionName(), "S_1");
  EXPECT_EQ(database->Session(), session.get());

  // Added later, they take it as well.
  auto later = std::make_unique<TABSDatabase>(&form);
  EXPECT_EQ(later->Session(), session.get());
  // A dataset component on the owner: the session finds it through the
  // attached-dataset interface.
  class DataSetComponent final : public platform::Component, public IAttachedDataSet {
   public:
    // The two notifications stay empty because this component never attaches to a database; only
    // the session name it is given matters here.
    void CloseForDatabaseClose() override {}
    bool IsQuery() const override { return false; }
    void ForgetDatabase() noexcept override {}
    const std::string& SessionName() const override { return name_; }
    void SetSessionName(std::string_view name) override { name_ = std::string(name); }

   private:
    std::string name_;
  } dataset;
  form.Insert(dataset);
  EXPECT_EQ(dataset.SessionName(), "S_1");
  // The dataset is a local that was inserted by hand, so it is taken out by hand as well. It is
  // declared after form and is therefore destroyed before it.
  form.Remove(dataset);
}

// In each case the calls before the last one have to succeed, since an earlier refusal would show
// up as a different text.
TEST_F(SessionComponentTest, AutomaticNamesAreRefusedWhereTheyCannotHold) {
  struct Case {
    const char* Name;
    std::function<void(platform::ComponentOwner&)> Action;
    std::string Message;
  };
  // Keeps the sessions alive past the call that throws. Were they locals of the lambda, the
  // exception would destroy them, and the second case needs B1 to be still there when B2 turns the
  // option on.
  std::vector<std::unique_ptr<TABSSession>> kept;
  const Case cases[] = {
      {"enabling on an active session",
       [&](platform::ComponentOwner& form) {
         auto& session = *kept.emplace_back(std::make_unique<TABSSession>(&form));
         session.SetName("A");
         // The session needs a name before it can be activated; without one SetActive would fail
         // first, with "Session name missing".
         session.SetSessionName("a");
         session.SetActive(true);
         session.SetAutoSessionName(true);
       },
       "A: Cannot perform this operation on an active session"},
      {"enabling beside another session of the owner",
       [&](platform::ComponentOwner& form) {
         kept.emplace_back(std::make_unique<TABSSession>(&form))->SetName("B1");
         auto& session = *kept.emplace_back(std::make_unique<TABSSession>(&form));
         session.SetName("B2");
         session.SetAutoSessionName(true);
       },
       "B2: Cannot enable AutoSessionName property with more than one session on a form or data-module"},
      {"naming a session that names itself",
       [&](platform::ComponentOwner& form) {
         auto& session = *kept.emplace_back(std::make_unique<TABSSession>(&form));
         session.SetName("C");
         session.SetAutoSessionName(true);
         session.SetSessionName("mine");
       },
       "C: Cannot modify SessionName while AutoSessionName is enabled"},
      {"adding a session beside one that names itself",
       [&](platform::ComponentOwner& form) {
         auto& session = *kept.emplace_back(std::make_unique<TABSSession>(&form));
         session.SetName("D");
         session.SetAutoSessionName(true);
         // The refusal comes from the constructor, so nothing is added to kept. The text names D,
         // the session already there, and has no component name in front as the other three have.
         kept.emplace_back(std::make_unique<TABSSession>(&form));
       },
       "Cannot add a session to the form or data-module while session 'D' has AutoSessionName enabled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    platform::ComponentOwner form;
    EXPECT_EQ(DatabaseErrorOf([&] { c.Action(form); }), c.Message);
    // The sessions go before form, which ends with this pass of the loop, and no active or named
    // session is carried over into the next case.
    kept.clear();
  }
}

TEST_F(SessionComponentTest, NamesAreUniqueWithoutRegardToCase) {
  auto first = std::make_unique<TABSSession>();
  first->SetName("First");
  first->SetSessionName("报价 Quote");
  auto second = std::make_unique<TABSSession>();
  second->SetName("Second");
  // Only Quote against QUOTE differs, as the Chinese characters have no case. The message repeats
  // the name as it was asked for, not as the first session holds it.
  EXPECT_EQ(DatabaseErrorOf([&] { second->SetSessionName("报价 QUOTE"); }),
            "Second: Duplicate session name '报价 QUOTE'");
  EXPECT_EQ(DatabaseErrorOf([&] { second->SetSessionName("default"); }), "Second: Duplicate session name 'default'");
  EXPECT_EQ(&TABSEngineRuntime::Sessions().GetSession("报价 quote"), first.get());
  // An empty name stands for the default session and is not an error.
  EXPECT_EQ(&TABSEngineRuntime::Sessions().GetSession(""), &TABSEngineRuntime::DefaultSession());

  // Database names within one session.
  auto quote = Database("Quote", PathOf("q.db"));
  quote->SetName("db1");
  auto other = std::make_unique<TABSDatabase>();
  other->SetName("db2");
  EXPECT_EQ(DatabaseErrorOf([&] { other->SetDatabaseName("QUOTE"); }), "db2: Duplicate database name 'QUOTE'");
  // Two that share their connection may carry one name.
  quote->SetHandleShared(true);
  other->SetHandleShared(true);
  // An empty text means that nothing was thrown.
  EXPECT_EQ(DatabaseErrorOf([&] { other->SetDatabaseName("QUOTE"); }), "");
  // A database of another session may carry it too.
  auto elsewhere = std::make_unique<TABSDatabase>(*first);
  EXPECT_EQ(DatabaseErrorOf([&] { elsewhere->SetDatabaseName("QUOTE"); }), "");
}

TEST_F(SessionComponentTest, TheDefaultSessionIsActivatedFirst) {
  std::vector<std::string> started;
  TABSSession& default_session = TABSEngineRuntime::DefaultSession();
  default_session.OnStartup = [&](TABSSession&) { started.push_back("Default"); };
  auto session = std::make_unique<TABSSession>();
  session->OnStartup = [&](TABSSession&) { started.push_back("mine"); };
  EXPECT_FALSE(default_session.Active());

  // A session without a name cannot start; the default one stays inactive.
  EXPECT_EQ(DatabaseErrorOf([&] { session->SetActive(true); }), "Session name missing");
  EXPECT_FALSE(default_session.Active());

  session->SetSessionName("mine");
  // The refused attempt may already have run a handler, so the list is emptied and holds only the
  // calls of the activation below.
  started.clear();
  session->SetActive(true);
  EXPECT_TRUE(session->Active());
  EXPECT_TRUE(default_session.Active());
  // This is the order of the OnStartup calls: the handler of the session being activated runs
  // before that of the default session, which is started along with it.
  EXPECT_EQ(started, (std::vector<std::string>{"mine", "Default"}));
  EXPECT_EQ(DatabaseErrorOf([&] { session->SetSessionName("other"); }),
            "Cannot perform this operation on an active session");
}

TEST_F(SessionComponentTest, DeactivatingClosesEveryDatabaseAndFreesTheTemporaryOnes) {
  const std::string file = NewFile("a.db");
  auto first = Database("FIRST", file);
  auto second = Database("SECOND", file);
  first->Open();
  second->Open();
  std::vector<std::string> log;
  FakeDataSet dataset("memory user", false, log);
  TABSSession& default_session = TABSEngineRuntime::DefaultSession();
  // No component is called MEMORY, so the session makes a temporary one. With FIRST and SECOND
  // that gives the count of 3, and of 2 once deactivation has freed it.
  TABSDatabase& temporary = default_session.OpenDatabase("MEMORY", nullptr);
  dataset.Attach(temporary);
  ASSERT_EQ(default_session.DatabaseCount(), 3);

  default_session.SetActive(false);
  EXPECT_FALSE(first->Connected());
  EXPECT_FALSE(second->Connected());
  // Only the close is logged. The dataset lets go when it is closed, so no "forget" follows, as it
  // does in the shut-down test where StaysAttached is set.
  EXPECT_EQ(log, (std::vector<std::string>{"close memory user"}));
  EXPECT_EQ(default_session.DatabaseCount(), 2);
  EXPECT_FALSE(default_session.Active());
}

TEST_F(SessionComponentTest, ATemporaryDatabaseIsKeptOrFreedByKeepConnections) {
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "keeps connections" : "does not keep connections");
    TABSSession& session = TABSEngineRuntime::DefaultSession();
    session.SetKeepConnections(keep);
    TABSDatabase& first = session.OpenDatabase("MEMORY", nullptr);
    EXPECT_TRUE(first.Temporary());
    EXPECT_TRUE(first.Connected());
    EXPECT_TRUE(first.SilentMode());
    EXPECT_EQ(first.UseCount(), 1);
    // A second dataset gets the same component.
    EXPECT_EQ(&session.OpenDatabase("memory", nullptr), &first);
    EXPECT_EQ(first.UseCount(), 2);
    // The use count falls from 2 to 1. The component is still in use, so it stays in both passes.
    session.CloseDatabase(first);
    EXPECT_EQ(session.FindDatabase("MEMORY"), &first);
    // The last use ends and KeepConnections decides: the component stays connected with a count of
    // 0, or it is freed. In the second case the reference first is dead, so the component is
    // looked up by name and first is read only in the keep branch.
    session.CloseDatabase(first);
    TABSDatabase* left = session.FindDatabase("MEMORY");
    if (keep) {
      ASSERT_EQ(left, &first);
      EXPECT_TRUE(first.Connected());
      EXPECT_EQ(first.UseCount(), 0);
    } else {
      EXPECT_EQ(left, nullptr);
    }
    // Deactivating frees a component that was kept, so the next pass has to make its own under the
    // other setting.
    session.SetActive(false);
  }
}

TEST_F(SessionComponentTest, ADatabaseComponentOfTheNameIsUsedInsteadOfATemporaryOne) {
  const std::string file = NewFile("a.db");
  auto quote = Database("QUOTE", file);
  // With KeepConnection off, the last CloseDatabase disconnects the component. The test owns it,
  // so the session may close it but not free it.
  quote->SetKeepConnection(false);
  TABSSession& session = TABSEngineRuntime::DefaultSession();
  // The look-up ignores case, and OpenDatabase also connects the component it finds, which nobody
  // has opened yet.
  EXPECT_EQ(&session.OpenDatabase("quote", nullptr), quote.get());
  EXPECT_TRUE(quote->Connected());
  session.CloseDatabase(*quote);
  // Not kept: closed, not freed.
  EXPECT_FALSE(quote->Connected());
  EXPECT_EQ(session.FindDatabase("QUOTE"), quote.get());
}

TEST_F(SessionComponentTest, AnUnknownSessionNameFails) {
  auto database = Database("QUOTE", NewFile("a.db"));
  // An unknown name is accepted and only stored. It is resolved when the database opens, so the
  // error comes there, and until then the database stays with the default session.
  database->SetSessionName("nowhere");
  EXPECT_EQ(database->Session(), &TABSEngineRuntime::DefaultSession());
  ExpectEngineError([&] { database->Open(); }, 20002, "Invalid session name 'nowhere'");
  ExpectEngineError([&] { TABSEngineRuntime::Sessions().GetSession("nowhere"); }, 20002);
  // FindSession answers an unknown name with null, where GetSession throws.
  EXPECT_EQ(TABSEngineRuntime::Sessions().FindSession("nowhere"), nullptr);

  // Once the session exists, the database moves there.
  auto session = std::make_unique<TABSSession>();
  session->SetSessionName("NOWHERE");
  database->Open();
  EXPECT_EQ(database->Session(), session.get());
  EXPECT_EQ(TABSEngineRuntime::DefaultSession().DatabaseCount(), 0);
  EXPECT_EQ(session->DatabaseCount(), 1);

  // A session that goes closes its databases and lets them go.
  session.reset();
  EXPECT_FALSE(database->Connected());
  // The database outlives its session. It does not fall back to the default session but is left
  // with none, and its stored session name is emptied.
  EXPECT_EQ(database->Session(), nullptr);
  EXPECT_EQ(database->SessionName(), "");
}

TEST_F(SessionComponentTest, NothingIsLeftAfterShutDown) {
  const std::string file = NewFile("a.db");
  std::vector<std::string> log;
  FakeDataSet dataset("on memory", false, log);
  // Makes the dataset hold on to its database after being closed, so that the second notification,
  // the one to forget it, is needed.
  dataset.StaysAttached = true;
  auto session = std::make_unique<TABSSession>();
  session->SetSessionName("mine");
  auto in_default = Database("QUOTE", file);
  auto in_mine = std::make_unique<TABSDatabase>(*session);
  in_mine->SetDatabaseName("MINE");
  in_mine->SetDatabaseFileName(file);
  in_default->Open();
  in_mine->Open();
  dataset.Attach(session->OpenDatabase("MEMORY", nullptr));
  {
    // A nested runtime only counts; its options are ignored.
    TABSLocalEngineOptions ignored;
    TABSEngineRuntime nested(ignored);
  }
  // The end of the nested runtime must not stop the engine, since the outer one still counts.
  ASSERT_TRUE(TABSEngineRuntime::Running());

  // Ends the runtime while two databases are connected and a dataset is attached. The components
  // belong to the test and live on without it.
  runtime_.reset();
  EXPECT_FALSE(TABSEngineRuntime::Running());
  EXPECT_FALSE(TABSLocalEngine::Running());
  EXPECT_FALSE(in_default->Connected());
  EXPECT_FALSE(in_mine->Connected());
  EXPECT_EQ(in_default->Session(), nullptr);
  EXPECT_EQ(in_mine->Session(), nullptr);
  // The temporary database went, and its dataset was told.
  EXPECT_EQ(log, (std::vector<std::string>{"close on memory", "forget on memory"}));
  EXPECT_EQ(dataset.Database(), nullptr);
  // Left without a runtime, the components refuse to work.
  ExpectEngineError([&] { in_default->Open(); }, 20007, "Database Engine is not initialized");
  ExpectEngineError([&] { session->SetActive(true); }, 20007);

  // A new runtime starts afresh, and the components work again there.
  runtime_ = std::make_unique<TABSEngineRuntime>();
  // Only the default session is counted: the session object left from the old runtime is not
  // entered in the new one by itself.
  EXPECT_EQ(TABSEngineRuntime::Sessions().Count(), 1);
  EXPECT_EQ(TABSLocalEngine::Current().Registry().Count(), 2);
  in_default->Open();
  EXPECT_TRUE(in_default->Connected());
  // The shut-down left the database without a session; opening it under the new runtime puts it
  // into the default one.
  EXPECT_EQ(in_default->Session(), &TABSEngineRuntime::DefaultSession());
  // These two were made under the old runtime and are destroyed under the new one, the database
  // before the session it was made for.
  in_mine.reset();
  session.reset();
}

// A plain TEST, so no fixture starts a runtime, and the assert catches one left running by an
// earlier test. The constructors themselves throw, unlike the components of the shut-down test,
// which were made in time and fail only when used.
TEST(SessionWithoutRuntimeTest, ComponentsRefuseToBeMade) {
  ASSERT_FALSE(TABSEngineRuntime::Running());
  ExpectEngineError([] { TABSSession session; }, 20007, "Database Engine is not initialized");
  ExpectEngineError([] { TABSDatabase database; }, 20007, "Database Engine is not initialized");
  ExpectEngineError([] { TABSEngineRuntime::DefaultSession(); }, 20007);
}

}  // namespace session_test
}  // namespace roz::testing
