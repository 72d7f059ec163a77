// Snapshots of a session's page set.
#include "tests/storage/test_engine/session_pages_snapshot.h"

namespace roz::test {

// Copies a session's pages out of the manager by value and prints such a copy. Dirty pages go into
// a map by page number, so their order in the manager doesn't matter to a comparison; the added
// and removed lists keep theirs.
SessionPagesSnapshot TakeSessionPagesSnapshot(const TABSPageManager& manager, int32_t session_id) {
  SessionPagesSnapshot snapshot;
  const TABSSessionPages* pages = manager.FindSessionPages(session_id);
  // A session unknown to the manager gives the same empty snapshot as one whose lists are empty.
  if (pages == nullptr) return snapshot;
  for (const TABSPage* page : pages->DirtyPages) {
    auto& copy = snapshot.DirtyPages[page->PageNo];
    copy.Bytes.assign(page->Buffer(), page->Buffer() + manager.PageSize());
    copy.Dirty = page->Dirty;
  }
  snapshot.AddedPages = pages->AddedPages;
  snapshot.RemovedPages = pages->RemovedPages;
  return snapshot;
}

std::ostream& operator<<(std::ostream& out, const SessionPagesSnapshot& snapshot) {
  out << "dirty {";
  for (const auto& [page_no, page] : snapshot.DirtyPages) out << ' ' << page_no << (page.Dirty ? "" : "(clean)");
  out << " } added {";
  for (int32_t page_no : snapshot.AddedPages) out << ' ' << page_no;
  out << " } removed {";
  for (int32_t page_no : snapshot.RemovedPages) out << ' ' << page_no;
  return out << " }";
}

}  // namespace roz::test
