// TABSSortKeyMemo: collation sort keys of 8-bit texts that B-tree searches
// compare again and again, found by the texts' bytes.
//
// Every search of a text index compares its key with the separators of the
// root and the upper nodes, the same few texts each time; a collation per
// comparison costs a decoding of both texts and the collator's walk. With
// both sort keys at hand the comparison is a byte comparison
// (platform::AppendTextSortKey orders as CompareText does). A sort key
// depends on nothing but the bytes, the case mode and the code page, so
// what is kept never goes stale while the code page stays; the memo is
// bounded and starts afresh when full. The search key, one per search, is
// kept apart so that it does not crowd out the separators.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/code_page.h"
#include "platform/text/collation.h"

namespace roz {

class TABSSortKeyMemo {
 public:
  static constexpr size_t kMaxEntries = 4096;
  static constexpr size_t kMaxBytes = size_t{1} << 20;

  // The sort key of a stored text; valid until the next StoredKey.
  std::string_view StoredKey(std::string_view text, platform::CaseSensitivity sensitivity);
  // The sort key of a search's own key; valid until the next SearchKey.
  // Two are kept: a tie-break compares a marked copy between plain ones.
  std::string_view SearchKey(std::string_view text, platform::CaseSensitivity sensitivity);
  void Clear();
  size_t Entries() const { return entries_; }

 private:
  struct Slot {
    uint64_t Hash = 0;
    uint32_t Offset = 0;  // text bytes, then the sort key, in `bytes_`
    uint32_t TextLength = 0;
    uint32_t KeyLength = 0;
    platform::CaseSensitivity Sensitivity = platform::CaseSensitivity::Sensitive;
    bool Used = false;
  };
  struct Search {
    bool Valid = false;
    platform::CaseSensitivity Sensitivity = platform::CaseSensitivity::Sensitive;
    std::string Text;
    std::string Key;
  };
  static uint64_t Hash(std::string_view text);
  void Follow(platform::CodePage code_page);

  std::vector<Slot> slots_;  // open addressing, twice the entries at most
  std::string bytes_;
  size_t entries_ = 0;
  Search search_[2];
  int next_search_ = 0;
  platform::CodePage code_page_ = platform::CodePage::Gbk;
};

}  // namespace roz
