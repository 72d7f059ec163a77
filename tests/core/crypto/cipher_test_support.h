// Helpers shared by the cipher library's tests: hex text and byte strings.
#pragma once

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
