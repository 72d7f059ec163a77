// ParseISODate, ParseISOTime, ParseISODateTime: the fixed ISO forms of date
// and time literals, "YYYY-MM-DD", "HH:MM:SS" and both in one text.
//
// Each form is a series of digit groups of fixed lengths; any one character
// (blank, '-', ':', 'T', '/', ...) separates them, and at most one character
// may follow the last group. A text of another shape gives false and leaves
// the value alone; a right shape with numbers that are no date or time
// (month 13, hour 24) throws platform::EConvertError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/core/values/date_encoding.h"

namespace roz {

bool ParseISODate(std::string_view text, TDateTime& value);
bool ParseISOTime(std::string_view text, TDateTime& value);
bool ParseISODateTime(std::string_view text, TDateTime& value);

// Reads a group of exactly `digits` decimal digits at `position` (0-based)
// and moves the position one past the character that ends it. A group of
// another length gives false and leaves the value unset.
bool ReadDigitGroup(std::string_view text, size_t digits, uint16_t& value, size_t& position);

}  // namespace roz
