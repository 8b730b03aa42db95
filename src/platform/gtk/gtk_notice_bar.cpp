/*
 * Shows a notice as an info bar whose state hangs on the widget itself. A press, the close button
 * and the timer all end in destroying the bar, and freeing the state then removes a timer still
 * pending.
 */
#include "platform/gtk/gtk_notice_bar.h"

namespace kelvo {
namespace {

constexpr int kCloseResponse = 0;  // buttons answer with 1 + their index

struct BarState {
  std::vector<std::string> keys;
  std::function<void(const std::string&)> pressed;
  // Zero when no timer is pending.
  guint timeout = 0;
};
constexpr const char* kStateKey = "kelvo-notice";

void on_response(GtkInfoBar* bar, gint response, gpointer) {
  auto* state = static_cast<BarState*>(g_object_get_data(G_OBJECT(bar), kStateKey));
  if (!state) return;
  // Key and callback are copied out first, because destroying the bar may free the state they live
  // in.
  std::function<void(const std::string&)> pressed;
  std::string key;
  // With two keys, response 2 picks keys[1]. Close is 0 and GTK's own responses are negative, so
  // neither calls back.
  if (response > kCloseResponse && static_cast<std::size_t>(response) <= state->keys.size()) {
    key = state->keys[static_cast<std::size_t>(response) - 1];
    pressed = state->pressed;
  }
  gtk_widget_destroy(GTK_WIDGET(bar));  // lets the state go
  if (pressed) pressed(key);
}

}  // namespace

void show_notice_bar(GtkOverlay* overlay, const std::string& text,
                     const std::vector<NotificationButton>& buttons, const std::string& close_label,
                     std::chrono::seconds shown,
                     std::function<void(const std::string& key)> pressed) {
  GtkWidget* bar = gtk_info_bar_new();
  gtk_widget_set_valign(bar, GTK_ALIGN_END);
  gtk_widget_set_halign(bar, GTK_ALIGN_FILL);
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_INFO);
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);

  auto* state = new BarState{{}, std::move(pressed), 0};
  int response = kCloseResponse;
  for (const auto& button : buttons) {
    // Skipped before it is counted, so responses and keys stay aligned.
    if (button.key == "default") continue;  // a click on the notification itself
    state->keys.push_back(button.key);
    gtk_info_bar_add_button(GTK_INFO_BAR(bar), button.label.c_str(),
                            static_cast<int>(state->keys.size()));
  }
  gtk_info_bar_add_button(GTK_INFO_BAR(bar), close_label.c_str(), response);
  g_object_set_data_full(G_OBJECT(bar), kStateKey, state, [](gpointer held) {
    auto* held_state = static_cast<BarState*>(held);
    if (held_state->timeout) g_source_remove(held_state->timeout);
    delete held_state;
  });
  g_signal_connect(bar, "response", G_CALLBACK(on_response), nullptr);
  state->timeout = g_timeout_add_seconds(
      static_cast<guint>(shown.count()),
      [](gpointer data) -> gboolean {
        auto* shown_bar = GTK_WIDGET(data);
        // Cleared before the destroy: returning G_SOURCE_REMOVE already ends this source, and the
        // state's release would otherwise remove it as well.
        static_cast<BarState*>(g_object_get_data(G_OBJECT(shown_bar), kStateKey))->timeout = 0;
        gtk_widget_destroy(shown_bar);
        return G_SOURCE_REMOVE;
      },
      bar);
  gtk_overlay_add_overlay(overlay, bar);
  gtk_widget_show_all(bar);
}

}  // namespace kelvo
