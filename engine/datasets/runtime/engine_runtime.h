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
#include "platform/os/reentrant_lock.h"

namespace roz {

class EnginePrompts;
class TABSSession;
class TABSSessionList;

class TABSEngineRuntime {
 public:
  explicit TABSEngineRuntime(const TABSLocalEngineOptions& options = {});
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

 private:
  static void StartUp(const TABSLocalEngineOptions& options);
  static void ShutDown() noexcept;
};

}  // namespace roz
