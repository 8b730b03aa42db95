#pragma once
// The remembered geometry and states of one window. Sizes and positions are physical pixels.

#include <cstdint>
#include <map>
#include <string>

namespace kelvo {

struct WindowStateEntry {
  std::uint32_t width = 0;  // inner size
  std::uint32_t height = 0;
  std::int32_t x = 0;  // outer position
  std::int32_t y = 0;
  std::int32_t prev_x = 0;  // x, y before the most recent move
  std::int32_t prev_y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;

  bool operator==(const WindowStateEntry&) const = default;
  // The record of a window nothing is known about yet; a stored one counts as absent.
  bool is_empty() const { return *this == WindowStateEntry{}; }
};

// Records by window label.
using WindowStateTable = std::map<std::string, WindowStateEntry>;

}  // namespace kelvo
