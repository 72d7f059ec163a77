// Cutting texts to the 255 bytes of a short string.
#include "engine/core/values/short_string.h"

#include "platform/text/char_boundary.h"

namespace roz {

std::string CutShortString(std::string_view text) {
  if (text.size() <= kMaxShortStringLength) return std::string(text);
  return std::string(text.substr(0, platform::CutAtCharBoundary(text, kMaxShortStringLength)));
}

}  // namespace roz
