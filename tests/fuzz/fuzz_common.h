// What both fuzz targets share: the engine runtime of the process, its
// private folder and the classification of the engine's errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

namespace roz::fuzz {

// Starts the engine runtime once per process, with the SQL layer, a lock
// waiter that never sleeps and the result-row limit; it stays until the
// process ends. Also refuses database files outside `folder`.
void StartEngine(const std::filesystem::path& folder);

// A folder of this process under /dev/shm (else the temporary folder),
// emptied now and removed when the process ends.
const std::filesystem::path& PrivateFolder(const std::string& target);
// Removes everything in the folder.
void EmptyFolder(const std::filesystem::path& folder);
void WriteFile(const std::filesystem::path& path, const void* data, size_t size);

// The code of an engine error ("-" when it has none), or nothing when the
// exception is not one of the engine's errors.
std::optional<std::string> EngineErrorCode(const std::exception_ptr& error);

// Runs the step; the code of the engine error it ended in, or empty. Any
// other exception passes on.
template <typename Step>
std::string Try(Step step) {
  try {
    step();
    return {};
  } catch (...) {
    std::exception_ptr error = std::current_exception();
    std::optional<std::string> code = EngineErrorCode(error);
    if (!code) std::rethrow_exception(error);
    return *code;
  }
}

}  // namespace roz::fuzz
