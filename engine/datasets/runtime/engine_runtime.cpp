// The engine's counted start-up and its shut-down order.
#include "engine/datasets/runtime/engine_runtime.h"

#include <atomic>
#include <mutex>

#include "engine/core/errors/exception.h"
#include "engine/datasets/prompts/engine_prompts.h"
#include "engine/datasets/session/session.h"
#include "engine/datasets/session/session_host.h"
#include "engine/datasets/session/session_list.h"

namespace roz {

namespace {

constexpr int32_t kNotInitializedCode = 20007;
constexpr const char* kDefaultSessionName = "Default";
constexpr int32_t kNoQueryProcessorCode = 30730;

struct RuntimeState {
  platform::ReentrantLock session_lock;
  std::unique_ptr<TABSLocalEngine> engine;
  std::unique_ptr<EnginePrompts> prompts;
  std::unique_ptr<TABSSessionList> sessions;
  std::unique_ptr<TABSSession> default_session;
  TABSQueryProcessorFactory query_processors;
};

// Held during the whole of StartUp and ShutDown, not just the counting, so a second runtime object
// waits until the first has finished. It is not recursive: neither of the two may create or
// destroy a runtime object.
std::mutex count_mutex;
int32_t runtime_count = 0;
// Owned here: StartUp releases it from a unique_ptr and ShutDown deletes it. The accessors read it
// without count_mutex, so a runtime object has to stay alive while they are used.
RuntimeState* state = nullptr;
// Both defaults are constant-initialised, so they can be set from another file's static
// initialisers. They are read at start-up; a change made while a runtime lives counts from the
// next start-up.
std::atomic<ISQLServices*> default_expressions{nullptr};
std::atomic<TABSEngineRuntime::QueryProcessorFunction> default_query_processors{nullptr};

// The running engine as the sessions and database components see it.
class RuntimeSessionHost final : public ISessionHost {
 public:
  void CheckRunning() override { TABSEngineRuntime::CheckRunning(); }
  TABSSessionList& Sessions() override { return TABSEngineRuntime::Sessions(); }
  platform::ReentrantLock& SessionLock() override { return TABSEngineRuntime::SessionLock(); }
  TABSSession& DefaultSession() override { return TABSEngineRuntime::DefaultSession(); }
  EnginePrompts& Prompts() override { return TABSEngineRuntime::Prompts(); }
};

// A static object, so the installed host stays valid after a shut-down; its methods then raise
// through RunningState.
RuntimeSessionHost runtime_session_host;

// The state while the session list stands (from the making of the default
// session until the shut-down frees the list).
RuntimeState& RunningState() {
  if (state == nullptr || state->sessions == nullptr) {
    throw EABSException(kNotInitializedCode, "Database Engine is not initialized");
  }
  return *state;
}

}  // namespace

TABSEngineRuntime::TABSEngineRuntime(const TABSLocalEngineOptions& options)
    : TABSEngineRuntime(TABSEngineRuntimeOptions{options, {}}) {}

TABSEngineRuntime::TABSEngineRuntime(const TABSEngineRuntimeOptions& options) {
  std::lock_guard<std::mutex> guard(count_mutex);
  // StartUp comes before the count goes up: if it throws, the count stays 0 and the next object
  // tries again.
  if (runtime_count == 0) StartUp(options);
  ++runtime_count;
}

TABSEngineRuntime::~TABSEngineRuntime() {
  std::lock_guard<std::mutex> guard(count_mutex);
  if (--runtime_count == 0) ShutDown();
}

void TABSEngineRuntime::SetDefaultExpressions(ISQLServices* services) noexcept {
  default_expressions.store(services);
}

void TABSEngineRuntime::SetDefaultQueryProcessors(QueryProcessorFunction factory) noexcept {
  default_query_processors.store(factory);
}

std::unique_ptr<IQueryProcessor> TABSEngineRuntime::CreateQueryProcessor(TABSDataSet& query) {
  RuntimeState& running = RunningState();
  if (!running.query_processors) {
    throw EABSException(kNoQueryProcessorCode, "SQL processor is not available in this engine");
  }
  return running.query_processors(query);
}

void TABSEngineRuntime::StartUp(const TABSEngineRuntimeOptions& options) {
  // Built in a local pointer, so an error before the release frees the parts and leaves state
  // null.
  auto made = std::make_unique<RuntimeState>();
  made->query_processors = options.QueryProcessors;
  if (!made->query_processors) {
    if (QueryProcessorFunction factory = default_query_processors.load()) made->query_processors = factory;
  }
  // The copy holds just the local engine's part of the options; the factory, which it drops, has
  // already been taken. The caller's options stay unchanged.
  TABSLocalEngineOptions effective = options;
  if (effective.Expressions == nullptr) effective.Expressions = default_expressions.load();
  made->engine = std::make_unique<TABSLocalEngine>(effective);
  made->prompts = std::make_unique<HeadlessPrompts>();
  made->sessions = std::make_unique<TABSSessionList>();
  InstallSessionHost(runtime_session_host);
  // Published before the default session is made, since that session enters the list and
  // Sessions() needs the state.
  state = made.release();
  try {
    // The first session in the list is the default one.
    auto default_session = std::make_unique<TABSSession>(nullptr);
    default_session->SetSessionName(kDefaultSessionName);
    state->default_session = std::move(default_session);
  } catch (...) {
    ShutDown();
    throw;
  }
}

void TABSEngineRuntime::ShutDown() noexcept {
  if (state == nullptr) return;
  // Sessions first, which closes their databases; the database data go with
  // the engine after them.
  if (state->sessions != nullptr) {
    // A snapshot is walked, so the loop does not depend on the live list while sessions detach.
    // The default session is detached after the others.
    for (TABSSession* session : state->sessions->Snapshot()) {
      if (session != state->default_session.get()) session->DetachForShutDown();
    }
  }
  if (state->default_session != nullptr) state->default_session->DetachForShutDown();
  RuntimeState* ending = state;
  // Accessors raise from here on; the default session's destructor no
  // longer reaches the list.
  std::unique_ptr<TABSSession> default_session = std::move(ending->default_session);
  default_session.reset();
  // Once the list is gone RunningState raises, although state is still set while the engine and
  // the prompts are freed.
  ending->sessions.reset();
  ending->engine.reset();
  ending->prompts.reset();
  state = nullptr;
  delete ending;
}

// False also while the default session is being made, and once it has been taken out for the
// shut-down.
bool TABSEngineRuntime::Running() { return state != nullptr && state->default_session != nullptr; }

TABSSessionList& TABSEngineRuntime::Sessions() {
  RuntimeState& running = RunningState();
  return *running.sessions;
}

TABSSession& TABSEngineRuntime::DefaultSession() {
  RuntimeState& running = RunningState();
  if (running.default_session == nullptr) {
    throw EABSException(kNotInitializedCode, "Database Engine is not initialized");
  }
  return *running.default_session;
}

platform::ReentrantLock& TABSEngineRuntime::SessionLock() { return RunningState().session_lock; }

TABSLocalEngine& TABSEngineRuntime::Engine() { return *RunningState().engine; }

EnginePrompts& TABSEngineRuntime::Prompts() { return *RunningState().prompts; }

void TABSEngineRuntime::InstallPrompts(std::unique_ptr<EnginePrompts> prompts) {
  RuntimeState& running = RunningState();
  // The former prompts are destroyed here, so a reference from an earlier Prompts() must not be
  // used afterwards. The pointer stays non-null, which Prompts() relies on.
  running.prompts = prompts != nullptr ? std::move(prompts) : std::make_unique<HeadlessPrompts>();
}

void TABSEngineRuntime::CheckRunning() { RunningState(); }

}  // namespace roz
