// The reserved-word table and its hashed lookup.
#include "engine/sql/lexer/reserved_words.h"

#include <algorithm>
#include <unordered_map>

namespace roz {
namespace {

constexpr const auto& kReservedWords = kReservedWordTable;

// Second spellings of table words.
struct Alias {
  std::string_view word;
  int32_t number;
};
constexpr Alias kAliases[] = {{"ABS", ReservedWordId("ROZ")}};

constexpr size_t kLongest = [] {
  size_t longest = 0;
  for (auto word : kReservedWords) longest = std::max(longest, word.size());
  return longest;
}();

// The index is built once, on first use; the table's words are unique, so
// it gives what a scan from the start would.
const std::unordered_map<std::string_view, int32_t>& Index() {
  static const auto* index = [] {
    auto* map = new std::unordered_map<std::string_view, int32_t>();
    map->reserve(kReservedWords.size());
    for (size_t i = 0; i < kReservedWords.size(); ++i) map->emplace(kReservedWords[i], static_cast<int32_t>(i));
    for (const auto& alias : kAliases) map->emplace(alias.word, alias.number);
    return map;
  }();
  return *index;
}

}  // namespace

const std::array<std::string_view, kReservedWordCount>& ReservedWords() { return kReservedWords; }

int32_t FindReservedWord(std::string_view word) {
  if (word.empty() || word.size() > kLongest) return -1;
  char upper[kLongest];
  for (size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  const auto& index = Index();
  auto found = index.find(std::string_view(upper, word.size()));
  return found == index.end() ? -1 : found->second;
}

}  // namespace roz
