#include "platform/gtk/gtk_dialog_title_bar.h"

#include <algorithm>
#include <cmath>

namespace kelvo {

GtkDialogTitleBar::GtkDialogTitleBar(WebKitWebView* view, GtkWindow* window, GtkOverlay* overlay,
                                     const WebFeatures& features)
    : view_(view),
      window_(window),
      features_(features),
      strip_(GObjectRef<GtkWidget>::share(gtk_event_box_new())) {
  // Without a visible window the event box still receives input but paints nothing, so the page's
  // own title bar stays in sight.
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(strip_.get()), FALSE);
  gtk_widget_set_halign(strip_.get(), GTK_ALIGN_FILL);
  gtk_widget_set_valign(strip_.get(), GTK_ALIGN_START);
  gtk_widget_set_size_request(strip_.get(), -1, features_.title_bar_height());
  gtk_widget_add_events(strip_.get(),
                        GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_BUTTON1_MOTION_MASK);
  // Hidden until a dialog opens, also when the window shows all it holds.
  gtk_widget_set_no_show_all(strip_.get(), TRUE);
  g_signal_connect(strip_.get(), "button-press-event", G_CALLBACK(on_press), this);
  g_signal_connect(strip_.get(), "motion-notify-event", G_CALLBACK(on_motion), this);
  g_signal_connect(strip_.get(), "button-release-event", G_CALLBACK(on_release), this);
  gtk_overlay_add_overlay(overlay, strip_.get());
  // Beneath the resize strips, which keep the window's top edge.
  gtk_overlay_reorder_overlay(overlay, strip_.get(), 0);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(on_script_dialog), this);
}

GtkDialogTitleBar::~GtkDialogTitleBar() {
  // The idle source and the signal handlers hold a bare pointer to this object, and the overlay
  // can keep the strip alive after it, so each of them is cut here.
  if (dialog_idle_) g_source_remove(dialog_idle_);
  forget_dialog();
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(strip_.get(), this);
}

std::vector<GtkWidget*> GtkDialogTitleBar::view_children() const {
  std::vector<GtkWidget*> children;
  // Unlike `gtk_container_foreach`, `gtk_container_forall` also visits children the container
  // counts as internal.
  gtk_container_forall(
      GTK_CONTAINER(view_),
      [](GtkWidget* child, gpointer list) {
        static_cast<std::vector<GtkWidget*>*>(list)->push_back(child);
      },
      &children);
  return children;
}

// Runs before WebKit's own handler, which lays its dialog into the view as a child widget; the
// child that is new once that handler has run is the dialog. The close guard answers the
// beforeunload question with a window of its own, which leaves the page's bar alone.
gboolean GtkDialogTitleBar::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog,
                                             gpointer data) {
  auto* self = static_cast<GtkDialogTitleBar*>(data);
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
    return FALSE;
  self->children_before_dialog_ = self->view_children();
  // One idle source at a time, since `dialog_idle_` can hold just one id for the destructor to
  // remove.
  if (!self->dialog_idle_) self->dialog_idle_ = g_idle_add(on_dialog_shown, self);
  return FALSE;
}

// With A in the view before and A and D now, D becomes the dialog. If no child is new, the strip
// stays as it was.
gboolean GtkDialogTitleBar::on_dialog_shown(gpointer data) {
  auto* self = static_cast<GtkDialogTitleBar*>(data);
  // Returning `G_SOURCE_REMOVE` ends the source, so its id is cleared lest the destructor remove
  // one that is gone.
  self->dialog_idle_ = 0;
  for (GtkWidget* child : self->view_children()) {
    const auto& before = self->children_before_dialog_;
    if (std::find(before.begin(), before.end(), child) != before.end()) continue;
    // An earlier dialog still on record loses its "destroy" handler first; otherwise its end would
    // hide the strip under the new one.
    self->let_go_of_dialog();
    self->dialog_ = child;
    g_signal_connect(child, "destroy", G_CALLBACK(on_dialog_gone), self);
    gtk_widget_show(self->strip_.get());
    break;
  }
  self->children_before_dialog_.clear();
  return G_SOURCE_REMOVE;
}

void GtkDialogTitleBar::on_dialog_gone(GtkWidget*, gpointer data) {
  static_cast<GtkDialogTitleBar*>(data)->let_go_of_dialog();
}

void GtkDialogTitleBar::forget_dialog() {
  // The pointer is still good here, because the widget's "destroy" clears `dialog_` before the
  // widget goes.
  if (dialog_) g_signal_handlers_disconnect_by_data(dialog_, this);
  dialog_ = nullptr;
}

void GtkDialogTitleBar::let_go_of_dialog() {
  forget_dialog();
  // A press left half done must not carry over: the hidden strip may never see its release, and
  // the next dialog's first release could then pass for a click.
  pressed_ = TitleBarPart::none;
  pending_move_.disarm();
  gtk_widget_hide(strip_.get());
}

gboolean GtkDialogTitleBar::on_press(GtkWidget* strip, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<GtkDialogTitleBar*>(data);
  if (event->button != GDK_BUTTON_PRIMARY) return TRUE;
  const TitleBarPart part = self->features_.title_bar_part(
      event->x, event->y, static_cast<double>(gtk_widget_get_allocated_width(strip)));
  if (event->type == GDK_2BUTTON_PRESS) {
    self->pending_move_.disarm();
    self->pressed_ = TitleBarPart::none;
    self->carry_out(self->features_.title_bar_pressed(part, true).act);
    return TRUE;
  }
  if (event->type != GDK_BUTTON_PRESS) return TRUE;
  self->pressed_ = part;
  const TitleBarStep step = self->features_.title_bar_pressed(part, false);
  if (step.arm_move)
    self->pending_move_.arm(static_cast<int>(std::lround(event->x_root)),
                            static_cast<int>(std::lround(event->y_root)));
  self->carry_out(step.act);
  return TRUE;
}

gboolean GtkDialogTitleBar::on_motion(GtkWidget* strip, GdkEventMotion* event, gpointer data) {
  auto* self = static_cast<GtkDialogTitleBar*>(data);
  // Once `follow` returns true the press is forgotten, so a release that still arrives is not
  // taken for a click.
  if (self->pending_move_.follow(strip, self->window_, *event)) self->pressed_ = TitleBarPart::none;
  return TRUE;
}

gboolean GtkDialogTitleBar::on_release(GtkWidget* strip, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<GtkDialogTitleBar*>(data);
  if (event->button != GDK_BUTTON_PRIMARY) return TRUE;
  const TitleBarPart pressed = self->pressed_;
  self->pressed_ = TitleBarPart::none;
  self->pending_move_.disarm();
  const TitleBarPart part = self->features_.title_bar_part(
      event->x, event->y, static_cast<double>(gtk_widget_get_allocated_width(strip)));
  self->carry_out(self->features_.title_bar_released(pressed, part).act);
  return TRUE;
}

void GtkDialogTitleBar::carry_out(TitleBarPart part) {
  switch (part) {
    case TitleBarPart::minimize:
      gtk_window_iconify(window_);
      break;
    case TitleBarPart::toggle_maximize:
      if (gtk_window_is_maximized(window_)) {
        gtk_window_unmaximize(window_);
      } else {
        gtk_window_maximize(window_);
      }
      break;
    case TitleBarPart::close:
      // As the window manager's close: the window's delete-event asks the page first.
      gtk_window_close(window_);
      break;
    case TitleBarPart::drag:
    case TitleBarPart::none:
      break;
  }
}

}  // namespace kelvo
