#pragma once
// The script injected at document start into the top frame of every page of the main window:
// it draws the 32-pixel title bar two seconds after the page's load event.

#include <string>

namespace kelvo {

extern const std::string TITLE_BAR_SCRIPT;

}  // namespace kelvo
