// TABSLocalEngine: the start-up of the local engine bridge, one RAII
// object per process.
//
// While it lives, the storage engine reaches the bridge through the SQL
// services: it makes TABSLocalCursors to build indexes, hands BLOB values
// out as TABSLocalBLOBStreams, and takes and frees databases in the
// registry. It puts the shared "MEMORY" and "TEMP" databases into the
// registry and frees every database at its end. Expressions come from the
// SQL layer's services when they are given; without them filters, Locate
// and Lookup raise.
#pragma once

#include <functional>
#include <memory>

#include "engine/core/sql_services.h"
#include "engine/datasets/database_registry.h"

namespace roz {

class TABSDatabaseData;
class TABSLockWaiter;

struct TABSLocalEngineOptions {
  // The shared in-memory and temporary databases, made once.
  std::function<std::unique_ptr<TABSDatabaseData>()> MakeMemoryDatabase;
  std::function<std::unique_ptr<TABSDatabaseData>()> MakeTemporaryDatabase;
  // The SQL layer's expressions (borrowed); nil: none.
  ISQLServices* Expressions = nullptr;
  // Paces every pause of the bridge's lock polling; nil: the real clock.
  TABSLockWaiter* Waiter = nullptr;
};

class TABSLocalEngine {
 public:
  // Raises 30506 when another local engine is running.
  explicit TABSLocalEngine(const TABSLocalEngineOptions& options);
  ~TABSLocalEngine();
  TABSLocalEngine(const TABSLocalEngine&) = delete;
  TABSLocalEngine& operator=(const TABSLocalEngine&) = delete;

  // The running engine; raises 30508 when none runs.
  static TABSLocalEngine& Current();
  static bool Running();

  TABSLocalDatabaseRegistry& Registry() { return *registry_; }
  TABSLockWaiter& Waiter() const { return *waiter_; }

 private:
  class Services;

  TABSLockWaiter* waiter_;
  std::unique_ptr<TABSLocalDatabaseRegistry> registry_;
  std::unique_ptr<Services> services_;
  ISQLServices* previous_services_ = nullptr;
};

}  // namespace roz
