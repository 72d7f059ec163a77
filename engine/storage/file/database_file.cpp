// TABSDatabaseFile over a POSIX descriptor.
#include "engine/storage/file/database_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/core/errors/best_effort.h"
#include "engine/core/errors/exception.h"
#include "engine/storage/file/retry_lock.h"
#include "platform/os/errors.h"
#include "platform/os/write_hooks.h"

namespace roz {

namespace {

// Gives positioned reads, writes, resizes, flushes and byte-range locks on one file, and turns
// system errors into numbered exceptions. OpenDescriptor opens the path, takes a share lock on a
// sentinel byte and checks that the path still names the same file. When a read, write or lock
// call fails, Reconnect decides whether the descriptor itself was lost; if so it reopens the file,
// retakes the locks and the call is tried once more. A reconnect that cannot be completed leaves
// broken_ set, which blocks writes and resizes. Two flags, unflushed_ and size_changed_, tell
// FlushFileBuffers what sync is due.
constexpr int kReconnectAttempts = 3;
// The path changed file under an open this many times in a row: give up.
constexpr int kReopenAttempts = 100;
// Waited only between tries, so three failed tries cost two waits, 2000 ms in all.
constexpr int32_t kReconnectDelayMs = 1000;

constexpr int32_t kClosedFileCode = 30376;
constexpr int32_t kAlreadyOpenCode = 30377;
constexpr int32_t kBlankFileNameCode = 30374;
constexpr int32_t kBadAccessModeCode = 30366;
constexpr int32_t kBadShareModeCode = 30367;
constexpr int32_t kCreateFailedCode = 30361;
// Also raised when the sentinel byte is held elsewhere or the path keeps changing; InUseElsewhere
// marks the first of these.
constexpr int32_t kOpenFailedCode = 30364;
constexpr int32_t kCloseFailedCode = 30365;
constexpr int32_t kSizeFailedCode = 30371;
constexpr int32_t kTruncateFailedCode = 30370;
constexpr int32_t kFlushFailedCode = 30379;

}  // namespace

std::string SystemErrorMessage(int error_number) {
  // Zero is not a system error here: the raising ReadBuffer passes it to RaiseIo for a read that
  // came up short.
  if (error_number == 0) return "End of file reached";
  char text[256] = {};
  // The GNU strerror_r returns the text, which need not be our buffer.
  const char* message = ::strerror_r(error_number, text, sizeof(text));
  return message != nullptr ? message : "Unknown error";
}

TABSDatabaseFile::TABSDatabaseFile(TABSLockWaiter* waiter)
    : waiter_(waiter != nullptr ? *waiter : DefaultLockWaiter()) {}

TABSDatabaseFile::~TABSDatabaseFile() {
  BestEffort("a destructor never throws", [&] {
    if (Opened()) CloseFile();
  });
}

// Guards the public operations that need a descriptor; the operation name goes into the message.
void TABSDatabaseFile::CheckOpen(const char* operation) const {
  if (!Opened()) {
    throw EABSException(kClosedFileCode, "Cannot perform this operation (%s) on a closed file", {operation});
  }
}

// Counts down the calls of one kind and fires once. With nth = 3 the first two calls take the
// countdown to 2 and 1 and pass, the third reaches 0 and fails, and later calls pass again because
// 0 is no longer counted. An nth of 0 or less never fires.
bool TABSDatabaseFile::Fault(FaultOp op, int& error_number) {
  Injected& fault = faults_[static_cast<int>(op)];
  if (fault.countdown > 0 && --fault.countdown == 0) {
    error_number = fault.error;
    return true;
  }
  return false;
}

void TABSDatabaseFile::InjectFault(FaultOp op, int nth, int error_number) {
  faults_[static_cast<int>(op)] = Injected{nth, error_number};
}

// A writer that shares with nobody asks for the byte exclusively, others ask for it shared, so
// sharing opens coexist and an exclusive one keeps them out. Refused and Failed both give false.
bool TABSDatabaseFile::TakeSentinel(bool for_writing) {
  platform::LockStatus status = locks_->Lock(kShareSentinelOffset, 1, !for_writing);
  if (status == platform::LockStatus::Granted) return true;
  if (status == platform::LockStatus::NoLocking) {
    LocksDisabled = true;  // the owner decides whether that is acceptable
    return true;
  }
  return false;
}

// Expects FileName, AccessMode and ShareMode to be set. Each pass opens the path, locks the
// sentinel and compares identities; it returns only when the open descriptor and the path agree,
// and otherwise drops both descriptor and locks before trying again.
void TABSDatabaseFile::OpenDescriptor() {
  int flags = O_CLOEXEC | (AccessMode == 1 ? O_RDWR : O_RDONLY);
  for (int attempt = 1;; ++attempt) {
    int fd = -1;
    int refused = platform::write_hooks::BeforeOpen(FileName);
    if (refused == 0) {
      do {
        fd = ::open(FileName.c_str(), flags);
      } while (fd < 0 && errno == EINTR);
    }
    if (fd < 0) {
      int error = refused != 0 ? refused : errno;
      throw EABSException(kOpenFailedCode, "Cannot open file:'%s' Error code: %d. ErrorMessage: %s",
                          {FileName, error, SystemErrorMessage(error)});
    }
    file_ = platform::File(fd);
    struct stat info {};
    ::fstat(fd, &info);
    // Device and inode identify the file itself rather than its name. The check below and
    // Reconnect both compare against them.
    device_ = info.st_dev;
    inode_ = info.st_ino;
    // Called in the gap between open and lock, the very window that the path check below covers.
    if (AfterDescriptorOpened) AfterDescriptorOpened();
    locks_ = std::make_unique<platform::ByteLocks>(fd, AccessMode == 1);
    LocksDisabled = false;
    broken_ = false;
    size_changed_ = false;
    // Starts out set, so the first FlushFileBuffers after an open does a real sync even if nothing
    // was written through this descriptor.
    unflushed_ = true;
    InUseElsewhere = false;
    // Exclusive only with write access, since a POSIX write lock needs a descriptor open for
    // writing.
    if (!TakeSentinel(AccessMode == 1 && ShareMode == 0)) {
      InUseElsewhere = true;
      file_ = platform::File();
      locks_.reset();
      throw EABSException(kOpenFailedCode, "Cannot open file:'%s' Error code: %d. ErrorMessage: %s",
                          {FileName, EBUSY, SystemErrorMessage(EBUSY)});
    }
    // A repair in another process may have renamed its copy over the path
    // between the open and the lock: this descriptor would then write into
    // a file that no path names any more. Open what the path names now.
    struct stat at_path {};
    if (::stat(FileName.c_str(), &at_path) == 0 && at_path.st_dev == device_ && at_path.st_ino == inode_) return;
    file_ = platform::File();
    locks_.reset();
    if (attempt == kReopenAttempts) {
      throw EABSException(kOpenFailedCode, "Cannot open file:'%s' Error code: %d. ErrorMessage: %s",
                          {FileName, ESTALE, SystemErrorMessage(ESTALE)});
    }
  }
}

// Replaces whatever the path named with an empty file, opened read-write and exclusive. The old
// file is unlinked, not truncated, so a process that still has it open keeps its contents.
void TABSDatabaseFile::CreateFile(const std::string& file_name) {
  if (Opened()) {
    throw EABSException(kAlreadyOpenCode, "Cannot perform this operation (%s) on a opened file", {"CreateFile"});
  }
  if (file_name.empty()) throw EABSException(kBlankFileNameCode, "Cannot create file with blank FileName");
  if (const int refused = platform::write_hooks::BeforeOpen(file_name)) {
    throw EABSException(kCreateFailedCode, "Cannot create file: '%s' Error code: %d. ErrorMessage: %s",
                        {file_name, refused, SystemErrorMessage(refused)});
  }
  // unlink needs no permission on the file itself, so a read-only file goes too.
  if (::unlink(file_name.c_str()) != 0 && errno != ENOENT) {
    int error = errno;
    throw EABSException(kCreateFailedCode, "Cannot create file: '%s' Error code: %d. ErrorMessage: %s",
                        {file_name, error, SystemErrorMessage(error)});
  }
  int fd;
  do {
    // O_EXCL makes the open fail if another process created the path after the unlink, instead of
    // quietly sharing that file.
    fd = ::open(file_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    int error = errno;
    throw EABSException(kCreateFailedCode, "Cannot create file: '%s' Error code: %d. ErrorMessage: %s",
                        {file_name, error, SystemErrorMessage(error)});
  }
  ::close(fd);
  // The members change only once the file exists. The descriptor used to create it is already
  // closed, and OpenDescriptor opens it again so that a new file goes through the same sentinel
  // and identity checks as an old one.
  FileName = file_name;
  AccessMode = 1;
  ShareMode = 0;
  OpenDescriptor();
}

// Access mode 0 reads and 1 reads and writes. Share mode 0 is exclusive when writing; 1 and 2 act
// alike in this class's open. Bad modes are refused before any member changes.
void TABSDatabaseFile::OpenFile(const std::string& file_name, uint8_t access_mode, uint8_t share_mode) {
  if (Opened()) {
    throw EABSException(kAlreadyOpenCode, "Cannot perform this operation (%s) on a opened file", {"OpenFile"});
  }
  if (access_mode > 1) throw EABSException(kBadAccessModeCode, "Unknown Access mode: '%d'", {access_mode});
  if (share_mode > 2) throw EABSException(kBadShareModeCode, "Unknown Share mode: '%d'", {share_mode});
  FileName = file_name;
  AccessMode = access_mode;
  ShareMode = share_mode;
  OpenDescriptor();
}

void TABSDatabaseFile::CloseFile() {
  CheckOpen("CloseFile");
  if (locks_) locks_->Forget();
  // The lock object works on the descriptor, so it goes before the descriptor is closed.
  locks_.reset();
  try {
    file_.Close();
  } catch (const platform::EOSError& error) {
    throw EABSException(kCloseFailedCode, "Cannot close file:'%s' Error code: %d. ErrorMessage: %s",
                        {FileName, error.ErrorCode(), SystemErrorMessage(error.ErrorCode())});
  }
}

// Returns false when the descriptor still answers, which means the caller's error is a real one
// and a retry is pointless. Returns true when the file was reopened with its locks, so the caller
// may try again. Otherwise it throws.
bool TABSDatabaseFile::Reconnect() {
  int error = 0;
  struct stat info {};
  if (!Fault(FaultOp::Stat, error) && ::fstat(file_.Descriptor(), &info) == 0) return false;
  // The descriptor is gone: its locks went with it. Reopen the same file and
  // take them again, or refuse to go on.
  file_ = platform::File();
  int fd = -1;
  for (int attempt = 0; attempt < kReconnectAttempts; ++attempt) {
    fd = ::open(FileName.c_str(), O_CLOEXEC | (AccessMode == 1 ? O_RDWR : O_RDONLY));
    if (fd >= 0) break;
    // No wait follows the last try, so errno still belongs to that open when it is reported below.
    if (attempt + 1 < kReconnectAttempts) waiter_.SleepMs(kReconnectDelayMs);
  }
  // Set before the checks and cleared only after they all pass, so a throw in between leaves
  // writing blocked.
  broken_ = true;
  if (fd < 0) {
    int open_error = errno;
    throw EABSException(kReconnectFailedCode, "Cannot reconnect to file '%s'. ErrorCode:%d. ErrorMessage: %s",
                        {FileName, open_error, SystemErrorMessage(open_error)})
        .WithOSError(open_error);
  }
  file_ = platform::File(fd);
  // The path may name another file by now, and writing this database's pages into it would damage
  // it.
  if (::fstat(fd, &info) != 0 || info.st_dev != device_ || info.st_ino != inode_) {
    throw EABSException(kReconnectFailedCode, "Cannot reconnect to file '%s'. The file was replaced", {FileName});
  }
  // Another process may have taken one of the ranges while the descriptor was gone, and what this
  // process protected may have changed since.
  if (!locks_->RetakeAll(fd)) {
    throw EABSException(kReconnectFailedCode, "Cannot reconnect to file '%s'. Its locks were lost", {FileName});
  }
  broken_ = false;
  return true;
}

// Always throws. FilePosition is where the transfer stopped: position 8192 with 1000 bytes done
// shows 9192. FileSize is -1 when the size cannot be read.
void TABSDatabaseFile::RaiseIo(int32_t code, bool reading, int64_t position, int32_t count, int64_t done,
                               int error) {
  struct stat info {};
  int64_t size = Opened() && ::fstat(file_.Descriptor(), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
  const char* format =
      reading ? "Cannot Read from file: '%s' Position = %d, Count = %d, FilePosition = %d, FileSize = %d, "
                "ErrorCode:%d. ErrorMessage: %s"
              : "Cannot Write to file: '%s' Position = %d, Count = %d, FilePosition = %d, FileSize = %d, "
                "ErrorCode:%d. ErrorMessage: %s";
  throw EABSException(code, format,
                      {FileName, position, count, position + done, size, error, SystemErrorMessage(error)})
      .WithOSError(error);
}

// The quiet form: a negative range, a short read or a failed reconnect gives false, and only a
// closed file raises. The buffer may be partly filled when it returns false.
bool TABSDatabaseFile::ReadBuffer(void* buffer, int64_t position, int32_t count) {
  CheckOpen("ReadBuffer");
  if (count < 0 || position < 0) return false;
  for (int attempt = 0; attempt < 2; ++attempt) {
    int error = 0;
    if (!Fault(FaultOp::Read, error)) {
      try {
        if (file_.ReadAt(buffer, static_cast<size_t>(count), position) == static_cast<size_t>(count)) return true;
        return false;  // end of file: no reconnect helps
      } catch (const platform::EOSError&) {
      }
    }
    if (attempt == 0) {
      try {
        if (!Reconnect()) return false;
      } catch (const EABSException&) {
        return false;
      }
    }
  }
  return false;
}

// The raising form: it either fills the whole buffer or throws with the caller's code.
void TABSDatabaseFile::ReadBuffer(void* buffer, int32_t code, int64_t position, int32_t count) {
  CheckOpen("ReadBuffer");
  for (int attempt = 0; attempt < 2; ++attempt) {
    int error = 0;
    size_t done = 0;
    if (!Fault(FaultOp::Read, error)) {
      try {
        done = file_.ReadAt(buffer, static_cast<size_t>(count), position);
        if (done == static_cast<size_t>(count)) return;
        // A short read means end of file, so it is reported at once with error 0 and without a
        // reconnect.
        RaiseIo(code, true, position, count, static_cast<int64_t>(done), 0);
      } catch (const platform::EOSError& failure) {
        error = failure.ErrorCode();
      }
    }
    // A first failure earns a second attempt only if Reconnect replaced the descriptor; a second
    // failure is final.
    if (attempt == 1 || !Reconnect()) RaiseIo(code, true, position, count, 0, error);
  }
}

void TABSDatabaseFile::WriteBuffer(const void* buffer, int32_t code, int64_t position, int32_t count) {
  CheckOpen("WriteBuffer");
  // After a failed reconnect the locks may be gone, so a write could clash with another process.
  if (broken_) throw EABSException(kMustReopenCode, "File '%s' must be reopened after a failed reconnect", {FileName});
  // Set before the attempt, because a write that fails may still have changed part of the range.
  unflushed_ = true;
  for (int attempt = 0; attempt < 2; ++attempt) {
    int error = 0;
    // An injected fault skips the hook, and a nonzero result from the hook counts as a failed
    // write. A retry writes the whole buffer again at the same position, covering any part the
    // first attempt left.
    if (!Fault(FaultOp::Write, error) && (error = platform::write_hooks::BeforeWrite(file_.Descriptor())) == 0) {
      try {
        file_.WriteAt(buffer, static_cast<size_t>(count), position);
        platform::write_hooks::AfterWrite(file_.Descriptor(), position, buffer, static_cast<size_t>(count));
        return;
      } catch (const platform::EOSError& failure) {
        error = failure.ErrorCode();
      } catch (const platform::EStreamError&) {
        // This exception is given no system code here, so a general input/output error stands in
        // for it.
        error = EIO;
      }
    }
    if (attempt == 1 || !Reconnect()) RaiseIo(code, false, position, count, 0, error);
  }
}

int64_t TABSDatabaseFile::GetSize() {
  CheckOpen("GetSize");
  struct stat info {};
  if (::fstat(file_.Descriptor(), &info) != 0) {
    int error = errno;
    throw EABSException(kSizeFailedCode, "Cannot Get File Size for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
                        {FileName, error, SystemErrorMessage(error)})
        .WithOSError(error);
  }
  return static_cast<int64_t>(info.st_size);
}

// Cuts or grows the file to exactly this size. Growth through ftruncate need not allocate disk
// space; ReserveSize is the call for that.
void TABSDatabaseFile::SetSize(int64_t size) {
  CheckOpen("SetSize");
  if (broken_) throw EABSException(kMustReopenCode, "File '%s' must be reopened after a failed reconnect", {FileName});
  unflushed_ = true;
  int error = platform::write_hooks::BeforeResize(file_.Descriptor());
  if (error == 0) {
    int rc;
    do {
      rc = ::ftruncate(file_.Descriptor(), static_cast<off_t>(size));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) error = errno;
  }
  if (error != 0) {
    throw EABSException(kTruncateFailedCode, "Cannot Truncate File '%s' to %d bytes. ErrorCode:%d. ErrorMessage: %s",
                        {FileName, size, error, SystemErrorMessage(error)})
        .WithOSError(error);
  }
  // Makes the next flush use fsync; set only after the resize succeeded.
  size_changed_ = true;
  platform::write_hooks::AfterTruncate(file_.Descriptor(), size);
}

// Only grows: a size at or below the current one changes nothing.
void TABSDatabaseFile::ReserveSize(int64_t size) {
  CheckOpen("ReserveSize");
  if (broken_) throw EABSException(kMustReopenCode, "File '%s' must be reopened after a failed reconnect", {FileName});
  int64_t current = GetSize();
  if (size <= current) return;
  unflushed_ = true;
  int error = platform::write_hooks::BeforeResize(file_.Descriptor());
  if (error == 0) {
    // posix_fallocate returns its error instead of setting errno. Only the new tail is asked for:
    // growing from 8192 to 12288 reserves 4096 bytes at offset 8192.
    error = ::posix_fallocate(file_.Descriptor(), static_cast<off_t>(current), static_cast<off_t>(size - current));
  }
  // A file system without allocation gets the space by writing zeros, so
  // that a full disk still shows here and not in a later commit.
  if (error == EOPNOTSUPP || error == EINVAL) error = WriteZeros(current, size);
  if (error != 0) {
    throw EABSException(kTruncateFailedCode, "Cannot Extend File '%s' to %d bytes. ErrorCode:%d. ErrorMessage: %s",
                        {FileName, size, error, SystemErrorMessage(error)})
        .WithOSError(error);
  }
  size_changed_ = true;
  platform::write_hooks::AfterTruncate(file_.Descriptor(), size);
}

// Returns an error number, or 0, and leaves raising to ReserveSize, which also ensures that from
// is below to. For 100000 to 200000 it writes 65536 bytes at 100000, then the remaining 34464 at
// 165536.
int TABSDatabaseFile::WriteZeros(int64_t from, int64_t to) {
  constexpr int64_t kChunk = 64 * 1024;
  const std::vector<char> zeros(static_cast<size_t>(std::min(kChunk, to - from)), 0);
  for (int64_t at = from; at < to; at += kChunk) {
    const auto count = static_cast<size_t>(std::min(kChunk, to - at));
    int error = 0;
    try {
      file_.WriteAt(zeros.data(), count, at);
    } catch (const platform::EOSError& failure) {
      error = failure.ErrorCode();
    } catch (const platform::EStreamError&) {
      error = EIO;
    }
    if (error != 0) {
      // Leave no half-grown tail behind.
      [[maybe_unused]] const int cut = ::ftruncate(file_.Descriptor(), static_cast<off_t>(from));
      return error;
    }
  }
  return 0;
}

// Returns at once when nothing changed since the last successful flush.
void TABSDatabaseFile::FlushFileBuffers() {
  CheckOpen("FlushFileBuffers");
  if (!unflushed_) return;
  int error = platform::write_hooks::BeforeSync(file_.Descriptor());
  // fdatasync may leave out metadata that is not needed to read the data back, such as timestamps;
  // fsync is used once the size has changed.
  if (error == 0 && (size_changed_ ? ::fsync(file_.Descriptor()) : ::fdatasync(file_.Descriptor())) != 0) {
    error = errno;
  }
  if (error != 0) {
    throw EABSException(kFlushFailedCode, "Cannot flush file buffers for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
                        {FileName, error, SystemErrorMessage(error)})
        .WithOSError(error);
  }
  // Reached only on success. After a failure both flags stay set, so the next call does not return
  // early.
  size_changed_ = false;
  unflushed_ = false;
  platform::write_hooks::AfterSync(file_.Descriptor());
}

// Turns a lock status into the answer for the caller. Without file system support it raises,
// unless AllowLocksDisabled is set; then LocksDisabled makes later lock calls succeed without
// locking.
bool TABSDatabaseFile::LockResult(platform::LockStatus status, const char* operation) {
  switch (status) {
    case platform::LockStatus::Granted: return true;
    case platform::LockStatus::Refused: return false;
    case platform::LockStatus::NoLocking:
      if (!AllowLocksDisabled) {
        throw EABSException(kNoLockingMultiUserCode,
                            "Cannot %s in file '%s': the file system does not support byte-range locks. "
                            "Open the database single-user",
                            {operation, FileName});
      }
      LocksDisabled = true;
      return true;
    case platform::LockStatus::Failed: break;
  }
  return false;
}

// Takes count before position, while the lock object takes position first. A range held elsewhere
// gives false without waiting, so callers do their own retries.
bool TABSDatabaseFile::LockByte(int64_t count, int64_t position) {
  CheckOpen("LockByte");
  if (LocksDisabled) return true;
  platform::LockStatus status = locks_->Lock(position, count);
  // Only Failed leads to a reconnect; Refused is a plain answer. Reconnect has by then retaken the
  // earlier locks, so just this one is asked for again.
  if (status == platform::LockStatus::Failed && Reconnect()) status = locks_->Lock(position, count);
  return LockResult(status, "lock a byte");
}

bool TABSDatabaseFile::UnlockByte(int64_t count, int64_t position) {
  CheckOpen("UnlockByte");
  if (LocksDisabled) return true;
  platform::LockStatus status = locks_->Unlock(position, count);
  if (status == platform::LockStatus::Failed && Reconnect()) status = locks_->Unlock(position, count);
  return LockResult(status, "unlock a byte");
}

bool TABSDatabaseFile::IsByteLocked(int64_t position) {
  CheckOpen("IsByteLocked");
  return IsRegionLocked(1, position);
}

// Asks without taking the lock, so the answer can be out of date by the time it is used. An empty
// range, or a file without locking, counts as not locked.
bool TABSDatabaseFile::IsRegionLocked(int64_t count, int64_t position) {
  CheckOpen("IsRegionLocked");
  if (LocksDisabled || count <= 0) return false;
  platform::LockStatus status = locks_->TestRegion(position, count);
  if (status == platform::LockStatus::Failed && Reconnect()) status = locks_->TestRegion(position, count);
  if (status == platform::LockStatus::NoLocking) {
    // Called for its side effect: it raises or sets LocksDisabled. If it returns, no lock can
    // exist, hence false.
    LockResult(status, "test a lock");
    return false;
  }
  return status == platform::LockStatus::Refused;
}

// Probes with a descriptor and lock of its own, both gone on return, so the answer holds only for
// that moment. Multi-user asks for the sentinel shared and passes beside other sharing opens;
// single-user needs it exclusively.
bool TABSDatabaseFile::TestWritable(const std::string& file_name, bool multi_user) {
  if (platform::write_hooks::BeforeOpen(file_name) != 0) return false;
  int fd = ::open(file_name.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  platform::File probe(fd);
  platform::ByteLocks locks(fd, true);
  platform::LockStatus status = locks.Lock(kShareSentinelOffset, 1, multi_user);
  return status == platform::LockStatus::Granted || status == platform::LockStatus::NoLocking;
}

}  // namespace roz
