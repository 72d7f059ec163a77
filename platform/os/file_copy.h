// Copying a whole file in large buffers, and new files with unique names
// beside a target: what a backup or a restore of a database file needs to
// build its copy before it takes the target's name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/os/file.h"

namespace platform {

inline constexpr size_t kCopyBufferSize = size_t{1} << 20;

// Copies every byte of `source` (from offset 0 to its end) to `target` at
// offset 0 and syncs `target`; returns the bytes copied. The writes and the
// sync are reported to the write hooks, which may fail them. Throws
// EOSError.
int64_t CopyFileData(const File& source, const File& target);

// A new file in `folder` named `prefix` followed by a unique part, mode
// 0644; `path` receives its name. Throws EOSError.
File CreateUniqueFile(const std::string& folder, const std::string& prefix, std::string& path);

}  // namespace platform
