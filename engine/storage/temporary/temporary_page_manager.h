// TABSTemporaryPageManager: the page store of temporary tables' indexes and
// of a disk table's temporary indexes.
//
// Pages numbered below MaxMemoryPages (a tenth of the available memory) are
// kept by an in-memory store and used in place; once the numbers reach that
// limit every later page goes to an unnamed temporary file, page n at byte
// n x 4096. In-memory mode keeps every page in memory and never makes a
// file. Pages have no header, so no page type is checked.
//
// A session rollback keeps the pages as they stand, as a commit does: the
// in-memory part is changed in place and cannot be taken back page by page.
// Indexes built here count as stale after a rollback of their table and are
// rebuilt before use.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/containers/bit_array.h"
#include "engine/core/streams/file_stream.h"
#include "engine/storage/memory/memory_page_manager.h"
#include "engine/storage/pages/page_manager.h"

namespace roz {

enum class TTempPagesInMemory : bool { No = false, Yes = true };

class TABSTemporaryPageManager : public TABSPageManager {
 public:
  static constexpr uint16_t kPageSize = 4096;

  explicit TABSTemporaryPageManager(TTempPagesInMemory in_memory);
  ~TABSTemporaryPageManager() override;

  void AllocatePage(TABSPage& page) override;
  void FreePage(int32_t page_no) override;
  bool ReadPage(TABSPage& page) override;
  void WritePage(TABSPage& page) override;

  // The session's changes stay, exactly as Commit keeps them.
  void Rollback(int32_t session_id) override { Commit(session_id); }

  bool InMemory() const { return in_memory_; }
  int32_t MaxMemoryPages() const { return max_memory_pages_; }
  int32_t NextPageNo() const { return next_page_no_; }
  // Pages allocated now, and those of them that live in the spill file.
  int32_t PagesInFile() const { return pages_in_file_; }
  bool HasSpillFile() const { return spill_ != nullptr; }
  // The spill file's size in bytes, 0 without one.
  int64_t SpillFileSize();

  // The limit from a tenth of the available memory, clamped to 0..INT32_MAX.
  static int32_t ComputeMaxMemoryPages();

 private:
  bool IsFilePage(int32_t page_no) const { return !in_memory_ && page_no >= max_memory_pages_; }
  bool IsUsed(int32_t page_no) const;
  void MarkUsed(int32_t page_no);
  TABSFileStream& SpillStream();

  TABSBitsArray used_pages_;  // sized ahead geometrically; NextPageNo bounds the numbers
  int32_t next_page_no_ = 0;
  std::unique_ptr<TABSFileStream> spill_;
  int64_t spill_size_ = 0;  // as last set, so that an allocation asks the system nothing
  int32_t max_memory_pages_;
  std::unique_ptr<TABSMemoryPageManager> memory_pages_;
  bool in_memory_;
  int32_t pages_in_file_ = 0;
};

}  // namespace roz
