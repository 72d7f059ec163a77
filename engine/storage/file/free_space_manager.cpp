// TABSDatabaseFreeSpaceManager: PFS and EAM maps, growth and shrinking.
#include "engine/storage/file/free_space_manager.h"

#include <algorithm>
#include <cstring>

#include "engine/core/errors/exception.h"
#include "engine/storage/file/file_page_manager.h"
#include "engine/storage/pages/page.h"
#include "engine/storage/pages/page_header.h"
#include "engine/storage/pages/page_type_names.h"

namespace roz {

namespace {

// Hands out and takes back pages of the database file, keeping two levels of maps in step with the
// header's page count and highest used page. An allocation goes from extent state to page bit and,
// failing that, grows the file and writes the map pages the new range needs. A free clears the
// bit, recounts the extent and may cut an unused tail. Both run under the database lock on
// page_count_ and last_used_page_no_, working copies that are loaded from the header first and
// saved to it afterwards.
constexpr uint8_t kExtentHasFree = 1;
constexpr uint8_t kExtentFull = 3;

constexpr int32_t kAllocateLockCode = 20231;
constexpr int32_t kFreeLockCode = 20232;
constexpr int32_t kServicePageCode = 30434;
constexpr int32_t kPageAlreadyUsedCode = 30425;
constexpr int32_t kPageAlreadyFreeCode = 30427;
constexpr int32_t kSetBitOutOfRangeCode = 30430;
constexpr int32_t kExtentOutOfRangeCode = 30431;

// A map page of the wrong type, by the routine that read it.
constexpr int32_t kSearchMapPageCode = 30423;
constexpr int32_t kSetBitMapPageCode = 30424;
constexpr int32_t kExtentMapPageCode = 30428;
constexpr int32_t kQueryMapPageCode = 30430;
constexpr int32_t kLastUsedMapPageCode = 30432;

// Index of the lowest clear bit of data[0 .. size), or -1; full bytes are
// skipped eight at a time.
int64_t LowestClearBit(const uint8_t* data, int32_t size) {
  int32_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, data + i, 8);
    if (word != ~uint64_t{0}) break;
  }
  for (; i < size; ++i) {
    if (data[i] != 0xFF) {
      // The byte is not 0xFF, so the complement is nonzero, as __builtin_ctz requires. For data
      // {0xFF, 0x07} it is 0xF8 at i = 1, giving 8 + 3 = 11.
      uint8_t clear = static_cast<uint8_t>(~data[i]);
      return int64_t{i} * 8 + __builtin_ctz(clear);
    }
  }
  return -1;
}

bool GetBit(const uint8_t* data, int64_t bit) { return (data[bit / 8] >> (bit % 8)) & 1; }

}  // namespace

// pages_per_eam_ uses two members that must be declared before it. With 4000 data bytes per page
// and 8 pages per extent, a PFS page maps 32000 pages and an EAM page 16000 extents, or 128000
// pages.
TABSDatabaseFreeSpaceManager::TABSDatabaseFreeSpaceManager(TABSFilePageManager& manager)
    : manager_(manager),
      pages_per_extent_(manager.Header().PagesPerExtent),
      pages_per_pfs_(int64_t{manager.PageDataSize()} * 8),
      extents_per_eam_(int64_t{manager.PageDataSize()} * 4),
      pages_per_eam_(extents_per_eam_ * pages_per_extent_),
      page_count_(manager.Header().PageCount),
      last_used_page_no_(manager.Header().LastUsedPageNo) {}

// Defined here because destroying the unique_ptr values of map_pages_ needs the full TABSPage,
// which the class header only forward-declares.
TABSDatabaseFreeSpaceManager::~TABSDatabaseFreeSpaceManager() = default;

// PagesPerEAM / PagesPerPFS equals PagesPerExtent / 2, so with an even extent size every EAM page
// would land on a PFS page and moves up by one. EAM page 0 is page 1 for any extent size.
int64_t TABSDatabaseFreeSpaceManager::EamPageNo(int64_t index) const {
  int64_t page_no = index * pages_per_eam_;
  return page_no % pages_per_pfs_ == 0 ? page_no + 1 : page_no;
}

bool TABSDatabaseFreeSpaceManager::IsServicePage(int64_t page_no) const {
  if (page_no < 0) return false;
  if (page_no % pages_per_pfs_ == 0 || page_no % pages_per_eam_ == 0) return true;
  // An EAM page moved up by one: the page before it starts both a PFS and an EAM range, as page 0
  // does for page 1.
  return (page_no - 1) % pages_per_pfs_ == 0 && (page_no - 1) % pages_per_eam_ == 0;
}

