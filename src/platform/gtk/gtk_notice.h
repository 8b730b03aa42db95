#pragma once
// A notice of the core's shown as a desktop notification, or, without a notification service, in
// the window's own bar.

#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "platform/gtk/gtk_notifications.h"
#include "platform/web_features.h"

namespace kelvo {

// Main thread; returns at once. `pressed` hears the button pressed (a click on the notification
// is its show_window button); nothing is shown or heard once `alive` has expired.
void announce(DesktopNotifications& notifications, GtkOverlay* overlay, const Notice& notice,
              const WebFeatures& features, std::weak_ptr<bool> alive,
              std::function<void(const Notice::Button&)> pressed);

}  // namespace kelvo
