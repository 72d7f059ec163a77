// TABSSortKeyMemo: sort keys by text bytes.
#include "engine/storage/btree/sort_key_memo.h"

#include <cstring>

namespace roz {

// Keeps text sort keys in two places: a hash table over one shared byte buffer for stored texts,
// and two alternating slots for search texts. Both lookups first follow the engine's code page,
// and a change of it discards everything. The returned views point into the memo's own memory, so
// a later StoredKey call may invalidate an earlier stored key's view.
void TABSSortKeyMemo::Clear() {
  if (entries_ > 0) {
    for (Slot& slot : slots_) slot.Used = false;
  }
  entries_ = 0;
  bytes_.clear();
  for (Search& search : search_) search.Valid = false;
}

void TABSSortKeyMemo::Follow(platform::CodePage code_page) {
  if (code_page == code_page_) return;
  Clear();
  code_page_ = code_page;
}

uint64_t TABSSortKeyMemo::Hash(std::string_view text) {
  uint64_t hash = 14695981039346656037ULL;
  for (char c : text) hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211ULL;
  return hash;
}

std::string_view TABSSortKeyMemo::StoredKey(std::string_view text, platform::CaseSensitivity sensitivity) {
  Follow(platform::EngineCodePage());
  if (slots_.empty()) slots_.resize(kMaxEntries * 2);
  const uint64_t hash = Hash(text);
  const size_t mask = slots_.size() - 1;
  const size_t home = static_cast<size_t>((hash * 0x9E3779B97F4A7C15ULL) >> 32) & mask;
  size_t at = home;
  while (slots_[at].Used) {
    const Slot& slot = slots_[at];
    // An equal hash only narrows the choice; the text bytes decide.
    if (slot.Hash == hash && slot.Sensitivity == sensitivity && slot.TextLength == text.size() &&
        std::memcmp(bytes_.data() + slot.Offset, text.data(), text.size()) == 0) {
      return {bytes_.data() + slot.Offset + slot.TextLength, slot.KeyLength};
    }
    at = (at + 1) & mask;
  }
  // Full: start afresh; the texts met on every search come back at once.
  if (entries_ >= kMaxEntries || bytes_.size() >= kMaxBytes) {
    // Clearing empties the whole probe run, so the entry must go to its home slot; left further
    // on, it would lie behind a gap and never be found.
    Clear();
    at = home;
  }
  const size_t offset = bytes_.size();
  bytes_.append(text);
  platform::AppendTextSortKey(text, sensitivity, bytes_);
  // Text and key lie back to back: a 5-byte text at offset 40 with a 12-byte key ends at 57, and
  // 57 - 40 - 5 gives 12.
  const size_t key_length = bytes_.size() - offset - text.size();
  slots_[at] = {hash, static_cast<uint32_t>(offset), static_cast<uint32_t>(text.size()),
                static_cast<uint32_t>(key_length), sensitivity, true};
  ++entries_;
  return {bytes_.data() + offset + text.size(), key_length};
}

std::string_view TABSSortKeyMemo::SearchKey(std::string_view text, platform::CaseSensitivity sensitivity) {
  Follow(platform::EngineCodePage());
  for (const Search& search : search_) {
    if (search.Valid && search.Sensitivity == sensitivity && search.Text == text) return search.Key;
  }
  Search& search = search_[next_search_];
  next_search_ = 1 - next_search_;
  // Stays invalid until the key is complete, so an exception halfway leaves no slot pairing a text
  // with a partial key.
  search.Valid = false;
  search.Text.assign(text);
  search.Key.clear();
  platform::AppendTextSortKey(text, sensitivity, search.Key);
  search.Sensitivity = sensitivity;
  search.Valid = true;
  return search.Key;
}

}  // namespace roz
