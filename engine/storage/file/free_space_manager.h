// TABSDatabaseFreeSpaceManager: which pages of a disk database are in use.
//
// Two kinds of map pages live inside the file, never enciphered and never
// handed out through the page cache:
//
// PFS page k (page type 3) is page k * PagesPerPFS, PagesPerPFS =
// PageDataSize * 8. Bit b (least significant first) of data byte i is page
// k * PagesPerPFS + i * 8 + b: 1 in use, 0 free.
//
// EAM page k (page type 2) is page k * PagesPerEAM, or the page after when
// that is a PFS page; PagesPerEAM = PageDataSize * 4 * PagesPerExtent. Data
// byte i holds extents i * 4 .. i * 4 + 3 of the page (counted from
// k * PageDataSize * 4), two bits each from bit 0: 0 never set, 1 the
// extent has a free page, 3 every page of the extent is in use. Extent x
// covers pages x * E .. x * E + E - 1.
//
// Every allocation and release is written at once (map pages and header)
// under the database lock, outside any session's transaction. In
// single-user mode the map pages read or written stay in memory. The file
// grows by about a tenth and shrinks by whole growth steps, never leaving
// it ending on a map page.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace roz {

class TABSFilePageManager;
class TABSPage;

class TABSDatabaseFreeSpaceManager {
 public:
  explicit TABSDatabaseFreeSpaceManager(TABSFilePageManager& manager);
  ~TABSDatabaseFreeSpaceManager();

  int32_t AllocatePage();
  void FreePage(int32_t page_no);

  // Frees of one commit, under the database lock the caller holds for the
  // whole scope: the header is read at the start and written at the end,
  // not around every page. A scope left by an exception writes nothing
  // more; the highest used page it may leave too high only makes a later
  // search start higher.
  class FreeBatch {
   public:
    explicit FreeBatch(TABSDatabaseFreeSpaceManager& manager);
    ~FreeBatch() { manager_.batching_ = false; }
    FreeBatch(const FreeBatch&) = delete;
    FreeBatch& operator=(const FreeBatch&) = delete;
    // Writes the header when a free changed it.
    void Finish();

   private:
    TABSDatabaseFreeSpaceManager& manager_;
  };
  bool IsServicePage(int64_t page_no) const;
  void CheckNotServicePage(int32_t page_no) const;
  bool IsPageUsed(int32_t page_no);
  void LoadHeader();
  void SaveHeader();
  int32_t GrowStep() const;

  int64_t PfsPageNo(int64_t index) const { return index * pages_per_pfs_; }
  int64_t EamPageNo(int64_t index) const;

  int64_t PagesPerExtent() const { return pages_per_extent_; }
  int64_t PagesPerPFS() const { return pages_per_pfs_; }
  int64_t PagesPerEAM() const { return pages_per_eam_; }
  int32_t PageCount() const { return page_count_; }
  int32_t LastUsedPageNo() const { return last_used_page_no_; }

  bool RepairMode = false;

 private:
  void ReloadHeader();
  std::unique_ptr<TABSPage> ReadMapPage(int64_t page_no, uint16_t type, int32_t code);
  // The map page, kept between uses in single-user mode; otherwise read
  // into `holder`, which then owns it.
  TABSPage& MapPage(int64_t page_no, uint16_t type, int32_t code, std::unique_ptr<TABSPage>& holder);
  template <typename Work>
  auto KeepingMapsTrue(Work work);
  void FreeLocked(int32_t page_no);
  void WriteMapPage(TABSPage& page);
  int32_t FindFreePage();
  int32_t SearchEam(int64_t eam_index);
  int32_t GrowAndAllocate();
  void SetPfsBit(int32_t page_no, bool used, bool check);
  void UpdateExtentState(int32_t page_no);
  void SetPageUsed(int32_t page_no, bool used);
  int32_t FindLastUsedPage();

  TABSFilePageManager& manager_;
  int64_t pages_per_extent_;
  int64_t pages_per_pfs_;
  int64_t extents_per_eam_;
  int64_t pages_per_eam_;
  int32_t page_count_ = 0;
  int32_t last_used_page_no_ = -1;
  std::unordered_map<int64_t, std::unique_ptr<TABSPage>> map_pages_;
  bool batching_ = false;        // a FreeBatch is open
  bool header_changed_ = false;  // a free in the batch left the header to write
};

}  // namespace roz