void TABSDatabaseFreeSpaceManager::CheckNotServicePage(int32_t page_no) const {
  if (IsServicePage(page_no)) {
    throw EABSException(kServicePageCode, "Cannot delete PFS or EAM page. PageNo=%d", {page_no});
  }
}

// Also the unit in which FreeLocked cuts the file. With 8 pages per extent, 1000 pages give a step
// of 100, but 50 pages give 8, not 5.
int32_t TABSDatabaseFreeSpaceManager::GrowStep() const {
  if (page_count_ == 0) return 6;
  return static_cast<int32_t>(std::max<int64_t>(page_count_ / 10, pages_per_extent_));
}

void TABSDatabaseFreeSpaceManager::LoadHeader() {
  // Called after the file changed under the manager (a journal rolled
  // back, a trim): what it kept of the maps may be stale.
  map_pages_.clear();
  ReloadHeader();
}

// Overwrites the working copies, so changes not yet passed to SaveHeader are lost. An open batch
// must therefore not come through here between its frees.
void TABSDatabaseFreeSpaceManager::ReloadHeader() {
  manager_.ReadHeader();
  page_count_ = manager_.Header().PageCount;
  last_used_page_no_ = manager_.Header().LastUsedPageNo;
}

void TABSDatabaseFreeSpaceManager::SaveHeader() {
  TABSDatabaseHeader& header = manager_.Header();
  header.PageCount = page_count_;
  header.LastUsedPageNo = last_used_page_no_;
  manager_.WriteHeader(true);
}

std::unique_ptr<TABSPage> TABSDatabaseFreeSpaceManager::ReadMapPage(int64_t page_no, uint16_t type, int32_t code) {
  auto page = std::make_unique<TABSPage>(manager_);
  page->PageNo = static_cast<int32_t>(page_no);
  manager_.ReadPage(*page);
  CheckPageType(page_header::PageType(page->Header()), type, code);
  return page;
}

// The reference lasts only until the holder is reused or the kept pages are cleared, so a caller
// needing an EAM and a PFS page together passes a holder for each. Keeping another page does not
// move the first, since the map stores pointers.
TABSPage& TABSDatabaseFreeSpaceManager::MapPage(int64_t page_no, uint16_t type, int32_t code,
                                                std::unique_ptr<TABSPage>& holder) {
  // Without other processes only this manager writes map pages, so what it
  // read or wrote is what the file holds: every allocation read five map
  // pages otherwise. Other processes' allocations make every read fresh.
  if (manager_.MultiUser) {
    map_pages_.clear();
    holder = ReadMapPage(page_no, type, code);
    return *holder;
  }
  auto found = map_pages_.find(page_no);
  if (found != map_pages_.end()) {
    CheckPageType(page_header::PageType(found->second->Header()), type, code);
    return *found->second;
  }
  std::unique_ptr<TABSPage>& kept = map_pages_[page_no];
  try {
    kept = ReadMapPage(page_no, type, code);
  } catch (...) {
    // operator[] has already made an entry with a null pointer; left behind, the next call would
    // find and dereference it.
    map_pages_.erase(page_no);
    throw;
  }
  return *kept;
}

template <typename Work>
auto TABSDatabaseFreeSpaceManager::KeepingMapsTrue(Work work) {
  // A map page changed in memory whose write failed would differ from the
  // file: on any failure the kept pages go, and the next use reads them.
  try {
    return work();
  } catch (...) {
    map_pages_.clear();
    throw;
  }
}

void TABSDatabaseFreeSpaceManager::WriteMapPage(TABSPage& page) { manager_.WritePage(page); }

// The lock spans the header reload, the map changes and the header write, so what the search saw
// still holds when the page is marked. FindFreePage and GrowAndAllocate both return a page already
// marked used.
int32_t TABSDatabaseFreeSpaceManager::AllocatePage() {
  TABSDatabaseLockHolder lock(manager_, kAllocateLockCode);
  return KeepingMapsTrue([this] {
    ReloadHeader();
    int32_t page_no = FindFreePage();
    if (page_no < 0) page_no = GrowAndAllocate();
    last_used_page_no_ = std::max(last_used_page_no_, page_no);
    SaveHeader();
    return page_no;
  });
}

