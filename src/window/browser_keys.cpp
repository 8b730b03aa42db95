/*
 * Maps key chords and extra mouse buttons to browser actions by switches that keep no state; the
 * caller says whether the find bar is open. The window's mapping gives none for Enter, which has a
 * meaning only in the find field's own mapping.
 */
#include "window/browser_keys.h"

namespace kelvo {

BrowserAction browser_key_action(const KeyChord& chord, bool find_bar_open) {
  const bool shift = chord.shift;
  // Ctrl with or without Shift; nothing else.
  const bool ctrl = chord.ctrl && !chord.alt && !chord.super;
  // Shift at most.
  const bool bare = !chord.ctrl && !chord.alt && !chord.super;
  const bool alt = chord.alt && !chord.ctrl && !chord.shift && !chord.super;
  // Shift picks the variant here, ahead of the switch, because both ctrl and bare let it through:
  // Shift+F3 gives find_previous, Ctrl+Shift+R reload_bypassing_cache.
  const BrowserAction onwards = shift ? BrowserAction::find_previous : BrowserAction::find_next;
  const BrowserAction reload =
      shift ? BrowserAction::reload_bypassing_cache : BrowserAction::reload;
  switch (chord.key) {
    case Key::f:
      // The ctrl flag tolerates Shift, so chords without a Shift variant have to rule it out
      // themselves.
      return ctrl && !shift ? BrowserAction::find : BrowserAction::none;
    case Key::f3:
      return bare ? onwards : BrowserAction::none;
    case Key::g:
      return ctrl ? onwards : BrowserAction::none;
    case Key::escape:
      return bare && !shift && find_bar_open ? BrowserAction::close_find : BrowserAction::none;
    case Key::f5:
      return bare ? reload : BrowserAction::none;
    case Key::r:
      return ctrl ? reload : BrowserAction::none;
    case Key::left:
      return alt ? BrowserAction::back : BrowserAction::none;
    case Key::right:
      return alt ? BrowserAction::forward : BrowserAction::none;
    case Key::p:
      return ctrl && !shift ? BrowserAction::print : BrowserAction::none;
    case Key::enter:
    case Key::other:
      return BrowserAction::none;
  }
  return BrowserAction::none;
}

BrowserAction pointer_button_action(PointerButton button) {
  switch (button) {
    case PointerButton::back:
      return BrowserAction::back;
    case PointerButton::forward:
      return BrowserAction::forward;
    case PointerButton::other:
      return BrowserAction::none;
  }
  return BrowserAction::none;
}

BrowserAction find_field_key_action(const KeyChord& chord) {
  if (chord.key != Key::enter) return BrowserAction::none;
  // Shift is tested before the other modifiers, so Ctrl+Shift+Enter also goes back, while
  // Ctrl+Enter does nothing.
  if (chord.shift) return BrowserAction::find_previous;
  return chord.ctrl || chord.alt || chord.super ? BrowserAction::none : BrowserAction::find_next;
}

}  // namespace kelvo
