#pragma once
// Writes into the loading page through its global functions hubText and hubFehler.

#include <string>
#include <string_view>

#include "platform/window.h"

namespace kelvo {

// The scripts themselves: hubText("…") and hubFehler("…").
std::string hub_text_script(std::string_view text);
std::string hub_fehler_script(std::string_view text);

// Any thread; never waits, never reports. Scripts reach the page in the order of the calls.
void hub_text(Window& window, std::string_view text);
void hub_fehler(Window& window, std::string_view text);

}  // namespace kelvo