// Tries the last EAM range first, then the others from 0 upward. With no data page in use the
// search is skipped, and GrowAndAllocate writes the maps anew from index 0.
int32_t TABSDatabaseFreeSpaceManager::FindFreePage() {
  if (last_used_page_no_ == -1 || page_count_ <= 0) return -1;
  int64_t last_eam = (page_count_ - 1) / pages_per_eam_;
  int32_t page_no = SearchEam(last_eam);
  for (int64_t k = 0; page_no < 0 && k < last_eam; ++k) page_no = SearchEam(k);
  if (page_no >= 0) SetPageUsed(page_no, true);
  return page_no;
}

// Picks the first extent with a state below 2, then the lowest clear bit of the PFS page covering
// it. That bit search spans the whole PFS page, so the result need not lie in the chosen extent.
int32_t TABSDatabaseFreeSpaceManager::SearchEam(int64_t eam_index) {
  int64_t eam_page_no = EamPageNo(eam_index);
  if (eam_page_no >= page_count_) return -1;
  std::unique_ptr<TABSPage> eam_holder;
  TABSPage& eam = MapPage(eam_page_no, ptEAM, kSearchMapPageCode, eam_holder);
  const uint8_t* data = eam.Data();
  int32_t size = eam.DataSize();
  int64_t extent = -1;
  for (int32_t i = 0; i < size && extent < 0; ++i) {
    if (data[i] == 0xFF) continue;
    for (int k = 0; k < 4; ++k) {
      if (((data[i] >> (2 * k)) & 3) < 2) {
        extent = eam_index * extents_per_eam_ + int64_t{i} * 4 + k;
        break;
      }
    }
  }
  if (extent < 0) return -1;
  int64_t first_pfs = extent * pages_per_extent_ / pages_per_pfs_;
  int64_t last_pfs = (extent * pages_per_extent_ + pages_per_extent_ - 1) / pages_per_pfs_;
  int64_t found = -1;
  for (int64_t k = first_pfs; k <= last_pfs; ++k) {
    if (PfsPageNo(k) >= page_count_) break;
    std::unique_ptr<TABSPage> pfs_holder;
    TABSPage& pfs = MapPage(PfsPageNo(k), ptPFS, kSearchMapPageCode, pfs_holder);
    int64_t bit = LowestClearBit(pfs.Data(), pfs.DataSize());
    if (bit >= 0) found = PfsPageNo(k) + bit;
  }
  // Map entries past the end of the file can read as free too. Such a hit is no page yet, and -1
  // lets the caller look elsewhere or grow.
  return found >= 0 && found < page_count_ ? static_cast<int32_t>(found) : -1;
}

// The file grows first, then the new map pages are written, and only then are bits and extent
// states set, because those steps read the map pages back and check their type. In an empty file
// pages 0 and 1 are map pages, so page 2 is the first handed out.
int32_t TABSDatabaseFreeSpaceManager::GrowAndAllocate() {
  bool empty = last_used_page_no_ == -1 || page_count_ == 0;
  int64_t old_last_pfs = empty ? -1 : (page_count_ - 1) / pages_per_pfs_;
  int64_t old_last_eam = empty ? -1 : (page_count_ - 1) / pages_per_eam_;
  int64_t new_page = int64_t{last_used_page_no_} + 1;
  while (IsServicePage(new_page)) ++new_page;
  int64_t count = GrowStep();
  if (page_count_ + count <= new_page) count = new_page - page_count_ + 1;
  while (IsServicePage(page_count_ + count - 1)) ++count;
  // Checked before GrowFile, so a refused growth leaves the file and its maps as they were.
  if (page_count_ + count - 1 > kMaxPageNo) {
    throw EABSException(kGrowLimitCode, "Cannot grow database file beyond %d pages", {kMaxPageNo + 1});
  }
  manager_.GrowFile(static_cast<int32_t>(count));
  page_count_ = manager_.Header().PageCount;
  int64_t new_last_pfs = (page_count_ - 1) / pages_per_pfs_;
  int64_t new_last_eam = (page_count_ - 1) / pages_per_eam_;
  auto write_new_map_page = [this](int64_t page_no, uint16_t type) {
    TABSPage page(manager_);
    page.PageNo = static_cast<int32_t>(page_no);
    page.AllocBuffer();
    page_header::SetPageType(page.Header(), type);
    page.Data()[0] = 1;  // PFS: the page itself is in use; EAM: its first extent has a free page
    // A kept copy would otherwise go on answering in place of the page written here.
    map_pages_.erase(page_no);
    WriteMapPage(page);
  };
  for (int64_t k = old_last_pfs + 1; k <= new_last_pfs; ++k) write_new_map_page(PfsPageNo(k), ptPFS);
  for (int64_t k = old_last_eam + 1; k <= new_last_eam; ++k) write_new_map_page(EamPageNo(k), ptEAM);
  for (int64_t k = old_last_eam + 1; k <= new_last_eam; ++k) {
    // After a shrink the bit of an EAM page that does not start a PFS
    // range may still be set: marking a map page is idempotent.
    SetPfsBit(static_cast<int32_t>(EamPageNo(k)), true, false);
    UpdateExtentState(static_cast<int32_t>(EamPageNo(k)));
  }
  // The bit of a new PFS page was set directly in its data, without a recount of its extent. With
  // one page per extent, that extent is already full.
  for (int64_t k = old_last_pfs + 1; k <= new_last_pfs; ++k) UpdateExtentState(static_cast<int32_t>(PfsPageNo(k)));
  SetPageUsed(static_cast<int32_t>(new_page), true);
  return static_cast<int32_t>(new_page);
}

