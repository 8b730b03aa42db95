/*
 * Reduces a GDK key event to the core's key and four modifier flags; other state bits, such as
 * Caps Lock, are dropped.
 */
#include "platform/gtk/gtk_key_chord.h"

namespace kelvo {
namespace {

Key key_of(guint keyval) {
  // Shift+G arrives as a capital G; lowering it gives Key::g, and Shift is still told by its own
  // flag.
  switch (gdk_keyval_to_lower(keyval)) {
    case GDK_KEY_f:
      return Key::f;
    case GDK_KEY_g:
      return Key::g;
    case GDK_KEY_p:
      return Key::p;
    case GDK_KEY_r:
      return Key::r;
    case GDK_KEY_F3:
      return Key::f3;
    case GDK_KEY_F5:
      return Key::f5;
    case GDK_KEY_Escape:
      return Key::escape;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
      return Key::enter;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
      return Key::left;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
      return Key::right;
    default:
      return Key::other;
  }
}

}  // namespace

KeyChord key_chord_of(const GdkEventKey& event) {
  return {key_of(event.keyval), (event.state & GDK_CONTROL_MASK) != 0,
          (event.state & GDK_SHIFT_MASK) != 0, (event.state & GDK_MOD1_MASK) != 0,
          (event.state & GDK_SUPER_MASK) != 0};
}

}  // namespace kelvo
