// Names of fields, indexes and parameters compared without regard to case.
//
// The dataset face speaks UTF-8. A folded name is the upper case of every
// character; ASCII names fold without a trip through UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::string FoldName(std::string_view utf8_name);
bool SameName(std::string_view a, std::string_view b);

// "A;B;C" split at the semicolons, each part without surrounding blanks;
// empty parts are dropped.
template <typename Visit>
void ForEachNameInList(std::string_view list, Visit&& visit) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string_view::npos) end = list.size();
    std::string_view part = list.substr(start, end - start);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    if (!part.empty()) visit(part);
    start = end + 1;
  }
}

}  // namespace platform
