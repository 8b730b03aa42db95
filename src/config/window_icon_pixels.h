#pragma once
// The window icon's pixels, straight 8-bit RGBA, generated from icons/128x128.png at build time.

#include <cstddef>
#include <cstdint>

namespace kelvo {

extern const std::uint32_t kWindowIconWidth;
extern const std::uint32_t kWindowIconHeight;
extern const std::uint8_t kWindowIconRgba[];
extern const std::size_t kWindowIconRgbaSize;

}  // namespace kelvo
