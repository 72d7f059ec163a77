// TABSTableLocksFile: one table's lock file, a direct internal file (page
// type 7) of 12 * M bytes for M connection slots:
//   k * M + s        lock byte of lock kind k (0..5) held by slot s
//   5 * M + s        doubles as the record-lock byte of slot s
//   6 * M + 6 * s    the record address {u32 page; u16 slot} slot s locked
// Lock kind 6 (exclusive) has no byte: its holder keeps the file lock
// (byte 0 of the start page) for as long as it holds the table.
#pragma once

#include <cstdint>

#include "engine/core/values/record_address.h"
#include "engine/storage/file/internal_direct_file.h"

namespace roz {

inline constexpr int32_t kLockFileBytesPerConnection = 12;

class TABSTableLocksFile {
 public:
  explicit TABSTableLocksFile(TABSFilePageManager& manager);

  int32_t Create(int32_t max_connections);
  void Delete();
  void Open(int32_t start_page_no);
  void Close();
  bool IsOpen() const { return file_.StartPageNo != -1; }

  int32_t GetID() const;
  int32_t MaxConnections() const { return max_connections_; }
  bool LockFile();
  bool UnlockFile();

  bool LockTable(int32_t slot, uint8_t kind);
  bool UnlockTable(int32_t slot, uint8_t kind);
  bool IsLockedByOthers(int32_t slot, uint8_t kind);
  bool LockRecord(int32_t slot, const uint8_t* record_address);
  bool UnlockRecord(int32_t slot);
  bool IsRecordLocked(int32_t slot, const uint8_t* record_address);

 private:
  void CheckOpen(int32_t code) const;
  void CheckSlot(int32_t slot) const;

  TABSInternalDBDirectAccessFile file_;
  int32_t max_connections_ = 0;
};

}  // namespace roz
