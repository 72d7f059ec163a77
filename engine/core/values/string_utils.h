// Case mapping of wide engine text. The wide locale comparison that LIKE and
// the typed-value comparison use is platform::CompareWideText.
#pragma once

#include <string>
#include <string_view>

namespace roz {

std::u16string UnicodeUpperCase(std::u16string_view text);
std::u16string UnicodeLowerCase(std::u16string_view text);

}  // namespace roz
