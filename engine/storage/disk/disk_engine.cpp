// The disk engine's factory.
#include "engine/storage/disk/disk_engine.h"

#include "engine/storage/disk/disk_database_data.h"
#include "engine/storage/disk/disk_engine_interfaces.h"

namespace roz {

// Passes on a lambda that captures nothing and builds a new TABSDiskDatabaseData per call; calling
// this again changes nothing.
void RegisterDiskEngine() {
  RegisterDiskDatabaseFactoryIfNone(
      [](const TABSDiskDatabaseSettings& settings) -> std::unique_ptr<TABSDatabaseData> {
        return std::make_unique<TABSDiskDatabaseData>(settings);
      });
}

}  // namespace roz
