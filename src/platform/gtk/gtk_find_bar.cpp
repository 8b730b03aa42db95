/*
 * Joins a search field to the web view's find controller. Typing starts a search in on_changed,
 * the controller answers later through on_found or on_not_found, and these only hide or show the
 * not-found label. next() and previous() continue the search already begun, whether called by a
 * button, a key or the owner. Whether the bar is open is read from the widget's visibility, so no
 * separate flag has to be kept in step.
 */
#include "platform/gtk/gtk_find_bar.h"

#include "platform/gtk/gtk_key_chord.h"

namespace kelvo {
namespace {

constexpr int kGapBelowTitleBar = 8;

GtkWidget* icon_button(const char* icon, const std::string& tooltip) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(button, tooltip.c_str());
  // Without focus of its own, a clicked button leaves the keyboard in the search field.
  gtk_widget_set_can_focus(button, FALSE);
  return button;
}

}  // namespace

GtkFindBar::GtkFindBar(WebKitWebView* view, GtkOverlay* overlay, const WebFeatures& features)
    : view_(view), features_(features), finder_(webkit_web_view_get_find_controller(view)) {
  const FeatureLabels& labels = features.labels();
  bar_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  gtk_style_context_add_class(gtk_widget_get_style_context(bar_), "linked");
  gtk_widget_set_halign(bar_, GTK_ALIGN_END);
  gtk_widget_set_valign(bar_, GTK_ALIGN_START);
  // With a title bar 40 high, the bar starts 48 below the overlay's top.
  gtk_widget_set_margin_top(bar_, features.title_bar_height() + kGapBelowTitleBar);
  gtk_widget_set_margin_end(bar_, 16);
  entry_ = gtk_search_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), labels.find_placeholder.c_str());
  gtk_entry_set_width_chars(GTK_ENTRY(entry_), 24);
  not_found_ = gtk_label_new(labels.not_found.c_str());
  GtkWidget* previous = icon_button("go-up-symbolic", labels.find_previous);
  GtkWidget* next = icon_button("go-down-symbolic", labels.find_next);
  gtk_box_pack_start(GTK_BOX(bar_), entry_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar_), previous, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar_), next, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar_), not_found_, FALSE, FALSE, 4);
  // Shown one by one because the bar is kept out of show-all below; the not-found label stays
  // hidden until a search fails.
  gtk_widget_show(entry_);
  gtk_widget_show(previous);
  gtk_widget_show(next);
  // Hidden until opened, also when the window shows all it holds.
  gtk_widget_set_no_show_all(bar_, TRUE);
  gtk_overlay_add_overlay(overlay, bar_);

  g_signal_connect(entry_, "search-changed", G_CALLBACK(on_changed), this);
  g_signal_connect(entry_, "activate", G_CALLBACK(on_activate), this);
  g_signal_connect(entry_, "stop-search", G_CALLBACK(on_stop), this);
  g_signal_connect(entry_, "key-press-event", G_CALLBACK(on_key), this);
  g_signal_connect_swapped(previous, "clicked",
                           G_CALLBACK(+[](GtkFindBar* self) { self->previous(); }), this);
  g_signal_connect_swapped(next, "clicked", G_CALLBACK(+[](GtkFindBar* self) { self->next(); }),
                           this);
  g_signal_connect(finder_, "found-text", G_CALLBACK(on_found), this);
  g_signal_connect(finder_, "failed-to-find-text", G_CALLBACK(on_not_found), this);
}

// The controller belongs to the web view and may live on, so it must not keep calling this object.
GtkFindBar::~GtkFindBar() {
  g_signal_handlers_disconnect_by_data(finder_, this);
}

bool GtkFindBar::is_open() const {
  return gtk_widget_get_visible(bar_);
}

void GtkFindBar::open() {
  gtk_widget_hide(not_found_);
  gtk_widget_show(bar_);
  gtk_widget_grab_focus(entry_);
  gtk_editable_select_region(GTK_EDITABLE(entry_), 0, -1);
}

void GtkFindBar::close() {
  webkit_find_controller_search_finish(finder_);
  gtk_widget_hide(bar_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void GtkFindBar::next() {
  // An empty field has no search to continue, as on_changed has finished it.
  if (gtk_entry_get_text_length(GTK_ENTRY(entry_)) > 0) webkit_find_controller_search_next(finder_);
}

void GtkFindBar::previous() {
  if (gtk_entry_get_text_length(GTK_ENTRY(entry_)) > 0)
    webkit_find_controller_search_previous(finder_);
}

void GtkFindBar::on_changed(GtkSearchEntry* entry, gpointer data) {
  auto* self = static_cast<GtkFindBar*>(data);
  const char* text = gtk_entry_get_text(GTK_ENTRY(entry));
  // Clearing the field ends the search, which removes the highlights, and hides a label left by
  // the last failure.
  if (!text || !*text) {
    webkit_find_controller_search_finish(self->finder_);
    gtk_widget_hide(self->not_found_);
    return;
  }
  // Read for each search. With both rules set, the two flags are combined and the search ignores
  // case and continues past the page's end.
  const FindRules rules = self->features_.find_rules();
  guint32 options = WEBKIT_FIND_OPTIONS_NONE;
  if (rules.ignore_case) options |= WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE;
  if (rules.wrap_around) options |= WEBKIT_FIND_OPTIONS_WRAP_AROUND;
  webkit_find_controller_search(self->finder_, text, options, rules.most_matches);
}

void GtkFindBar::on_activate(GtkEntry*, gpointer data) {
  static_cast<GtkFindBar*>(data)->next();
}

void GtkFindBar::on_stop(GtkSearchEntry*, gpointer data) {
  static_cast<GtkFindBar*>(data)->close();
}

// Runs before the entry's own key handling. TRUE stops the key there, so an Enter that the core
// maps to an action does not move a second time through on_activate. FALSE lets ordinary typing
// reach the field.
gboolean GtkFindBar::on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<GtkFindBar*>(data);
  switch (self->features_.find_field_action(key_chord_of(*event))) {
    case BrowserAction::find_next:
      self->next();
      return TRUE;
    case BrowserAction::find_previous:
      self->previous();
      return TRUE;
    default:
      return FALSE;
  }
}

void GtkFindBar::on_found(WebKitFindController*, guint, gpointer data) {
  gtk_widget_hide(static_cast<GtkFindBar*>(data)->not_found_);
}

void GtkFindBar::on_not_found(WebKitFindController*, gpointer data) {
  gtk_widget_show(static_cast<GtkFindBar*>(data)->not_found_);
}

}  // namespace kelvo
