// Trim as the forms mean it: blanks and control characters (every byte up
// to ' ') off both ends. UTF-8 multi-byte characters are never touched.
#pragma once

#include <string_view>

namespace app {

inline std::string_view Trim(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

}  // namespace app
