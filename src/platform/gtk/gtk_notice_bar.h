#pragma once
// The window's own stand-in for a desktop notification, for desktops without a notification
// service: a bar at the bottom of the window with the text, the buttons and a close button.

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/gtk/gtk_notifications.h"

namespace kelvo {

// Main thread. The bar goes away when a button is pressed, when it is closed, or after `shown`.
void show_notice_bar(GtkOverlay* overlay, const std::string& text,
                     const std::vector<NotificationButton>& buttons, const std::string& close_label,
                     std::chrono::seconds shown,
                     std::function<void(const std::string& key)> pressed);

}  // namespace kelvo
