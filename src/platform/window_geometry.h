#pragma once
// A window's size, limits and place as the configuration gives them and a backend builds the
// window with them. Logical pixels.

#include <optional>

namespace kelvo {

struct WindowGeometry {
  double width = 800, height = 600;  // inner size
  double min_width = 0, min_height = 0;
  std::optional<double> max_width, max_height;
  std::optional<double> x, y;  // outer position
  bool center = false;
};

}  // namespace kelvo
