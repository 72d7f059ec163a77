/*
 * Checks the available-memory figure against small fake proc and cgroup folders written for each
 * case. A case lists files and the bytes expected; FakeTree writes them to a temporary folder,
 * Read passes its two roots to ReadAvailableMemory, and the folder goes when the object does. The
 * expected figure is MemAvailable, lowered to the room left under a cgroup limit when that is
 * smaller. Trees within one test share a folder name, so only one may exist at a time.
 */
#include "platform/os/available_memory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>

namespace platform {
namespace available_memory_test {

namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;

constexpr int64_t kMiB = 1024 * 1024;

// A fake /proc and /sys/fs/cgroup: path (relative to the test folder) -> content.
class FakeTree {
 public:
  explicit FakeTree(const Files& files) {
    // The process id and test name keep test processes that run side by side apart. The suite name
    // is not part of it.
    root_ = fs::temp_directory_path() / ("roz_mem_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an aborted run with the same name may have left, since a stray limit file would
    // change the result.
    fs::remove_all(root_);
    // Both roots exist even for an empty file list, so such a case tests missing files and not
    // missing roots.
    fs::create_directories(root_ / "proc");
    fs::create_directories(root_ / "cgroup");
    for (const auto& [path, content] : files) {
      fs::create_directories((root_ / path).parent_path());
      std::ofstream(root_ / path) << content;
    }
  }
  ~FakeTree() { fs::remove_all(root_); }
  int64_t Read() const { return ReadAvailableMemory(root_ / "proc", root_ / "cgroup"); }

 private:
  fs::path root_;
};

const std::string kMemInfo =
    "MemTotal:       16384000 kB\n"
    "MemFree:         1024000 kB\n"
    "MemAvailable:    8192000 kB\n"
    "Buffers:           10000 kB\n";
// The kB figure in bytes: 8192000 * 1024 = 8388608000. That does not fit in 32 bits, hence the
// int64_t operand.
constexpr int64_t kMemAvailable = int64_t{8192000} * 1024;

// Each FakeTree is a temporary that is destroyed at the end of its statement, before the next one
// reuses the folder.
TEST(AvailableMemoryTest, MemInfoAloneWhenNoCgroupLimits) {
  EXPECT_EQ(FakeTree(Files{{"proc/meminfo", kMemInfo}}).Read(), kMemAvailable);
  // An old kernel without MemAvailable: MemFree.
  EXPECT_EQ(FakeTree(Files{{"proc/meminfo", "MemTotal: 100 kB\nMemFree: 40 kB\n"}}).Read(), 40 * 1024);
  // Nothing readable at all.
  EXPECT_EQ(FakeTree(Files{}).Read(), 0);
}

// Room is memory.max minus memory.current. The first case has 536870912 - 134217728 = 402653184
// bytes, or 384 MiB, well below MemAvailable. With limits on two levels the smaller room wins: /a
// leaves 1023 MiB and /a/b 100 MiB, so 100 MiB is expected. Usage of 200 against a limit of 100
// must give 0 and not a negative figure.
TEST(AvailableMemoryTest, CgroupV2LimitLowersTheFigure) {
  struct Case {
    const char* name;
    Files files;
    int64_t expected;
  } cases[] = {
      {"limit at the process's cgroup",
       {{"proc/meminfo", kMemInfo},
        {"proc/self/cgroup", "0::/app.slice/db\n"},
        {"cgroup/cgroup.controllers", "memory\n"},
        {"cgroup/app.slice/db/memory.max", "536870912\n"},
        {"cgroup/app.slice/db/memory.current", "134217728\n"}},
       384 * kMiB},
      {"\"max\" means no limit",
       {{"proc/meminfo", kMemInfo},
        {"proc/self/cgroup", "0::/\n"},
        {"cgroup/memory.max", "max\n"},
        {"cgroup/memory.current", "134217728\n"}},
       kMemAvailable},
      {"an ancestor's limit holds when the own cgroup has none",
       {{"proc/meminfo", kMemInfo},
        {"proc/self/cgroup", "0::/app.slice/db\n"},
        {"cgroup/app.slice/memory.max", "268435456\n"},
        {"cgroup/app.slice/memory.current", "67108864\n"},
        {"cgroup/app.slice/db/memory.max", "max\n"},
        {"cgroup/app.slice/db/memory.current", "1000\n"}},
       192 * kMiB},
      {"the tighter of two levels",
       {{"proc/meminfo", kMemInfo},
        {"proc/self/cgroup", "0::/a/b\n"},
        {"cgroup/a/memory.max", "1073741824\n"},
        {"cgroup/a/memory.current", "1048576\n"},
        {"cgroup/a/b/memory.max", "104857600\n"},
        {"cgroup/a/b/memory.current", "0\n"}},
       100 * kMiB},
      {"a container: its cgroup is mounted as the root",
       {{"proc/meminfo", kMemInfo},
        {"proc/self/cgroup", "0::/docker/abc\n"},
        {"cgroup/memory.max", "209715200\n"},
        {"cgroup/memory.current", "104857600\n"}},
       100 * kMiB},
      {"usage above the limit gives 0",
       {{"proc/meminfo", kMemInfo},
        {"proc/self/cgroup", "0::/\n"},
        {"cgroup/memory.max", "100\n"},
        {"cgroup/memory.current", "200\n"}},
       0},
      {"the limit without its usage file is skipped",
       {{"proc/meminfo", kMemInfo}, {"proc/self/cgroup", "0::/\n"}, {"cgroup/memory.max", "100\n"}},
       kMemAvailable},
      {"a path that climbs out of the tree stays at the root",
       {{"proc/meminfo", kMemInfo},
        {"proc/self/cgroup", "0::/../..\n"},
        {"cgroup/memory.max", "209715200\n"},
        {"cgroup/memory.current", "0\n"}},
       200 * kMiB},
      {"no meminfo: the cgroup's room",
       {{"proc/self/cgroup", "0::/\n"}, {"cgroup/memory.max", "4096\n"}, {"cgroup/memory.current", "1024\n"}},
       3072},
      {"room larger than MemAvailable",
       {{"proc/meminfo", kMemInfo},
        {"proc/self/cgroup", "0::/\n"},
        {"cgroup/memory.max", "68719476736\n"},
        {"cgroup/memory.current", "0\n"}},
       kMemAvailable},
  };
  for (const auto& c : cases) {
    // The case name goes into the failure message, as all cases share this one line.
    EXPECT_EQ(FakeTree(c.files).Read(), c.expected) << c.name;
  }
}

// In v1 the limits live below cgroup/memory, and the group is taken from the line whose controller
// list contains memory, even among others as in "cpuset,memory". The first case leaves 524288000 -
// 104857600 bytes, or 400 MiB. The unlimited value needs no special result: less the usage it is
// still far above MemAvailable. Text that is not a number, or a negative usage, must not lower the
// figure.
TEST(AvailableMemoryTest, CgroupV1LimitLowersTheFigure) {
  struct Case {
    const char* name;
    Files files;
    int64_t expected;
  } cases[] = {
      {"limit of the memory controller's cgroup",
       {{"proc/meminfo", kMemInfo},
        {"proc/self/cgroup", "4:memory:/job\n3:cpu,cpuacct:/job\n0::/\n"},
        {"cgroup/memory/job/memory.limit_in_bytes", "524288000\n"},
        {"cgroup/memory/job/memory.usage_in_bytes", "104857600\n"}},
       400 * kMiB},
      {"the unlimited value leaves MemAvailable",
       {{"proc/meminfo", kMemInfo},
        {"proc/self/cgroup", "4:memory:/\n"},
        {"cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"},
        {"cgroup/memory/memory.usage_in_bytes", "104857600\n"}},
       kMemAvailable},
      {"controller listed with others, cgroup hidden by the container",
       {{"proc/meminfo", kMemInfo},
        {"proc/self/cgroup", "7:cpuset,memory:/docker/abc\n"},
        {"cgroup/memory/memory.limit_in_bytes", "209715200\n"},
        {"cgroup/memory/memory.usage_in_bytes", "0\n"}},
       200 * kMiB},
      {"no self/cgroup: the mounted v1 root",
       {{"proc/meminfo", kMemInfo},
        {"cgroup/memory/memory.limit_in_bytes", "1048576\n"},
        {"cgroup/memory/memory.usage_in_bytes", "0\n"}},
       kMiB},
      {"missing files",
       {{"proc/meminfo", kMemInfo}, {"proc/self/cgroup", "4:memory:/job\n"}, {"cgroup/memory/job/tasks", ""}},
       kMemAvailable},
      {"garbage in the files",
       {{"proc/meminfo", kMemInfo},
        {"proc/self/cgroup", "4:memory:/\n"},
        {"cgroup/memory/memory.limit_in_bytes", "lots\n"},
        {"cgroup/memory/memory.usage_in_bytes", "-5\n"}},
       kMemAvailable},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FakeTree(c.files).Read(), c.expected) << c.name;
  }
}

// Reads the machine's own files, whose content varies, so only a positive result can be asserted.
TEST(AvailableMemoryTest, TheRealSystemGivesAFigure) { EXPECT_GT(ReadAvailableMemory(), 0); }

}  // namespace available_memory_test
}  // namespace platform
