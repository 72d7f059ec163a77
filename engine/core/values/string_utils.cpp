/*
 * Maps wide text to upper or lower case through the platform layer, answering empty input without
 * calling it.
 */
#include "engine/core/values/string_utils.h"

#include "platform/text/case_mapping.h"

namespace roz {

std::u16string UnicodeUpperCase(std::u16string_view text) {
  if (text.empty()) return {};
  return platform::WideUpperCase(text);
}

std::u16string UnicodeLowerCase(std::u16string_view text) {
  if (text.empty()) return {};
  return platform::WideLowerCase(text);
}

}  // namespace roz
