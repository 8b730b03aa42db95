#pragma once
// Test helper: the window settings of window "main", under a title of the test's choosing.

#include <string>

#include "instance/main_window_class.h"
#include "platform/platform.h"

namespace kelvo::test {

inline WindowSpec main_window_description(std::string title) {
  WindowSpec spec;
  spec.label = "main";
  spec.title = std::move(title);
  spec.geometry.width = 1500;
  spec.geometry.height = 950;
  spec.geometry.min_width = 900;
  spec.geometry.min_height = 560;
  spec.geometry.center = true;
  spec.decorations = false;
  spec.background = Rgba{0x3B, 0x4A, 0x2E, 0xFF};
  spec.window_class = kMainWindowClass;
  return spec;
}

}  // namespace kelvo::test
