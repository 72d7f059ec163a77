// A disk database as the engine lays it out (header and blocks, system
// directory, sessions file, table list), for the tests, their peer program
// and the probe.
#pragma once

#include <memory>
#include <string>

#include "engine/core/crypto/buffer_coder.h"
#include "engine/storage/locks/active_sessions_file.h"
#include "engine/storage/disk/disk_page_manager.h"
#include "engine/storage/file/retry_lock.h"
#include "engine/storage/file/system_directory.h"
#include "engine/storage/file/table_list_file.h"

namespace roz::test {

struct TestDatabase {
  explicit TestDatabase(TABSLockWaiter* waiter = nullptr)
      : manager(waiter), directory(manager), sessions(manager), tables(manager) {}

  void Create(const std::string& path, const TABSPassword& password = {}, uint16_t page_size = 4096,
              uint16_t extent = 8, int32_t max_connections = 500) {
    manager.CreateDatabase(path, password, page_size, extent);
    directory.Create();
    directory.AddEntry(kDirectorySessions, sessions.Create(max_connections));
    directory.AddEntry(kDirectoryTableList, tables.Create());
    tables.Save();
    directory.Save();
    manager.Commit(kSystemSession);
  }

  // Opens and loads the catalogue; returns the read-only flag as it ended.
  bool Open(const std::string& path, const TABSPassword& password = {}, bool read_only = false,
            bool exclusive = false, bool multi_user = false) {
    manager.OpenDatabase(path, password, read_only, repair_needed, exclusive, multi_user);
    directory.Load();
    sessions.Open(directory.FindEntry(kDirectorySessions));
    tables.Open(directory.FindEntry(kDirectoryTableList));
    tables.Load();
    return read_only;
  }

  void Close() {
    tables.Close();
    sessions.Close();
    manager.Rollback(kSystemSession);
    manager.Close();
    manager.CloseDatabase();
  }

  TABSDiskPageManager manager;
  TABSSystemDirectory directory;
  TABSActiveSessionsFile sessions;
  TABSTableListFile tables;
  bool repair_needed = false;
};

}  // namespace roz::test
