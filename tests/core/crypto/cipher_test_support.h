// Helpers shared by the cipher library's tests: byte strings from hex text
// (hex text from bytes is the test support's Hex).
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/hex_text.h"

namespace roz::test {

inline std::string Bytes(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// A deterministic byte pattern of Size bytes.
inline std::string Pattern(size_t size, uint32_t seed = 1) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    out[i] = static_cast<char>(seed >> 16);
  }
  return out;
}

}  // namespace roz::test
