#pragma once
// The title bar the shell puts into every page of window "main": how high it is, which buttons it
// has and where they sit. The injected script draws it from these values, and the window shell
// answers for it from the same values while a page dialog stops the page's script.

#include <array>
#include <string_view>

#include "platform/web_features.h"

namespace kelvo {

// CSS pixels, which are the window's logical pixels at the page's zoom of 1.
inline constexpr int kTitleBarHeight = 32;
inline constexpr int kTitleBarButtonWidth = 46;

struct TitleBarButton {
  TitleBarPart part;
  std::string_view command;  // after "plugin:window|"
  std::string_view label;    // UTF-8
};

// From left to right, at the right end of the bar.
inline constexpr std::array<TitleBarButton, 3> kTitleBarButtons{{
    {TitleBarPart::minimize, "minimize", "\u2013"},
    {TitleBarPart::toggle_maximize, "toggle_maximize", "\u25A1"},
    {TitleBarPart::close, "close", "\u2715"},
}};

// What a press at (x, y) hits, in logical pixels from the top left of a window `width` wide:
// a button, the free part of the bar (which moves the window), or nothing of the bar.
TitleBarPart title_bar_part(double x, double y, double width);

// A press on the free part arms a move, a double click there maximises or restores; a button acts
// when the press comes up over the button it went down on, as a click.
TitleBarStep title_bar_pressed(TitleBarPart part, bool double_click);
TitleBarStep title_bar_released(TitleBarPart pressed, TitleBarPart part);

}  // namespace kelvo
