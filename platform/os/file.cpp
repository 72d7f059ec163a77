/*
 * Owns a file descriptor and wraps the POSIX calls on it, turning failed system calls into
 * EOSError with the operation named in the message. Reads and writes take an explicit offset and
 * do not move the descriptor's file position. The free functions work on paths: they rename, link
 * and remove files, and sync a folder so that changes to its entries reach the disk.
 */
#include "platform/os/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/os/errors.h"

namespace platform {

// The descriptor held so far is closed first, without a report if that fails, as a noexcept move
// cannot throw. Release leaves -1 in the source, so the two objects never close the same
// descriptor.
File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = other.Release();
  }
  return *this;
}

// A close error is lost here; call Close beforehand where it matters.
File::~File() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

// Opens an existing file only: without O_CREAT a missing one throws.
File File::Open(const std::string& path, FileAccess access) {
  int flags = O_CLOEXEC;
  switch (access) {
    case FileAccess::Read: flags |= O_RDONLY; break;
    case FileAccess::Write: flags |= O_WRONLY; break;
    case FileAccess::ReadWrite: flags |= O_RDWR; break;
  }
  int fd;
  do {
    fd = ::open(path.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw EOSError(errno, "open " + path);
  return File(fd);
}

// An existing file is emptied by O_TRUNC; CreateNew throws instead, because O_EXCL refuses a name
// already taken.
File File::Create(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw EOSError(errno, "create " + path);
  return File(fd);
}

File File::CreateNew(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw EOSError(errno, "create " + path);
  return File(fd);
}

int File::Release() noexcept { return std::exchange(descriptor_, -1); }

void File::Close() {
  // Giving up the descriptor before closing it keeps the destructor from closing the number again
  // when this throws.
  int fd = Release();
  // close is not retried on EINTR: the descriptor is gone either way on Linux.
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) throw EOSError(errno, "close");
}

// pread may deliver less than asked, so the loop goes on from what is done: 100 bytes wanted and
// 60 read leaves 40 at offset + 60. A result below count means the file ended there.
size_t File::ReadAt(void* buffer, size_t count, int64_t offset) const {
  auto* out = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::pread(descriptor_, out + done, count - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EOSError(errno, "read");
    }
    if (n == 0) break;  // end of file
    done += static_cast<size_t>(n);
  }
  return done;
}

void File::ReadExactAt(void* buffer, size_t count, int64_t offset) const {
  if (ReadAt(buffer, count, offset) != count) throw EStreamError("Stream read error");
}

void File::WriteAt(const void* buffer, size_t count, int64_t offset) const {
  const auto* in = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::pwrite(descriptor_, in + done, count - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EOSError(errno, "write");
    }
    // No progress and no errno to report; going round again could loop forever.
    if (n == 0) throw EStreamError("Stream write error");
    done += static_cast<size_t>(n);
  }
}

int64_t File::Size() const {
  struct stat info {};
  if (::fstat(descriptor_, &info) != 0) throw EOSError(errno, "fstat");
  return static_cast<int64_t>(info.st_size);
}

void File::Truncate(int64_t size) const {
  int rc;
  do {
    rc = ::ftruncate(descriptor_, static_cast<off_t>(size));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) throw EOSError(errno, "ftruncate");
}

void File::Sync() const {
  if (::fsync(descriptor_) != 0) throw EOSError(errno, "fsync");
}

// "/a/b" gives "/a", "/a" gives "/" and a bare "a" gives ".", so the result can be opened as a
// folder.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void SyncFolder(const std::string& folder) {
  int fd;
  do {
    fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw EOSError(errno, "open " + folder);
  // Closes the descriptor on both ways out, also when the fsync below throws.
  File owned(fd);
  if (::fsync(fd) != 0) throw EOSError(errno, "fsync " + folder);
}

// An existing target is replaced in one step; use RenameNoReplace where it must survive.
void Rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) throw EOSError(errno, "rename " + from + " to " + to);
}

void RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  const int error = errno;
  if (error != EINVAL && error != ENOSYS) throw EOSError(error, "rename " + from + " to " + to);
  // No RENAME_NOREPLACE here: link refuses an existing name just as well.
  Link(from, to);
  // Until this succeeds the file has both names, so unlike the single-call rename the fallback is
  // not atomic, and a failure here leaves both in place.
  if (::unlink(from.c_str()) != 0) throw EOSError(errno, "unlink " + from);
}

void Link(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) != 0) throw EOSError(errno, "link " + from + " to " + to);
}

// A file that is already missing is no error: the result just tells whether this call removed it.
bool RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return true;
  if (errno == ENOENT) return false;
  throw EOSError(errno, "unlink " + path);
}

}  // namespace platform
