// The reserved words of the SQL dialect. A word's number is its position
// in the table; the lexer and the parser compare numbers, so the order is
// fixed for good.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace roz {

inline constexpr int32_t kReservedWordCount = 292;

// The words in upper case, in the order that gives their numbers.
const std::array<std::string_view, kReservedWordCount>& ReservedWords();

// The number of `word` after ASCII upper-casing, or -1 when it is not
// reserved.
int32_t FindReservedWord(std::string_view word);

}  // namespace roz
