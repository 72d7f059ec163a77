// Available physical memory, as the page cache and the temporary engine
// size themselves from it.
#pragma once

#include <cstdint>
#include <filesystem>

namespace platform {

// MemAvailable of <proc_root>/meminfo (MemFree on kernels without it),
// lowered to limit - usage of the process's memory cgroup and of every
// cgroup above it that sets a limit: cgroup v2 memory.max/memory.current,
// v1 memory.limit_in_bytes/memory.usage_in_bytes. Missing or unreadable
// files are skipped; 0 when nothing is known. Never negative.
int64_t ReadAvailableMemory(const std::filesystem::path& proc_root = "/proc",
                            const std::filesystem::path& cgroup_root = "/sys/fs/cgroup");

}  // namespace platform
