// Helpers of the in-memory and temporary engine tests: a private temporary
// folder, the engine's memory limit for the making of a spilling store, and
// the descriptors this process holds open on files of a folder.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/memory/memory_manager.h"
#include "platform/os/temp_file.h"
#include "tests/storage/engine_cursor.h"

namespace roz::test {

// A fresh folder made the configured temporary folder for the scope.
class ScopedTempFolder {
 public:
  ScopedTempFolder() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/roz_spill_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    path_ = mkdtemp(name.data());
    platform::SetTempFolder(path_);
  }
  ~ScopedTempFolder() {
    platform::SetTempFolder("");
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScopedTempFolder(const ScopedTempFolder&) = delete;
  ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;

  const std::string& Path() const { return path_; }
  // Names the folder holds.
  int EntryCount() const {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(path_)) ++count;
    return count;
  }

 private:
  std::string path_;
};

// Runs `make` with the memory manager's limit at `limit` bytes: stores size
// their in-memory part from it when they are made. The limit is lifted
// again at once, so that the test's own allocations are not refused.
template <typename Make>
auto WithMemoryLimit(int64_t limit, Make make) {
  struct Restore {
    int64_t old;
    ~Restore() { MemoryManager().Limit = old; }
  } restore{MemoryManager().Limit.load()};
  MemoryManager().Limit = limit;
  return make();
}

// The descriptors of this process open on files that lie (or lay) in the
// folder; unnamed files show as "<folder>/#<n> (deleted)" or the unlinked name.
inline std::vector<int> DescriptorsIn(const std::string& folder) {
  std::vector<int> found;
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return found;
  while (dirent* entry = readdir(fds)) {
    if (entry->d_name[0] == '.') continue;
    int fd = std::atoi(entry->d_name);
    char target[4096];
    std::string link = std::string("/proc/self/fd/") + entry->d_name;
    ssize_t n = readlink(link.c_str(), target, sizeof(target) - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (std::string(target).rfind(folder + "/", 0) == 0) found.push_back(fd);
  }
  closedir(fds);
  return found;
}

}  // namespace roz::test
