#include "engine/core/values/iso_literals.h"

#include <array>

#include "platform/text/date_time.h"

namespace roz {

namespace {

// Reads the groups of the given lengths; all must be good and the position
// must end past the text (at most one character after the last digit).
template <size_t N>
bool ReadGroups(std::string_view text, const std::array<size_t, N>& lengths, std::array<uint16_t, N>& values) {
  size_t position = 0;
  for (size_t i = 0; i < N; ++i) {
    if (!ReadDigitGroup(text, lengths[i], values[i], position)) return false;
  }
  return position >= text.size();
}

}  // namespace

bool ReadDigitGroup(std::string_view text, size_t digits, uint16_t& value, size_t& position) {
  const size_t start = position;
  while (position < text.size() && text[position] >= '0' && text[position] <= '9') ++position;
  const size_t count = position - start;
  ++position;  // over the separator, whatever it is, or past the end
  if (count != digits) return false;
  uint32_t number = 0;
  for (size_t i = start; i < start + count; ++i) number = number * 10 + static_cast<uint32_t>(text[i] - '0');
  value = static_cast<uint16_t>(number);
  return true;
}

bool ParseISODate(std::string_view text, TDateTime& value) {
  std::array<uint16_t, 3> parts{};
  if (!ReadGroups(text, std::array<size_t, 3>{4, 2, 2}, parts)) return false;
  value = platform::EncodeDate(parts[0], parts[1], parts[2]);
  return true;
}

bool ParseISOTime(std::string_view text, TDateTime& value) {
  std::array<uint16_t, 3> parts{};
  if (!ReadGroups(text, std::array<size_t, 3>{2, 2, 2}, parts)) return false;
  value = platform::EncodeTime(parts[0], parts[1], parts[2], 0);
  return true;
}

bool ParseISODateTime(std::string_view text, TDateTime& value) {
  std::array<uint16_t, 6> parts{};
  if (!ReadGroups(text, std::array<size_t, 6>{4, 2, 2, 2, 2, 2}, parts)) return false;
  value = platform::ComposeDateTime(platform::EncodeDate(parts[0], parts[1], parts[2]),
                                    platform::EncodeTime(parts[3], parts[4], parts[5], 0));
  return true;
}

}  // namespace roz
