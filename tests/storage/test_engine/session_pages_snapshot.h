// A copy of everything a page cache holds for one session: its changed
// pages with their bytes and Dirty bytes, and its added and removed page
// numbers. Tests compare two of them to see that a failed step left the
// session's pages as they were.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <vector>

#include "engine/storage/pages/page_manager.h"

namespace roz::test {

struct SessionPagesSnapshot {
  struct Page {
    std::vector<uint8_t> Bytes;
    bool Dirty = false;
    bool operator==(const Page&) const = default;
  };
  std::map<int32_t, Page> DirtyPages;
  std::vector<int32_t> AddedPages;
  std::vector<int32_t> RemovedPages;
  bool operator==(const SessionPagesSnapshot&) const = default;
};

SessionPagesSnapshot TakeSessionPagesSnapshot(const TABSPageManager& manager, int32_t session_id);

std::ostream& operator<<(std::ostream& out, const SessionPagesSnapshot& snapshot);

}  // namespace roz::test
