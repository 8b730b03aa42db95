#pragma once
// Desktop notifications through the session's notification service
// (org.freedesktop.Notifications): the program's name and icon on each, and the buttons' answers
// back to whoever showed it.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/g_object_ref.h"

namespace kelvo {

struct NotificationButton {
  std::string key;  // handed back when pressed; "default" is a click on the notification
  std::string label;
};

class DesktopNotifications : public std::enable_shared_from_this<DesktopNotifications> {
 public:
  // Main thread. `icon` may be empty. A service that has not taken a notification within
  // `service_answer` counts as none.
  static std::shared_ptr<DesktopNotifications> create(std::string application_name,
                                                      GObjectRef<GdkPixbuf> icon,
                                                      std::chrono::milliseconds service_answer);
  ~DesktopNotifications();
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  // Main thread; returns at once. `pressed` hears the key of a pressed button; `unavailable` is
  // called instead of showing anything when no notification service answers.
  void show(const std::string& title, const std::string& body,
            const std::vector<NotificationButton>& buttons,
            std::function<void(const std::string& key)> pressed, std::function<void()> unavailable);

 private:
  DesktopNotifications(std::string application_name, GObjectRef<GdkPixbuf> icon,
                       std::chrono::milliseconds service_answer);
  void subscribe();
  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* signal, GVariant* parameters, gpointer self);

  std::string application_name_;
  GObjectRef<GdkPixbuf> icon_;
  std::chrono::milliseconds service_answer_;
  GObjectRef<GDBusConnection> bus_;
  guint subscription_ = 0;
  // Shown notifications by the service's id, until closed.
  std::map<guint32, std::function<void(const std::string&)>> shown_;
};

}  // namespace kelvo
