// The errors one engine message holds. An engine error raised over another
// keeps the other's text, code marker and all, inside its own: "Error
// importing table. Cannot copy data due to error: Cannot Extend File
// 'lxtav.new' ... - Native error: 30370 - Native error: 10403". Each
// " - Native error: " marker ends one error's text; the first ends the
// innermost.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace app {

struct ChainedError {
  int32_t code = 0;
  // From the end of the previous marker up to this one; the outer errors'
  // own words before the inner text belong to the inner's span.
  std::string_view text;
};

// Innermost first, the outermost (the exception's own code) last.
std::vector<ChainedError> EngineErrorChain(std::string_view message);

}  // namespace app
