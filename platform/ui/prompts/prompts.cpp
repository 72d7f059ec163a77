/*
 * Turns a file dialog's filter string into entries by cutting it at each '|', then pairing the
 * parts as a description and its ';'-separated patterns.
 */
#include "platform/ui/prompts/prompts.h"

namespace platform {

std::vector<FileFilterEntry> ParseFileFilter(std::string_view filter) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // The <= lets a trailing bar yield a last empty part: "a|" gives "a" and "".
  while (start <= filter.size()) {
    size_t bar = filter.find('|', start);
    if (bar == std::string_view::npos) bar = filter.size();
    parts.push_back(filter.substr(start, bar - start));
    start = bar + 1;
  }
  std::vector<FileFilterEntry> entries;
  if (filter.empty()) return entries;
  for (size_t i = 0; i < parts.size(); i += 2) {
    FileFilterEntry entry;
    entry.description = std::string(parts[i]);
    // A description without a partner gets the pattern "*".
    std::string_view patterns = i + 1 < parts.size() ? parts[i + 1] : std::string_view("*");
    size_t from = 0;
    while (from <= patterns.size()) {
      size_t semicolon = patterns.find(';', from);
      if (semicolon == std::string_view::npos) semicolon = patterns.size();
      std::string_view pattern = patterns.substr(from, semicolon - from);
      while (!pattern.empty() && pattern.front() == ' ') pattern.remove_prefix(1);
      while (!pattern.empty() && pattern.back() == ' ') pattern.remove_suffix(1);
      // Blank patterns are dropped after trimming, so "*.a; ;*.b" gives two.
      if (!pattern.empty()) entry.patterns.emplace_back(pattern);
      from = semicolon + 1;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace platform
