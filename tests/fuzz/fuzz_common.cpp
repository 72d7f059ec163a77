#include "tests/fuzz/fuzz_common.h"

#include <unistd.h>

#include <fstream>
#include <memory>

#include "engine/core/errors/exception.h"
#include "engine/datasets/errors/engine_error.h"
#include "engine/datasets/runtime/engine_runtime.h"
#include "engine/sql/operators/execution.h"
#include "engine/sql/sql_startup.h"
#include "engine/storage/file/retry_lock.h"
#include "platform/db/database_error.h"
#include "platform/os/errors.h"
#include "platform/os/write_hooks.h"
#include "tests/fuzz/fuzz_targets.h"

namespace roz::fuzz {
namespace {

// Lock loops end after their tries without waiting: a clock that moves
// only when asked to sleep.
class NoWaiter : public TABSLockWaiter {
 public:
  uint64_t NowMs() override { return now_ms_; }
  void SleepMs(int32_t milliseconds) override { now_ms_ += milliseconds > 0 ? static_cast<uint64_t>(milliseconds) : 1; }

 private:
  uint64_t now_ms_ = 0;
};

class Folder {
 public:
  explicit Folder(const std::string& target) {
    const bool shm = std::filesystem::is_directory("/dev/shm");
    path_ = (shm ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path()) /
            ("roz_" + target + "_fuzz_" + std::to_string(::getpid()));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace

void StartEngine(const std::filesystem::path& folder) {
  platform::write_hooks::SetFileRoot(folder.string());
  static NoWaiter* const waiter = new NoWaiter;
  // Made once and never ended: the registry, MEMORY and TEMP are the
  // process's, as in the program. Kept (used) though nothing reads it: an
  // optimiser drops the unread pointer, and the leak checker then counts
  // the runtime as leaked.
  [[gnu::used]] static TABSEngineRuntime* const runtime = [] {
    RegisterSQLLayer();
    SetResultRowLimit(kResultRowLimit);
    TABSLocalEngineOptions options;
    options.Waiter = waiter;
    return new TABSEngineRuntime(options);
  }();
  (void)runtime;
}

const std::filesystem::path& PrivateFolder(const std::string& target) {
  static const Folder folder(target);
  return folder.Path();
}

void EmptyFolder(const std::filesystem::path& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) std::filesystem::remove_all(entry.path());
}

void WriteFile(const std::filesystem::path& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::optional<std::string> EngineErrorCode(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const EABSEngineError& engine) {
    return std::to_string(engine.ErrorCode());
  } catch (const EABSException& native) {
    return std::to_string(native.NativeError());
  } catch (const platform::DatabaseError&) {
    return "-";
  } catch (const platform::EConvertError&) {
    return "-";
  } catch (const platform::EMathError&) {
    return "-";
  } catch (const platform::EStreamError&) {
    return "-";
  } catch (const platform::EListError&) {
    return "-";
  } catch (...) {
    // EOSError among them: the engine turns what the system refuses into
    // its own errors, so one escaping is a finding.
    return std::nullopt;
  }
}

}  // namespace roz::fuzz
