// Colours of the grid and tree: stored as RGB. The program's colour
// constants are written in blue-green-red order ($BBGGRR); they become RGB
// here and nowhere else.
#pragma once

#include <cstdint>

namespace platform {

struct Color {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;

  constexpr uint32_t Rgb() const { return uint32_t{red} << 16 | uint32_t{green} << 8 | blue; }
  static constexpr Color FromRgb(uint32_t rgb) {
    return Color{static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb)};
  }
  friend constexpr bool operator==(Color, Color) = default;
};

// $BBGGRR (blue in the high byte) to RGB and back.
constexpr Color ColorFromBgr(uint32_t bgr) {
  return Color{static_cast<uint8_t>(bgr), static_cast<uint8_t>(bgr >> 8), static_cast<uint8_t>(bgr >> 16)};
}
constexpr uint32_t ColorToBgr(Color color) {
  return uint32_t{color.blue} << 16 | uint32_t{color.green} << 8 | color.red;
}

inline constexpr Color kBlack = Color{0, 0, 0};
inline constexpr Color kWhite = Color{255, 255, 255};

}  // namespace platform
