// TABSLocalEngine: the start-up of the local engine bridge, one RAII
// object per process.
//
// While it lives, the storage engine reaches the bridge through the SQL
// services: it makes TABSLocalCursors to build indexes, hands BLOB values
// out as TABSLocalBLOBStreams, and takes and frees databases in the
// registry. It registers the B-tree record index as the index of every
// table, makes the shared in-memory "MEMORY" and temporary "TEMP" databases
// of the storage engine, and frees every database at its end. Disk
// databases come from the disk engine's registered factory. Expressions
// come from the SQL layer's services when they are given; without them
// filters, Locate and Lookup raise.
#pragma once

#include <memory>

#include "engine/core/services/sql_services.h"
#include "engine/datasets/local/local_database_registry.h"

namespace roz {

class TABSLockWaiter;

struct TABSLocalEngineOptions {
  // The SQL layer's expressions (borrowed); nil: none.
  ISQLServices* Expressions = nullptr;
  // Paces every pause of the bridge's lock polling; nil: the real clock.
  TABSLockWaiter* Waiter = nullptr;
};

class TABSLocalEngine {
 public:
  // Raises 30609 when another local engine is running.
  explicit TABSLocalEngine(const TABSLocalEngineOptions& options);
  ~TABSLocalEngine();
  TABSLocalEngine(const TABSLocalEngine&) = delete;
  TABSLocalEngine& operator=(const TABSLocalEngine&) = delete;

  // The running engine; raises 30611 when none runs.
  static TABSLocalEngine& Current();
  static bool Running();

  TABSLocalDatabaseRegistry& Registry() { return *registry_; }
  TABSLockWaiter& Waiter() const { return *waiter_; }

 private:
  class Services;

  void ShutDown() noexcept;

  TABSLockWaiter* waiter_;
  std::unique_ptr<TABSLocalDatabaseRegistry> registry_;
  std::unique_ptr<Services> services_;
  ISQLServices* previous_services_ = nullptr;
};

}  // namespace roz
