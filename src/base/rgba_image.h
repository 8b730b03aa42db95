#pragma once
// Colours and pixel images as 8-bit RGBA, shared by the configuration and the window layer.

#include <cstdint>
#include <vector>

namespace kelvo {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0xFF;
};

struct RgbaImage {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

}  // namespace kelvo
