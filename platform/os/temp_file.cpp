/*
 * Picks the folder for temporary files and opens files there that have no lasting name. A folder
 * set by the program wins over the environment and is kept under a mutex, so it may change while
 * other threads ask for it. Labels for messages use the same folder but touch no file.
 */
#include "platform/os/temp_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/os/errors.h"

namespace platform {
namespace {

std::mutex folder_mutex;
// Guarded by folder_mutex; empty means not configured.
std::string configured_folder;

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

void SetTempFolder(const std::string& folder) {
  std::lock_guard lock(folder_mutex);
  configured_folder = folder;
}

std::string TempFolder() {
  {
    std::lock_guard lock(folder_mutex);
    if (!configured_folder.empty()) return configured_folder;
  }
  const char* env = std::getenv("TMPDIR");
  if (env != nullptr && *env != '\0') return env;
  return P_tmpdir;
}

File CreateTempFile(const std::string& folder) {
  int fd;
  do {
    fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) return File(fd);
  // File systems without O_TMPFILE: a named file, unlinked at once.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) throw EOSError(errno, "temporary file in " + folder);
  // mkostemp replaces the six X in place, so it needs a writable, null-terminated copy, which
  // afterwards holds the real name for unlink.
  std::string pattern = WithSlash(folder) + "ROZXXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd = ::mkostemp(name.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) throw EOSError(errno, "temporary file in " + folder);
  // Takes ownership before unlink, so the throw below does not leak the descriptor.
  File file(fd);
  if (::unlink(name.data()) != 0) throw EOSError(errno, "unlink temporary file");
  return file;
}

// Process id and counter in hex: the first label of process 4660 with prefix "x" in /tmp is
// "/tmp/x1234_1.tmp".
std::string TempFileLabel(const std::string& prefix) {
  static std::atomic<uint64_t> counter{0};
  char unique[40];
  std::snprintf(unique, sizeof unique, "%X_%llX", static_cast<unsigned>(::getpid()),
                static_cast<unsigned long long>(++counter));
  return WithSlash(TempFolder()) + prefix + unique + ".tmp";
}

}  // namespace platform
