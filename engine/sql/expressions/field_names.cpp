/*
 * Cuts ";"-separated text into trimmed names, with a 1-based position carrying the progress from
 * one name to the next.
 */
#include "engine/sql/expressions/field_names.h"

#include "platform/text/case_mapping.h"

namespace roz {

namespace {

// Without the cast, bytes from 0x80 up would be negative where char is signed and be trimmed as
// blanks.
bool IsBlankOrControl(char c) noexcept { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

std::string ExtractFieldName(std::string_view text, int32_t& position) {
  const auto size = static_cast<int32_t>(text.size());
  if (position < 1) position = 1;
  int32_t end = position;
  while (end <= size && text[static_cast<size_t>(end - 1)] != ';') ++end;
  std::string_view name =
      position <= size ? text.substr(static_cast<size_t>(position - 1), static_cast<size_t>(end - position))
                       : std::string_view();
  while (!name.empty() && IsBlankOrControl(name.front())) name.remove_prefix(1);
  while (!name.empty() && IsBlankOrControl(name.back())) name.remove_suffix(1);
  // Always advances, so the loop in SplitFieldNames ends: for "a;b" the position goes 1, 3, 5,
  // past the size 3.
  position = end + 1;
  return std::string(name);
}

void SplitFieldNames(std::vector<std::string>& list, std::string_view text) {
  list.clear();
  int32_t position = 1;
  while (position <= static_cast<int32_t>(text.size())) {
    list.push_back(platform::UpperCase(ExtractFieldName(text, position)));
  }
}

}  // namespace roz