// Page 11 is bit 3 of byte 1, mask 8. With check set, using a used page or freeing a free one
// throws before anything changes; without it, a bit already as wanted causes no write.
void TABSDatabaseFreeSpaceManager::SetPfsBit(int32_t page_no, bool used, bool check) {
  if (page_no < 0 || page_no >= page_count_) {
    throw EABSException(kSetBitOutOfRangeCode, "Page: %d cannot be addressed. TotalPageCount=%d",
                        {page_no, page_count_});
  }
  std::unique_ptr<TABSPage> holder;
  TABSPage& pfs = MapPage(PfsPageNo(page_no / pages_per_pfs_), ptPFS, kSetBitMapPageCode, holder);
  int64_t bit = page_no % pages_per_pfs_;
  uint8_t& byte = pfs.Data()[bit / 8];
  uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
  bool was_used = (byte & mask) != 0;
  if (check && used && was_used) throw EABSException(kPageAlreadyUsedCode, "Page: %d already used", {page_no});
  if (check && !used && !was_used) throw EABSException(kPageAlreadyFreeCode, "Page: %d already free", {page_no});
  if (was_used == used) return;
  byte = used ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
  manager_.WriteMapPageBytes(pfs, static_cast<int32_t>(bit / 8), 1);
}

// Recounts the extent, so the PFS bit must be changed before the call. With 8 pages per extent and
// 14 pages in the file, extent 1 covers pages 8 to 15: even with 8 to 13 in use, the absent 14 and
// 15 keep it in state 1, and a search after growth can find them.
void TABSDatabaseFreeSpaceManager::UpdateExtentState(int32_t page_no) {
  if (page_no < 0 || page_no >= page_count_) {
    throw EABSException(kExtentOutOfRangeCode, "Page: %d cannot be addressed. TotalPageCount=%d",
                        {page_no, page_count_});
  }
  int64_t eam_index = page_no / pages_per_eam_;
  std::unique_ptr<TABSPage> eam_holder;
  TABSPage& eam = MapPage(EamPageNo(eam_index), ptEAM, kExtentMapPageCode, eam_holder);
  int64_t extent = page_no / pages_per_extent_;
  // Counted from the PFS bits themselves; pages past the end of the file
  // are free. A full extent is marked full only when it truly is.
  int64_t used = 0;
  int64_t free = 0;
  std::unique_ptr<TABSPage> pfs_holder;
  TABSPage* pfs = nullptr;
  int64_t pfs_index = -1;
  for (int64_t p = extent * pages_per_extent_; p < (extent + 1) * pages_per_extent_ && !(used > 0 && free > 0);
       ++p) {
    if (p >= page_count_) {
      ++free;
      continue;
    }
    if (p / pages_per_pfs_ != pfs_index) {
      pfs_index = p / pages_per_pfs_;
      pfs = &MapPage(PfsPageNo(pfs_index), ptPFS, kExtentMapPageCode, pfs_holder);
    }
    if (GetBit(pfs->Data(), p % pages_per_pfs_)) {
      ++used;
    } else {
      ++free;
    }
  }
  uint8_t state = used > 0 && free == 0 ? kExtentFull : kExtentHasFree;
  int64_t local = extent - eam_index * extents_per_eam_;
  uint8_t& byte = eam.Data()[local / 4];
  // Local extent 5 sits in byte 1 at shift 2, where state 3 sets the bits 0x0C.
  int shift = static_cast<int>(local % 4) * 2;
  uint8_t updated = static_cast<uint8_t>((byte & ~(3u << shift)) | (state << shift));
  if (updated == byte) return;
  byte = updated;
  manager_.WriteMapPageBytes(eam, static_cast<int32_t>(local / 4), 1);
}

