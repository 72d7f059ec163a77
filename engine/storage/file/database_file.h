// TABSDatabaseFile: the operating-system file of a disk database.
//
// Positioned exact reads and writes, size changes, flushing and one-byte
// range locks (open-file-description locks, platform/os/byte_lock.h).
// Share modes are stood in for by a lock on a sentinel byte far beyond any
// data: creation and exclusive opens hold it for writing, other opens for
// reading, and a conflict fails the open like a sharing violation.
//
// A failed operation first checks the descriptor; when the descriptor is
// gone the file is reopened (same device and inode only) and every held
// lock is taken again before the operation is retried once. A reconnect
// that cannot keep the locks leaves the file refusing writes until it is
// closed and opened again.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/os/byte_lock.h"
#include "platform/os/file.h"

namespace roz {

class TABSLockWaiter;

// Offset of the share-mode sentinel byte.
inline constexpr int64_t kShareSentinelOffset = int64_t{1} << 62;

// Native codes this file adds.
inline constexpr int32_t kReadFailedCode = 10516;        // page read failed or came short
inline constexpr int32_t kNoLockingMultiUserCode = 10519;
inline constexpr int32_t kReconnectFailedCode = 10520;
inline constexpr int32_t kMustReopenCode = 10521;

class TABSDatabaseFile {
 public:
  enum class FaultOp { Read, Write, Stat, Count };

  explicit TABSDatabaseFile(TABSLockWaiter* waiter = nullptr);
  ~TABSDatabaseFile();
  TABSDatabaseFile(const TABSDatabaseFile&) = delete;
  TABSDatabaseFile& operator=(const TABSDatabaseFile&) = delete;

  std::string FileName;
  uint8_t AccessMode = 1;  // 0 read, 1 read and write
  uint8_t ShareMode = 0;   // 0 none, 1 read and write, 2 read
  bool LocksDisabled = false;
  // Set when the last open was refused because another process holds the
  // file in a mode that excludes ours.
  bool InUseElsewhere = false;

  // For tests: runs in every open between opening the descriptor and
  // locking it, where another process may put a new file at the path.
  static inline std::function<void()> AfterDescriptorOpened;
  // Set by the owner when running without locks is acceptable (read-only,
  // exclusive and single-user opens); otherwise a file system that cannot
  // lock raises 10519.
  bool AllowLocksDisabled = true;

  // Removes an existing file first, whatever its permissions.
  void CreateFile(const std::string& file_name);
  void OpenFile(const std::string& file_name, uint8_t access_mode, uint8_t share_mode);
  void CloseFile();
  bool Opened() const { return file_.IsOpen(); }
  // For fstat of the open file's identity.
  int Descriptor() const { return file_.Descriptor(); }

  int64_t GetSize();
  // Cuts or extends the file (extension reads as zeros).
  void SetSize(int64_t size);
  // Extends the file to `size` with space reserved on disk, so a full disk
  // fails here rather than at a later write.
  void ReserveSize(int64_t size);
  void FlushFileBuffers();

  // False when the bytes could not all be read; never raises for I/O.
  bool ReadBuffer(void* buffer, int64_t position, int32_t count);
  // Raises `code` with the system error when not all bytes were read.
  void ReadBuffer(void* buffer, int32_t code, int64_t position, int32_t count);
  void WriteBuffer(const void* buffer, int32_t code, int64_t position, int32_t count);

  bool LockByte(int64_t count, int64_t position);
  bool UnlockByte(int64_t count, int64_t position);
  bool IsByteLocked(int64_t position);
  bool IsRegionLocked(int64_t count, int64_t position);

  // Test hook: the nth operation of kind `op` from now fails once with
  // `error_number` (for Stat: the descriptor looks lost, forcing a
  // reconnect).
  void InjectFault(FaultOp op, int nth, int error_number);

  // Opens the same path read-write with its own descriptor and tests the
  // sentinel for a write (single-user) or read (multi-user) lock; false
  // when either fails. The probe descriptor is closed again at once.
  static bool TestWritable(const std::string& file_name, bool multi_user);

 private:
  void CheckOpen(const char* operation) const;
  bool Fault(FaultOp op, int& error_number);
  // Writes zeros over [from, to); the error number of a failure (the file
  // is cut back to `from`), else 0.
  int WriteZeros(int64_t from, int64_t to);
  // After a failed operation: true when the operation may be retried
  // (the file was reconnected); raises when a reconnect failed.
  bool Reconnect();
  void OpenDescriptor();
  bool TakeSentinel(bool for_writing);
  bool LockResult(platform::LockStatus status, const char* operation);
  [[noreturn]] void RaiseIo(int32_t code, bool reading, int64_t position, int32_t count, int64_t done, int error);

  TABSLockWaiter& waiter_;
  platform::File file_;
  std::unique_ptr<platform::ByteLocks> locks_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool broken_ = false;        // a reconnect lost the file or its locks
  bool size_changed_ = false;  // flush with fsync, not fdatasync
  // Written since the last flush (or opened since): a flush with nothing
  // new to make durable, as after a commit's own syncs, skips the call.
  bool unflushed_ = true;
  struct Injected {
    int countdown = 0;
    int error = 0;
  } faults_[static_cast<int>(FaultOp::Count)];
};

// "ErrorCode:%d. ErrorMessage: %s" text of an errno value.
std::string SystemErrorMessage(int error_number);

}  // namespace roz
