// TABSActiveSessionsFile: the connection slots of a disk database, a direct
// internal file (page type 5) of one byte per slot. A process holds a slot
// by holding the byte-range lock on its byte; the byte values are never
// used. Within a process the lock table keeps two sessions off one slot.
#pragma once

#include <cstdint>

#include "engine/storage/file/internal_direct_file.h"

namespace roz {

class TABSActiveSessionsFile {
 public:
  explicit TABSActiveSessionsFile(TABSFilePageManager& manager);

  int32_t Create(int32_t max_connections);
  void Open(int32_t start_page_no);
  void Close();
  // Multi-user: the first slot free in every process; single-user: 0.
  int32_t ConnectSession();
  void DisconnectSession(int32_t slot);
  // Single-user opens: every slot at once, or none when anyone holds one.
  bool LockAllSlots();
  void UnlockAllSlots();

  int32_t MaxConnections() const { return max_connections_; }
  int32_t StartPageNo() const { return file_.StartPageNo; }

 private:
  void LockFileOrRaise(int32_t code, const char* message);

  TABSFilePageManager& manager_;
  TABSInternalDBDirectAccessFile file_;
  int32_t max_connections_ = 0;
};

}  // namespace roz
