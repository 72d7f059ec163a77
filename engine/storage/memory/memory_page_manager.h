// TABSMemoryPageManager: the page store of an in-memory table's indexes.
//
// Every page number has one page-size buffer that lives as long as the
// manager; a freed number keeps its buffer and is handed out again, lowest
// first. Pages are used in place: a page read from the store points at the
// stored buffer, so the page cache never copies page data. For the same
// reason a session rollback keeps the pages as they stand, as a commit
// does: parents changed in place would otherwise point at freed pages.
//
// Stream form (little-endian):
//   Int32  Capacity
//   Int32  HighestPageNo
//   Int32  GrowStep
//   u16    page size
//   u16    page header size
//   Int32  page count
//   bits   UsedPages in the bit array's stream form
//   bytes  Capacity page buffers of page-size bytes each
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/containers/bit_array.h"
#include "engine/core/memory/memory_manager.h"
#include "engine/storage/pages/page_manager.h"

namespace roz {

class TABSMemoryPageManager : public TABSPageManager {
 public:
  static constexpr uint16_t kPageSize = 4096;
  static constexpr int32_t kGrowStep = 50;

  TABSMemoryPageManager();
  ~TABSMemoryPageManager() override;

  void LoadFromStream(TABSStream& stream) override;
  void SaveToStream(TABSStream& stream) override;
  void AllocatePage(TABSPage& page) override;
  // A number that is not in use is left alone: freeing it twice frees it once.
  void FreePage(int32_t page_no) override;
  bool ReadPage(TABSPage& page) override;
  void WritePage(TABSPage& page) override;

  // The session's changes stay, exactly as Commit keeps them: the pages
  // were changed in place and the records they index are not undone.
  void Rollback(int32_t session_id) override { Commit(session_id); }

  bool IsPageUsed(int32_t page_no) const;
  int32_t Capacity() const { return capacity_; }
  int32_t HighestPageNo() const { return highest_page_no_; }
  // The stored buffer of a page number (allocated or freed), or nil.
  const uint8_t* StoredBuffer(int32_t page_no) const;

 private:
  void GrowCapacity(int32_t page_no);
  void GrowBuffers(int32_t page_no);

  TABSBitsArray used_pages_;
  int32_t capacity_ = 0;
  int32_t highest_page_no_ = -1;
  int32_t grow_step_ = kGrowStep;
  std::vector<MemBlock> page_buffers_;
};

}  // namespace roz
