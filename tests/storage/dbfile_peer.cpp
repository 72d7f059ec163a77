// A second process for the multi-process lock tests: it opens the database
// file itself and runs one command per input line, answering one line.
//   open <path> <multi 0|1> <exclusive 0|1> <read-only 0|1>  -> ok <read-only>
//   connect                                  -> slot <n>
//   lockall                                  -> 1 | 0
//   lockfile <start page>                    -> ok (the table lock file used below)
//   setlock <slot> <kind> <tries> <delay> <flag>  -> 1 | 0
//   unlock <slot> <kind>                     -> 1 | 0
//   record <slot> <page> <record slot> <tries> <delay>  -> 1 | 0
//   unrecord <slot>                          -> 1 | 0
//   quit
// An engine error answers "error <code>".
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "engine/core/errors/exception.h"
#include "engine/core/values/little_endian.h"
#include "engine/storage/locks/table_lock_manager.h"
#include "engine/storage/locks/table_locks_file.h"
#include "tests/storage/dbfile_fixture.h"
#include "tests/support/fake_lock_waiter.h"

int main() {
  roz::test::FakeLockWaiter waiter;
  roz::test::TestDatabase db(&waiter);
  std::unique_ptr<roz::TABSDatabaseTableLockManager> locks;
  std::unique_ptr<roz::TABSTableLocksFile> lock_file;
  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    try {
      if (command == "quit") break;
      if (command == "open") {
        std::string path;
        int multi = 0, exclusive = 0, read_only = 0;
        in >> path >> multi >> exclusive >> read_only;
        bool ro = db.Open(path, {}, read_only != 0, exclusive != 0, multi != 0);
        locks = std::make_unique<roz::TABSDatabaseTableLockManager>(db.manager, db.sessions.MaxConnections());
        std::cout << "ok " << (ro ? 1 : 0) << std::endl;
      } else if (command == "connect") {
        int32_t slot = db.sessions.ConnectSession();
        std::cout << "slot " << slot << std::endl;
      } else if (command == "lockall") {
        std::cout << (db.sessions.LockAllSlots() ? 1 : 0) << std::endl;
      } else if (command == "lockfile") {
        int start = 0;
        in >> start;
        lock_file = std::make_unique<roz::TABSTableLocksFile>(db.manager);
        lock_file->Open(start);
        std::cout << "ok" << std::endl;
      } else if (command == "setlock") {
        int slot = 0, kind = 0, tries = 0, delay = 0, flag = 0;
        in >> slot >> kind >> tries >> delay >> flag;
        bool granted = locks->SetLock(slot, static_cast<uint8_t>(kind), *lock_file, tries, delay, false,
                                      static_cast<uint8_t>(flag));
        std::cout << (granted ? 1 : 0) << std::endl;
      } else if (command == "unlock") {
        int slot = 0, kind = 0;
        in >> slot >> kind;
        std::cout << (locks->Unlock(slot, static_cast<uint8_t>(kind), *lock_file, false, false) ? 1 : 0) << std::endl;
      } else if (command == "record") {
        int slot = 0, page = 0, record_slot = 0, tries = 0, delay = 0;
        in >> slot >> page >> record_slot >> tries >> delay;
        uint8_t address[6];
        roz::StoreLE<uint32_t>(address, static_cast<uint32_t>(page));
        roz::StoreLE<uint16_t>(address + 4, static_cast<uint16_t>(record_slot));
        std::cout << (locks->LockRecord(slot, *lock_file, address, tries, delay) ? 1 : 0) << std::endl;
      } else if (command == "unrecord") {
        int slot = 0;
        in >> slot;
        std::cout << (locks->UnlockRecord(slot, *lock_file, nullptr) ? 1 : 0) << std::endl;
      } else {
        std::cout << "unknown" << std::endl;
      }
    } catch (const roz::EABSException& error) {
      std::cout << "error " << error.NativeError() << std::endl;
    }
  }
  return 0;
}
