/*
 * Holds the lines and reports edits through one handler. Each edit ends in Changed, which counts
 * it at once and then runs OnChange or, inside a bracket, leaves it marked for EndUpdate.
 */
#include "engine/datasets/query/sql_strings.h"

namespace roz {

TABSStrings& TABSStrings::operator=(const TABSStrings& other) {
  if (&other == this) return *this;
  lines_ = other.lines_;
  Changed();
  return *this;
}

void TABSStrings::Add(std::string line) {
  lines_.push_back(std::move(line));
  Changed();
}

void TABSStrings::Clear() {
  if (lines_.empty()) return;
  lines_.clear();
  Changed();
}

void TABSStrings::SetText(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
    // CR LF counts as one break, so "a\r\nb" gives two lines; "a\n" gives one, as a final break
    // adds no empty line.
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  lines_ = std::move(lines);
  Changed();
}

std::string TABSStrings::Text() const {
  std::string text;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines_[i];
  }
  return text;
}

void TABSStrings::EndUpdate() {
  // An unmatched end is ignored, which keeps the count from going negative.
  if (update_count_ == 0) return;
  if (--update_count_ > 0 || !changed_while_updating_) return;
  // Cleared first, so a bracket opened by the handler starts unmarked.
  changed_while_updating_ = false;
  if (OnChange) OnChange();
}

void TABSStrings::Changed() {
  ++change_count_;
  if (update_count_ > 0) {
    changed_while_updating_ = true;
    return;
  }
  if (OnChange) OnChange();
}

}  // namespace roz
