/*
 * Turns key and button presses on a web view into find, reload, history and print calls. Both
 * handlers are static and get their object back through the signal's data pointer. Their result
 * tells GTK whether the event was used: TRUE ends its handling, FALSE passes it on.
 */
#include "platform/gtk/gtk_browser_keys.h"

namespace kelvo {
namespace {

constexpr guint kBackButton = 8;
constexpr guint kForwardButton = 9;

void go_back(WebKitWebView* view) {
  if (webkit_web_view_can_go_back(view)) webkit_web_view_go_back(view);
}

void go_forward(WebKitWebView* view) {
  if (webkit_web_view_can_go_forward(view)) webkit_web_view_go_forward(view);
}

}  // namespace

GtkBrowserKeys::GtkBrowserKeys(WebKitWebView* view, GtkFindBar& find_bar, GtkPrinting& printing)
    : view_(view), find_bar_(find_bar), printing_(printing) {
  // After the view's own handler: a key reaches these handlers only once the page has let it
  // pass (the engine hands unhandled keys on).
  g_signal_connect_after(view_, "key-press-event", G_CALLBACK(on_key), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button), this);
}

// The view is held without a reference, so it must still exist when this object goes and
// disconnects from it.
GtkBrowserKeys::~GtkBrowserKeys() {
  g_signal_handlers_disconnect_by_data(view_, this);
}

gboolean GtkBrowserKeys::on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<GtkBrowserKeys*>(data);
  // Only these four modifiers count; Caps Lock and Num Lock can set bits in the state too and
  // would upset the exact comparisons below.
  const GdkModifierType modifiers = GdkModifierType(
      event->state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK));
  const bool shift = modifiers & GDK_SHIFT_MASK;
  const bool alt = modifiers == GDK_MOD1_MASK;
  // Shift is left out of the test, so Ctrl+Shift+R passes and `shift` picks the variant later;
  // Ctrl+Alt+R does not pass.
  const bool plain_ctrl = (modifiers & ~GDK_SHIFT_MASK) == GDK_CONTROL_MASK;
  // With Shift held the key value is the capital letter, which has to be lowered to match
  // GDK_KEY_g.
  const guint key = gdk_keyval_to_lower(event->keyval);

  if (plain_ctrl && !shift && key == GDK_KEY_f) {
    self->find_bar_.open();
  } else if (key == GDK_KEY_F3 && (modifiers & ~GDK_SHIFT_MASK) == 0) {
    shift ? self->find_bar_.previous() : self->find_bar_.next();
  } else if (plain_ctrl && key == GDK_KEY_g) {
    shift ? self->find_bar_.previous() : self->find_bar_.next();
  } else if (key == GDK_KEY_Escape && modifiers == 0 && self->find_bar_.is_open()) {
    self->find_bar_.close();
  } else if ((key == GDK_KEY_F5 && (modifiers & ~GDK_SHIFT_MASK) == 0) ||
             (plain_ctrl && key == GDK_KEY_r)) {
    shift ? webkit_web_view_reload_bypass_cache(self->view_) : webkit_web_view_reload(self->view_);
  } else if (alt && (key == GDK_KEY_Left || key == GDK_KEY_KP_Left)) {
    go_back(self->view_);
  } else if (alt && (key == GDK_KEY_Right || key == GDK_KEY_KP_Right)) {
    go_forward(self->view_);
  } else if (plain_ctrl && !shift && key == GDK_KEY_p) {
    self->printing_.print();
  } else {
    // Escape with the find bar closed ends here too, so it stays available to other handlers.
    return FALSE;
  }
  return TRUE;
}

gboolean GtkBrowserKeys::on_button(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<GtkBrowserKeys*>(data);
  // A double click brings an extra event besides its two plain presses; skipping it keeps to one
  // history step per press.
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  if (event->button == kBackButton) {
    go_back(self->view_);
    return TRUE;
  }
  if (event->button == kForwardButton) {
    go_forward(self->view_);
    return TRUE;
  }
  return FALSE;
}

}  // namespace kelvo
