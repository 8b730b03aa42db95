/*
 * Maps a point to a part of the bar, then a press and its release to at most one step. Nothing is
 * stored here, so the caller must remember the pressed part and pass it to title_bar_released.
 */
#include "window/title_bar.h"

namespace kelvo {

TitleBarPart title_bar_part(double x, double y, double width) {
  if (y < 0 || y >= kTitleBarHeight || x < 0 || x >= width) return TitleBarPart::none;
  // The buttons sit at the right edge, side by side.
  double button_left = width - static_cast<double>(kTitleBarButtons.size()) * kTitleBarButtonWidth;
  if (x < button_left) return TitleBarPart::drag;
  auto index = static_cast<std::size_t>((x - button_left) / kTitleBarButtonWidth);
  // At width 1500 the buttons start at 1362, so x = 1410 gives 48 / 46, index 1. The clamp keeps a
  // quotient rounded up to 3 inside the array.
  return kTitleBarButtons[index < kTitleBarButtons.size() ? index : kTitleBarButtons.size() - 1]
      .part;
}

TitleBarStep title_bar_pressed(TitleBarPart part, bool double_click) {
  if (part != TitleBarPart::drag) return {};
  if (double_click) return {false, TitleBarPart::toggle_maximize};
  return {true, TitleBarPart::none};
}

TitleBarStep title_bar_released(TitleBarPart pressed, TitleBarPart part) {
  if (part != pressed || part == TitleBarPart::drag) return {};
  return {false, part};
}

}  // namespace kelvo
