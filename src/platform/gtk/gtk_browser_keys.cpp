#include "platform/gtk/gtk_browser_keys.h"

#include "platform/gtk/gtk_key_chord.h"

namespace kelvo {
namespace {

// The buttons X11 and GDK number 8 and 9.
constexpr guint kBackButton = 8;
constexpr guint kForwardButton = 9;

}  // namespace

GtkBrowserKeys::GtkBrowserKeys(WebKitWebView* view, GtkFindBar& find_bar, GtkPrinting& printing,
                               const WebFeatures& features)
    : view_(view), find_bar_(find_bar), printing_(printing), features_(features) {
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
  const BrowserAction action =
      self->features_.browser_action(key_chord_of(*event), self->find_bar_.is_open());
  if (action == BrowserAction::none) return FALSE;
  self->carry_out(action);
  return TRUE;
}

gboolean GtkBrowserKeys::on_button(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<GtkBrowserKeys*>(data);
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  const PointerButton button = event->button == kBackButton      ? PointerButton::back
                               : event->button == kForwardButton ? PointerButton::forward
                                                                 : PointerButton::other;
  const BrowserAction action = self->features_.browser_action(button);
  if (action == BrowserAction::none) return FALSE;
  self->carry_out(action);
  return TRUE;
}

void GtkBrowserKeys::carry_out(BrowserAction action) {
  switch (action) {
    case BrowserAction::find:
      find_bar_.open();
      break;
    case BrowserAction::find_next:
      find_bar_.next();
      break;
    case BrowserAction::find_previous:
      find_bar_.previous();
      break;
    case BrowserAction::close_find:
      find_bar_.close();
      break;
    case BrowserAction::reload:
      webkit_web_view_reload(view_);
      break;
    case BrowserAction::reload_bypassing_cache:
      webkit_web_view_reload_bypass_cache(view_);
      break;
    case BrowserAction::back:
      if (webkit_web_view_can_go_back(view_)) webkit_web_view_go_back(view_);
      break;
    case BrowserAction::forward:
      if (webkit_web_view_can_go_forward(view_)) webkit_web_view_go_forward(view_);
      break;
    case BrowserAction::print:
      printing_.print();
      break;
    case BrowserAction::none:
      break;
  }
}

}  // namespace kelvo
