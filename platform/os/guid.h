// GUIDs: random (version 4) identifiers and their 38-character text form
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper-case hex), as unique
// names are built from them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace platform {

struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  std::array<uint8_t, 8> data4{};

  bool operator==(const Guid&) const = default;
};

// A fresh random GUID from the kernel's random source (getrandom); throws
// EOSError when the kernel cannot give one.
Guid NewGuid();

// The text form; data1, data2 and data3 are written as numbers, data4 byte
// by byte.
std::string GuidToString(const Guid& guid);

}  // namespace platform
