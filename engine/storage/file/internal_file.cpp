// The page-chain layout both kinds of internal file share.
#include "engine/storage/file/internal_file.h"

#include <algorithm>

#include "engine/core/errors/exception.h"
#include "engine/core/values/little_endian.h"
#include "engine/storage/file/file_page_manager.h"
#include "engine/storage/file/free_space_manager.h"

namespace roz {

namespace internal_file {

constexpr int32_t kInvalidFormatCode = 20237;

int64_t PageLimit(TABSFilePageManager& manager) {
  // The division drops an incomplete page at the end of the file, so only whole pages count here.
  int64_t by_size = (manager.File().GetSize() - manager.PagesOffset()) / manager.PageSize();
  return std::max<int64_t>(manager.Header().PageCount, by_size);
}

void RaiseInvalidFormat() { throw EABSException(kInvalidFormatCode, "Invalid database format"); }

void StoreDataHeader(uint8_t* data, uint32_t stored_size, uint32_t data_size, uint8_t algorithm) {
  data[0] = kInternalHeaderSize;
  StoreLE<uint32_t>(data + 1, stored_size);
  StoreLE<uint32_t>(data + 5, data_size);
  data[9] = algorithm;
}

// The data header is counted in and the result rounded up, so an empty file still takes one page.
// With 4000 data bytes per page, 3990 stored bytes give 1 page and 3991 give 2.
int32_t PagesForSize(int64_t stored_size, int32_t page_data_size) {
  return static_cast<int32_t>((stored_size + kInternalHeaderSize + page_data_size - 1) / page_data_size);
}

}  // namespace internal_file

void CheckInternalStartPage(TABSFilePageManager& manager, int32_t page_no) {
  // The range test runs first, so the map-page question is asked only about numbers within the
  // limit. A start page of -1 fails here too.
  if (page_no < 0 || page_no >= internal_file::PageLimit(manager) ||
      manager.FreeSpaceManager().IsServicePage(page_no)) {
    internal_file::RaiseInvalidFormat();
  }
}

}  // namespace roz
