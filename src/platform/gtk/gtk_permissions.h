#pragma once
// A page's permission requests, answered as the core decides (at once, or after a question to the
// user), and its notifications shown as desktop notifications. WebKit does not say which frame
// asks, so the core hears the page's committed address together with the origins of all its
// frames' documents, which the web-process extension names.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/g_object_ref.h"
#include "platform/gtk/gtk_notifications.h"
#include "platform/web_features.h"

namespace kelvo {

class GtkPermissions {
 public:
  // Main thread, before the view's first load: the notification permissions are handed to each
  // new web process.
  GtkPermissions(WebKitWebView* view, GtkWindow* window, GtkOverlay* overlay, WebFeatures& features,
                 std::shared_ptr<DesktopNotifications> notifications);
  ~GtkPermissions();
  GtkPermissions(const GtkPermissions&) = delete;
  GtkPermissions& operator=(const GtkPermissions&) = delete;

 private:
  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest*, gpointer self);
  static gboolean on_show_notification(WebKitWebView*, WebKitNotification*, gpointer self);
  static void on_initialize_notification_permissions(WebKitWebContext*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static gboolean on_user_message(WebKitWebView*, WebKitUserMessage*, gpointer self);
  PermissionRequester requester() const;

  WebKitWebView* view_;
  GtkWindow* window_;
  GtkOverlay* overlay_;
  WebFeatures& features_;
  std::shared_ptr<DesktopNotifications> notifications_;
  GObjectRef<WebKitWebContext> context_;
  // The page's document as committed (the view's address moves ahead to a provisional load's
  // while it still runs), and the origins of its frames' documents so far.
  std::string page_url_;
  std::vector<std::string> frame_origins_;
  // Callbacks that come later hold it weakly: it expires with this object.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kelvo