// The bit goes first because UpdateExtentState counts it.
void TABSDatabaseFreeSpaceManager::SetPageUsed(int32_t page_no, bool used) {
  SetPfsBit(page_no, used, true);
  UpdateExtentState(page_no);
}

bool TABSDatabaseFreeSpaceManager::IsPageUsed(int32_t page_no) {
  if (page_no < 0 || page_no >= page_count_) return false;
  std::unique_ptr<TABSPage> holder;
  TABSPage& pfs = MapPage(PfsPageNo(page_no / pages_per_pfs_), ptPFS, kQueryMapPageCode, holder);
  return GetBit(pfs.Data(), page_no % pages_per_pfs_);
}

// Walks the PFS bits downward, passing over map pages, whose bits are set though they hold no
// data. The result is -1 when no data page is in use.
int32_t TABSDatabaseFreeSpaceManager::FindLastUsedPage() {
  // Pages above the old highest used page are all free: start there.
  int64_t start = std::min<int64_t>(last_used_page_no_, page_count_ - 1);
  if (start < 0) return -1;
  for (int64_t k = start / pages_per_pfs_; k >= 0; --k) {
    std::unique_ptr<TABSPage> holder;
    const uint8_t* data = MapPage(PfsPageNo(k), ptPFS, kLastUsedMapPageCode, holder).Data();
    int64_t top = std::min<int64_t>(pages_per_pfs_ - 1, start - PfsPageNo(k));
    for (int64_t bit = top; bit >= 0; --bit) {
      // Only from a byte's top bit can all of it be skipped: bit 23 becomes 16 here and 15 by the
      // loop step, the top of the byte below.
      if (data[bit / 8] == 0 && bit % 8 == 7) {
        bit -= 7;  // a whole empty byte
        continue;
      }
      int64_t page_no = PfsPageNo(k) + bit;
      if (GetBit(data, bit) && !IsServicePage(page_no)) return static_cast<int32_t>(page_no);
    }
  }
  return -1;
}

void TABSDatabaseFreeSpaceManager::FreePage(int32_t page_no) {
  TABSDatabaseLockHolder lock(manager_, kFreeLockCode);
  KeepingMapsTrue([&] { FreeLocked(page_no); });
}

TABSDatabaseFreeSpaceManager::FreeBatch::FreeBatch(TABSDatabaseFreeSpaceManager& manager) : manager_(manager) {
  manager_.ReloadHeader();
  manager_.batching_ = true;
  manager_.header_changed_ = false;
}

void TABSDatabaseFreeSpaceManager::FreeBatch::Finish() {
  manager_.batching_ = false;
  if (manager_.header_changed_) manager_.SaveHeader();
}

// Needs the database lock. The highest used page changes only when the page freed is at or above
// it, so other frees skip the search.
void TABSDatabaseFreeSpaceManager::FreeLocked(int32_t page_no) {
  if (!batching_) ReloadHeader();
  CheckNotServicePage(page_no);
  SetPageUsed(page_no, false);
  if (page_no >= last_used_page_no_) last_used_page_no_ = FindLastUsedPage();
  int64_t step = GrowStep();
  int64_t spare = int64_t{page_count_} - 1 - last_used_page_no_;
  if (spare >= step) {
    // With 200 pages, highest used page 150 and step 20, spare is 49 and cut is 40: the file keeps
    // 160 pages, the last 9 of them free.
    int64_t cut = spare / step * step;
    // Never leave the file ending on a map page: the next growth would
    // take the map pages after it for granted.
    while (cut > 0 && IsServicePage(page_count_ - cut - 1)) cut -= step;
    // The loop may leave nothing to cut: 10 pages, none in use, with step 8 would end on EAM page
    // 1, so cut falls from 8 to 0.
    if (cut > 0) {
      manager_.TruncateFile(static_cast<int32_t>(cut));
      page_count_ = manager_.Header().PageCount;
      // Pages past the new end are gone from the file, and a later growth must not meet their old
      // contents.
      std::erase_if(map_pages_, [this](const auto& kept) { return kept.first >= page_count_; });
    }
  }
  if (batching_) {
    header_changed_ = true;
    return;
  }
  SaveHeader();
}

}  // namespace roz
