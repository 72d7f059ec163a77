// The registered disk database factory and the disk-side casts.
#include "engine/storage/disk/disk_engine_interfaces.h"

#include <mutex>

#include "engine/core/errors/exception.h"
#include "engine/storage/table/database_data.h"
#include "engine/storage/table/table_data.h"

namespace roz {

namespace {

// Keeps one factory for the whole process behind a mutex; CreateDiskDatabaseData uses it to make
// the data object of a disk file. The casts at the end lead from general objects to their
// disk-side interfaces, or to null.
constexpr int32_t kNoDiskEngineCode = 30602;

std::mutex& FactoryLock() {
  static std::mutex lock;
  return lock;
}

TABSDiskDatabaseFactory& Factory() {
  // Built on first use, so registering from another file's static initializer works too.
  static TABSDiskDatabaseFactory factory;
  return factory;
}

}  // namespace

void RegisterDiskDatabaseFactory(TABSDiskDatabaseFactory factory) {
  std::lock_guard guard(FactoryLock());
  Factory() = std::move(factory);
}

void RegisterDiskDatabaseFactoryIfNone(TABSDiskDatabaseFactory factory) {
  std::lock_guard guard(FactoryLock());
  if (!Factory()) Factory() = std::move(factory);
}

std::unique_ptr<TABSDatabaseData> CreateDiskDatabaseData(const TABSDiskDatabaseSettings& settings) {
  TABSDiskDatabaseFactory factory;
  {
    std::lock_guard guard(FactoryLock());
    // Copied under the lock and called outside it, so a factory that registers another one does
    // not deadlock.
    factory = Factory();
  }
  if (!factory) {
    throw EABSException(kNoDiskEngineCode, "Cannot open database '%s': no disk engine is registered",
                        {settings.FileName});
  }
  return factory(settings);
}

IDiskDatabaseData* AsDiskDatabase(TABSDatabaseData* database_data) {
  return dynamic_cast<IDiskDatabaseData*>(database_data);
}

IDiskTableData* AsDiskTable(TABSTableData* table_data) {
  // Asks the object itself instead of using dynamic_cast; null in gives null out.
  return table_data != nullptr ? table_data->DiskSide() : nullptr;
}

}  // namespace roz
