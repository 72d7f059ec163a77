// Available memory from /proc/meminfo and the cgroup tree.
//
// The process's cgroup comes from <proc>/self/cgroup: a v1 line
// "N:...memory...:/path" names the memory controller's folder under
// <cgroup>/memory, the v2 line "0::/path" a folder under the unified tree
// (<cgroup> itself, or <cgroup>/unified on hybrid systems). Inside a
// container the named folder may not exist because the container's own
// cgroup is mounted as the root; then the root stands for it.
#include "platform/os/available_memory.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace platform {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> ReadFile(const fs::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string_view Trim(std::string_view text) {
  const char* blanks = " \t\r\n";
  auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::optional<int64_t> ParseCount(std::string_view text) {
  text = Trim(text);
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// A number in a one-line cgroup file; "max" and anything unreadable give none.
std::optional<int64_t> ReadCount(const fs::path& path) {
  auto text = ReadFile(path);
  if (!text) return std::nullopt;
  return ParseCount(*text);
}

std::optional<int64_t> MemInfoField(const std::string& meminfo, std::string_view name) {
  std::istringstream lines(meminfo);
  std::string line;
  while (std::getline(lines, line)) {
    std::string_view view(line);
    if (view.size() <= name.size() || view.substr(0, name.size()) != name || view[name.size()] != ':') continue;
    view.remove_prefix(name.size() + 1);
    view = Trim(view);
    if (view.ends_with("kB")) view = Trim(view.substr(0, view.size() - 2));
    auto kib = ParseCount(view);
    if (!kib || *kib > std::numeric_limits<int64_t>::max() / 1024) return std::nullopt;
    return *kib * 1024;
  }
  return std::nullopt;
}

struct CgroupFolder {
  fs::path root;  // mount point of the hierarchy
  fs::path path;  // the process's cgroup inside it, "/..." as the kernel writes it
  const char* limit_file;
  const char* usage_file;
};

CgroupFolder FindCgroup(const fs::path& proc_root, const fs::path& cgroup_root) {
  std::optional<std::string> v1_path;
  std::optional<std::string> v2_path;
  if (auto self = ReadFile(proc_root / "self" / "cgroup")) {
    std::istringstream lines(*self);
    std::string line;
    while (std::getline(lines, line)) {
      auto first = line.find(':');
      auto second = first == std::string::npos ? std::string::npos : line.find(':', first + 1);
      if (second == std::string::npos) continue;
      std::string controllers = line.substr(first + 1, second - first - 1);
      std::string path = line.substr(second + 1);
      if (line.compare(0, first, "0") == 0 && controllers.empty()) {
        v2_path = path;
        continue;
      }
      std::istringstream names(controllers);
      std::string name;
      while (std::getline(names, name, ',')) {
        if (name == "memory") v1_path = path;
      }
    }
  }
  std::error_code error;
  if (v1_path || (!v2_path && fs::is_directory(cgroup_root / "memory", error))) {
    return CgroupFolder{cgroup_root / "memory", v1_path.value_or("/"), "memory.limit_in_bytes",
                        "memory.usage_in_bytes"};
  }
  fs::path unified =
      fs::exists(cgroup_root / "cgroup.controllers", error) || !fs::is_directory(cgroup_root / "unified", error)
          ? cgroup_root
          : cgroup_root / "unified";
  return CgroupFolder{unified, v2_path.value_or("/"), "memory.max", "memory.current"};
}

// The least room (limit - usage) over the cgroup and its ancestors that set
// a limit.
std::optional<int64_t> CgroupRoom(const CgroupFolder& cgroup) {
  std::error_code error;
  fs::path relative = cgroup.path.lexically_normal().relative_path();
  if (!relative.empty() && !relative.has_filename()) relative = relative.parent_path();
  // A path that climbs out of the tree, or that this mount does not show,
  // falls back to the root.
  if (!relative.empty() && (*relative.begin() == ".." || !fs::is_directory(cgroup.root / relative, error))) {
    relative.clear();
  }
  std::optional<int64_t> room;
  for (;;) {
    fs::path level = relative.empty() ? cgroup.root : cgroup.root / relative;
    auto limit = ReadCount(level / cgroup.limit_file);
    auto usage = ReadCount(level / cgroup.usage_file);
    if (limit && usage) {
      int64_t here = std::max<int64_t>(*limit - *usage, 0);
      room = room ? std::min(*room, here) : here;
    }
    if (relative.empty()) break;
    relative = relative.parent_path();
  }
  return room;
}

}  // namespace

int64_t ReadAvailableMemory(const fs::path& proc_root, const fs::path& cgroup_root) {
  std::optional<int64_t> available;
  if (auto meminfo = ReadFile(proc_root / "meminfo")) {
    available = MemInfoField(*meminfo, "MemAvailable");
    if (!available) available = MemInfoField(*meminfo, "MemFree");
  }
  if (auto room = CgroupRoom(FindCgroup(proc_root, cgroup_root))) {
    available = available ? std::min(*available, *room) : *room;
  }
  return available.value_or(0);
}

}  // namespace platform
