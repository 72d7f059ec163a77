// TABSEngineRuntime: the start-up and shut-down of the engine, one counted
// RAII object.
//
// The first runtime object starts the local engine bridge (the database
// registry with "MEMORY" and "TEMP") with its options, installs the
// headless prompts and makes the session list and the default session
// "Default"; runtime objects made while one lives only count (their options
// are ignored). When the last one goes, every session is deactivated, which
// closes and frees its databases, then the sessions and every database data
// go. Sessions and database components that their creators still hold are
// left closed and detached; using them raises 20007 until a runtime runs
// again.
//
// The process-wide session lock lives here: it guards the sessions, their
// database lists and every database look-up, and a database component holds
// it across its whole open.
#pragma once

#include <memory>

#include "engine/datasets/local/local_engine.h"
#include "engine/datasets/runtime/query_processor.h"
#include "platform/os/reentrant_lock.h"

namespace roz {

class EnginePrompts;
class TABSSession;
class TABSSessionList;

// The runtime's options: the local engine's, and the processor factory of
// the queries (empty: the one the SQL layer registered).
struct TABSEngineRuntimeOptions : TABSLocalEngineOptions {
  TABSQueryProcessorFactory QueryProcessors;
};

class TABSEngineRuntime {
 public:
  explicit TABSEngineRuntime(const TABSLocalEngineOptions& options = {});
  explicit TABSEngineRuntime(const TABSEngineRuntimeOptions& options);
  ~TABSEngineRuntime();
  TABSEngineRuntime(const TABSEngineRuntime&) = delete;
  TABSEngineRuntime& operator=(const TABSEngineRuntime&) = delete;

  static bool Running();
  // The accessors raise 20007 "Database Engine is not initialized" while no
  // runtime lives.
  static TABSSessionList& Sessions();
  static TABSSession& DefaultSession();
  static platform::ReentrantLock& SessionLock();
  static TABSLocalEngine& Engine();
  static EnginePrompts& Prompts();
  // Replaces the prompts; nil puts the headless ones back.
  static void InstallPrompts(std::unique_ptr<EnginePrompts> prompts);
  // Raises 20007 while no runtime lives.
  static void CheckRunning();
  // The expressions that start-up gives the local engine when the options
  // name none; the SQL layer, which sits above this library, sets them.
  // Borrowed; nil: none.
  static void SetDefaultExpressions(ISQLServices* services) noexcept;
  // The processor factory that start-up takes when the options name none;
  // the SQL layer sets it (a plain function, so that it outlives every
  // runtime). Nil: none.
  using QueryProcessorFunction = std::unique_ptr<IQueryProcessor> (*)(TABSDataSet& query);
  static void SetDefaultQueryProcessors(QueryProcessorFunction factory) noexcept;
  // A processor for the query from the running runtime's factory; 20007
  // while no runtime lives, 30730 when no SQL layer registered one.
  static std::unique_ptr<IQueryProcessor> CreateQueryProcessor(TABSDataSet& query);

 private:
  static void StartUp(const TABSEngineRuntimeOptions& options);
  static void ShutDown() noexcept;
};

}  // namespace roz
