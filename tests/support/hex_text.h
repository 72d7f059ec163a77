// Bytes as lower-case hex text, two digits a byte: how tests show stored
// bytes in expectations and failure messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace roz::test {

inline std::string Hex(const void* data, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const auto* bytes = static_cast<const uint8_t*>(data);
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

inline std::string Hex(const std::string& bytes) { return Hex(bytes.data(), bytes.size()); }

}  // namespace roz::test
