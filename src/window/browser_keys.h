#pragma once
// The keys and mouse buttons of a browser, for what the page leaves alone: Ctrl+F finds (F3 and
// Ctrl+G go on, with Shift back), F5 and Ctrl+R reload (with Shift, bypassing the cache),
// Alt+Left and Alt+Right and the mouse's back and forward buttons go through the history, Ctrl+P
// prints, Escape closes an open find bar. Zoom keys stay the engine's (the window holds the zoom).

#include "platform/web_features.h"

namespace kelvo {

BrowserAction browser_key_action(const KeyChord& chord, bool find_bar_open);
BrowserAction pointer_button_action(PointerButton button);

// In the find bar's field Enter goes on and Shift+Enter back, as in browsers; as the field finds
// while one types, without regard to case, wrapping at the end.
BrowserAction find_field_key_action(const KeyChord& chord);
inline constexpr FindRules kFindRules{true, true, 1000};

}  // namespace kelvo
