// Test hooks on database and journal writes: crash at the k-th write,
// recording for power-cut images, failing writes, syncs and resizes.
#include "platform/os/write_hooks.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

namespace platform::write_hooks {
namespace {

// Each crash counter is paired with its own mark, where 0 means off. Renames and folder syncs
// count apart from writes.
std::atomic<int64_t> g_writes{0};
std::atomic<int64_t> g_crash_after{0};
std::atomic<int64_t> g_renames{0};
std::atomic<int64_t> g_crash_after_renames{0};
std::atomic<int64_t> g_folder_syncs{0};
std::atomic<int64_t> g_crash_after_folder_syncs{0};
std::atomic<std::vector<Event>*> g_recorder{nullptr};
// Shared by writes, syncs and resizes; the g_fail_ values below refer to this count.
std::atomic<int64_t> g_operations{0};
std::atomic<int64_t> g_fail_at{0};
std::atomic<int> g_fail_error{0};
std::atomic<bool> g_fail_sticky{false};
// Lets BeforeOpen return without resolving a path or taking the lock while no root is set.
std::atomic<bool> g_rooted{false};

struct FileRoot {
  std::mutex mutex;
  std::string folder;  // canonical, ending in '/'
};

FileRoot& Root() {
  static FileRoot root;
  return root;
}

// The path as the file system would reach it: symbolic links and ".."
// resolved as far as the path exists, so that neither leads out.
std::string Resolved(const std::string& path) {
  // Errors come back as an empty text, which BeforeOpen treats as outside the root.
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return {};
  std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
  if (error) return {};
  return resolved.string();
}

// With fail_at 3, operations 1 and 2 pass and 3 fails; operation 4 passes again unless sticky is
// set. Operations are counted even while failing is off, and a failed one counts too.
int Before() {
  const int64_t n = ++g_operations;
  const int64_t fail_at = g_fail_at.load();
  if (fail_at <= 0 || n < fail_at) return 0;
  return n == fail_at || g_fail_sticky.load() ? g_fail_error.load() : 0;
}

// Counts one event; the process dies when the count reaches the mark.
void CountAndMaybeCrash(std::atomic<int64_t>& count, const std::atomic<int64_t>& crash_after) {
  // The test is for equality, so a mark at or below the current count does not fire: with 5 writes
  // counted, a mark of 3 needs a reset first.
  const int64_t n = ++count;
  const int64_t crash = crash_after.load();
  if (crash > 0 && n == crash) {
    ::kill(::getpid(), SIGKILL);
    ::pause();
  }
}

// The vector belongs to the caller and must outlive the recording. The bytes are copied because
// callers reuse their buffer for the next write, as CopyFileData does.
void Record(Event::Kind kind, int descriptor, int64_t offset, const void* data, size_t count) {
  std::vector<Event>* log = g_recorder.load();
  if (log == nullptr) return;
  Event event{kind, FileKey(descriptor), offset, {}};
  if (data != nullptr) event.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + count);
  log->push_back(std::move(event));
}

}  // namespace

uint64_t FileKey(int descriptor) {
  struct stat info;
  // 0 stands for a descriptor that fstat refuses.
  if (::fstat(descriptor, &info) != 0) return 0;
  return static_cast<uint64_t>(info.st_ino);
}

void AfterWrite(int descriptor, int64_t offset, const void* data, size_t count) {
  // Recorded before counting, since counting may end the process.
  Record(Event::Kind::Write, descriptor, offset, data, count);
  CountAndMaybeCrash(g_writes, g_crash_after);
}

void AfterRename() { CountAndMaybeCrash(g_renames, g_crash_after_renames); }
void AfterFolderSync() { CountAndMaybeCrash(g_folder_syncs, g_crash_after_folder_syncs); }

void AfterSync(int descriptor) { Record(Event::Kind::Sync, descriptor, 0, nullptr, 0); }

// The new size travels in the event's offset.
void AfterTruncate(int descriptor, int64_t size) { Record(Event::Kind::Truncate, descriptor, size, nullptr, 0); }

// The descriptor plays no part: the three calls share one sequence, so after two writes a sync is
// operation 3.
int BeforeWrite(int) { return Before(); }
int BeforeSync(int) { return Before(); }
int BeforeResize(int) { return Before(); }

int BeforeOpen(const std::string& path) {
  if (!g_rooted.load()) return 0;
  // Resolved before locking, so file system work does not hold up other threads.
  const std::string resolved = Resolved(path);
  FileRoot& root = Root();
  const std::lock_guard lock(root.mutex);
  // The root may have been cleared since the flag was read.
  if (root.folder.empty()) return 0;
  return !resolved.empty() && resolved.starts_with(root.folder) ? 0 : EACCES;
}

// The stored folder ends in a slash so that the prefix test stops at a whole name: root /srv/data
// admits /srv/data/a but not /srv/data2/a.
void SetFileRoot(const std::string& folder) {
  FileRoot& root = Root();
  const std::lock_guard lock(root.mutex);
  root.folder.clear();
  if (!folder.empty()) {
    root.folder = Resolved(folder);
    // A root that cannot be resolved still refuses everything.
    if (root.folder.empty() || root.folder.back() != '/') root.folder += '/';
  }
  g_rooted = !folder.empty();
}

void SetFailAt(int64_t n, int error_number, bool sticky) {
  // Disarmed first and armed last, so that an operation running meanwhile does not meet the new
  // number with the old error, stickiness or count.
  g_fail_at = 0;
  g_fail_error = error_number;
  g_fail_sticky = sticky;
  g_operations = 0;
  g_fail_at = n;
}

int64_t FaultCount() { return g_operations.load(); }

void SetCrashAfterWrites(int64_t k) { g_crash_after = k; }
int64_t WriteCount() { return g_writes.load(); }
void ResetWriteCount() { g_writes = 0; }
void SetCrashAfterRenames(int64_t k) { g_crash_after_renames = k; }
void SetCrashAfterFolderSyncs(int64_t k) { g_crash_after_folder_syncs = k; }
int64_t RenameCount() { return g_renames.load(); }
int64_t FolderSyncCount() { return g_folder_syncs.load(); }
void ResetSwapCounts() {
  g_renames = 0;
  g_folder_syncs = 0;
}
void SetRecorder(std::vector<Event>* log) { g_recorder = log; }

}  // namespace platform::write_hooks
