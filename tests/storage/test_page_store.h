// A page manager over page images held in memory, for tests, the probe and
// the benchmark: lowest free page number first, counted reads and writes,
// and a read, write or free that can be made to fail on request.
#pragma once

#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

#include "engine/core/errors/exception.h"
#include "engine/storage/pages/page_manager.h"

namespace roz::test {

inline constexpr int32_t kInjectedFailure = 99999;

class TestPageStore : public TABSPageManager {
 public:
  explicit TestPageStore(uint16_t page_size = 4096, uint16_t header_size = kDiskPageHeaderSize) {
    SetPageSize(page_size, header_size);
  }

  void AllocatePage(TABSPage& page) override {
    int32_t page_no = next_page_no_;
    if (!free_numbers_.empty()) {
      page_no = *free_numbers_.begin();
      free_numbers_.erase(free_numbers_.begin());
    } else {
      ++next_page_no_;
    }
    Images[page_no].assign(PageSize(), 0);
    page.PageNo = page_no;
    page.AllocBuffer();
    ++Allocations;
  }

  void FreePage(int32_t page_no) override {
    Fail(frees_until_failure_, "free");
    if (Images.erase(page_no) == 0) throw std::logic_error("page freed twice or never allocated");
    free_numbers_.insert(page_no);
    ++Frees;
  }

  bool ReadPage(TABSPage& page) override {
    ++Reads;
    Fail(reads_until_failure_, "read");
    if (page.Buffer() == nullptr) page.AllocBuffer();
    auto image = Images.find(page.PageNo);
    if (image == Images.end()) {
      std::memset(page.Buffer(), 0, PageSize());
      return false;
    }
    std::memcpy(page.Buffer(), image->second.data(), PageSize());
    return true;
  }

  void WritePage(TABSPage& page) override {
    ++Writes;
    Fail(writes_until_failure_, "write");
    auto image = Images.find(page.PageNo);
    // A write to a free number would cross-link two structures.
    if (image == Images.end()) throw std::logic_error("page written while free");
    std::memcpy(image->second.data(), page.Buffer(), PageSize());
    WriteOrder.push_back(page.PageNo);
  }

  // Every number a walk along page links can meet lies below this, so that
  // such walks can be bounded.
  int32_t GetPageCount() override { return Images.empty() ? 0 : Images.rbegin()->first + 1; }

  // The n-th read, write or free from now fails once (n >= 1).
  void FailNthRead(int n) { reads_until_failure_ = n; }
  void FailNthWrite(int n) { writes_until_failure_ = n; }
  void FailNthFree(int n) { frees_until_failure_ = n; }

  // The stored byte at data offset `offset` of an allocated page.
  uint8_t StoredByte(int32_t page_no, int offset = 0) const {
    return Images.at(page_no).at(static_cast<size_t>(PageHeaderSize() + offset));
  }

  std::map<int32_t, std::vector<uint8_t>> Images;  // the allocated pages
  std::vector<int32_t> WriteOrder;
  int Reads = 0;
  int Writes = 0;
  int Frees = 0;
  int Allocations = 0;

 private:
  static void Fail(int& countdown, const char* what) {
    if (countdown > 0 && --countdown == 0) {
      throw EABSException(kInjectedFailure, "Injected %s failure", {what});
    }
  }

  std::set<int32_t> free_numbers_;
  int32_t next_page_no_ = 0;
  int reads_until_failure_ = 0;
  int writes_until_failure_ = 0;
  int frees_until_failure_ = 0;
};

}  // namespace roz::test
