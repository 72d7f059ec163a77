// TABSJournal: the rollback journal that makes a commit atomic.
//
// Beside the database file lies "<database file>-journal", created with
// the database file's mode. Before a commit overwrites a page of the
// committed state, the page's bytes as they are on disk (still enciphered)
// go into the journal; a crash before the commit point is undone from it
// at the next open, commit or table lock. Format (little-endian):
//
//   offset  width     field
//   0       8         magic "ROZJRNL1"
//   8       u32       version, 1
//   12      u16       page size
//   14      u16       reserved, 0
//   16      i64       H, the offset of the database header in its file
//   24      76        the database header as it was before the commit
//   100     records   per page: i32 page number, then page-size bytes
//   end     u32       record count
//           u32       block CRC-32 (from 0) of every byte before it
//
// A journal is hot when it is complete (size and CRC agree), its saved
// header's commit counter equals the database header's and the database
// header's state is 1 (a commit was being written). An incomplete or stale
// journal is emptied and the database is left alone. An empty journal is
// the normal state between commits.
//
// Commit order: journal the pre-images and sync it (and the folder when
// the journal is new); header state 1, the pages in ascending order
// (adjacent ones in one write), sync; header with counter + 1 and state 2,
// sync (the commit point); empty the journal. Pages the commit removes are
// freed by the owner only after that.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "engine/core/memory/memory_manager.h"
#include "platform/os/file.h"

namespace roz {

// Native codes of the journal.
inline constexpr int32_t kJournalIoCode = 10544;
inline constexpr int32_t kJournalRollbackFailedCode = 10545;
inline constexpr int32_t kHotJournalReadOnlyCode = 10546;

// The database header fields the journal reads and keeps.
namespace journal_header {
inline constexpr int32_t kSize = 76;
inline constexpr int32_t kPageCountOffset = 30;
inline constexpr int32_t kLastUsedPageOffset = 34;
inline constexpr int32_t kCommitCounterOffset = 38;
inline constexpr int32_t kStateOffset = 42;
inline constexpr uint8_t kStateConsistent = 2;
inline constexpr uint8_t kStateCommitting = 1;
}  // namespace journal_header

// The database file as the journal reaches it.
class TABSJournalTarget {
 public:
  virtual ~TABSJournalTarget() = default;
  // Exact transfers; raise on failure.
  virtual void ReadAt(void* buffer, int64_t offset, int32_t count) = 0;
  virtual void WriteAt(const void* buffer, int64_t offset, int32_t count) = 0;
  virtual void SyncData() = 0;
};

struct TABSJournalLayout {
  int64_t HeaderOffset = 0;  // H
  int64_t PagesOffset = 0;   // file offset of page 0
  uint16_t PageSize = 0;
  int64_t PageOffset(int32_t page_no) const { return PagesOffset + static_cast<int64_t>(page_no) * PageSize; }
};

// One page a commit writes. Pages that were free before the commit need
// no pre-image: nothing of the committed state lives in them.
struct TABSJournalPage {
  int32_t PageNo = -1;
  // PageSize bytes as they go to the file; nil to ask the commit's source
  // for them when the page is written.
  const uint8_t* Bytes = nullptr;
  bool InCommittedState = true;
};

// Gives the bytes of the page at an index of the commit's list; they stay
// valid until the next call. A commit of many pages need not hold them all.
using TABSJournalPageSource = std::function<const uint8_t*(size_t index)>;

class TABSJournal {
 public:
  TABSJournal(std::string database_path, const TABSJournalLayout& layout);
  TABSJournal(const TABSJournal&) = delete;
  TABSJournal& operator=(const TABSJournal&) = delete;

  static std::string PathFor(const std::string& database_path) { return database_path + "-journal"; }
  const std::string& Path() const { return path_; }

  // Writes one commit to `target` (pages in ascending order). `header` is
  // the database header read under the database lock; on return it is the
  // committed header. A failure after the journal is synced rolls the
  // file back from the journal and raises; when even that fails, raises
  // 10545 and the owner must refuse writes until it reopens the file.
  // Pages without bytes take them from `source`, one at a time.
  void Commit(TABSJournalTarget& target, uint8_t* header, std::span<const TABSJournalPage> pages,
              const TABSJournalPageSource& source = {});

  struct Recovery {
    bool Found = false;          // a non-empty journal was there
    int32_t PagesRestored = -1;  // -1 when nothing was restored
  };
  // Whether the journal is hot against the current header.
  bool IsHot(const uint8_t* current_header);
  // Restores a hot journal into `target` and empties it; empties an
  // incomplete or stale one. `header` (in: the current header) becomes the
  // restored header: the saved one in state 2, keeping the current page
  // count and highest used page. `read_only` refuses a hot journal (10546).
  Recovery Recover(TABSJournalTarget& target, uint8_t* header, bool read_only);
  // Removes the journal file (the last session closed the database).
  void Remove() noexcept;

  // Off for a file that nothing relies on yet (one being built before it
  // takes its place): commits go the same way but nothing is synced. A
  // process that dies still leaves every write in the file; only a power
  // cut can lose them. On by default.
  void SetSyncing(bool on) { syncing_ = on; }

  // Bytes and data syncs of the latest commit, for the benchmark.
  int64_t LastCommitBytes() const { return last_commit_bytes_; }
  int32_t LastCommitSyncs() const { return last_commit_syncs_; }

 private:
  static constexpr int32_t kHeaderSize = 100;
  // Adjacent pages are read for their pre-images, and written, in runs of
  // up to this many.
  static constexpr int32_t kRunPages = 64;
  static constexpr int32_t kRecordHeader = 4;
  static constexpr int32_t kTrailerSize = 8;

  bool StillLinked();
  bool OpenExisting();
  void OpenForWriting();
  void WriteJournal(TABSJournalTarget& target, const uint8_t* header, std::span<const TABSJournalPage> pages);
  // The pages in ascending order, adjacent ones in one write each.
  void WritePages(TABSJournalTarget& target, std::span<const TABSJournalPage> pages,
                  const TABSJournalPageSource& source);
  uint8_t* RunBuffer();
  void Append(const void* bytes, size_t count);
  void FlushBuffer();
  void Empty();
  // Reads and checks the whole journal; false when incomplete.
  bool ReadComplete(MemBlock& contents, int64_t& size);
  void Restore(TABSJournalTarget& target, const uint8_t* contents, int64_t size, uint8_t* header);
  void SyncJournal();
  void SyncTarget(TABSJournalTarget& target);

  std::string database_path_;
  std::string path_;
  TABSJournalLayout layout_;
  platform::File file_;
  MemBlock buffer_;
  MemBlock run_;  // kRunPages pages, kept between commits
  size_t buffered_ = 0;
  int64_t written_ = 0;
  uint32_t crc_ = 0;
  int64_t last_commit_bytes_ = 0;
  int32_t last_commit_syncs_ = 0;
  bool syncing_ = true;
};

}  // namespace roz
