// Test hooks on database and journal writes: crash at the k-th write,
// recording for power-cut images.
#include "platform/os/write_hooks.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace platform::write_hooks {
namespace {

std::atomic<int64_t> g_writes{0};
std::atomic<int64_t> g_crash_after{0};
std::atomic<std::vector<Event>*> g_recorder{nullptr};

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
  if (::fstat(descriptor, &info) != 0) return 0;
  return static_cast<uint64_t>(info.st_ino);
}

void AfterWrite(int descriptor, int64_t offset, const void* data, size_t count) {
  Record(Event::Kind::Write, descriptor, offset, data, count);
  const int64_t n = ++g_writes;
  const int64_t crash = g_crash_after.load();
  if (crash > 0 && n == crash) {
    ::kill(::getpid(), SIGKILL);
    ::pause();
  }
}

void AfterSync(int descriptor) { Record(Event::Kind::Sync, descriptor, 0, nullptr, 0); }

void AfterTruncate(int descriptor, int64_t size) { Record(Event::Kind::Truncate, descriptor, size, nullptr, 0); }

void SetCrashAfterWrites(int64_t k) { g_crash_after = k; }
int64_t WriteCount() { return g_writes.load(); }
void ResetWriteCount() { g_writes = 0; }
void SetRecorder(std::vector<Event>* log) { g_recorder = log; }

}  // namespace platform::write_hooks
