#pragma once
// Everything a window's web view does beyond showing pages, built from the core's WebFeatures and
// held for as long as the view: notifications, downloads, permissions, the find bar, printing,
// the browser keys, the context menu, the close guard and the title bar's stand-in while a page
// dialog is open.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "platform/desktop.h"
#include "platform/gtk/g_object_ref.h"
#include "platform/gtk/gtk_browser_keys.h"
#include "platform/gtk/gtk_close_guard.h"
#include "platform/gtk/gtk_context_menu.h"
#include "platform/gtk/gtk_dialog_title_bar.h"
#include "platform/gtk/gtk_downloads.h"
#include "platform/gtk/gtk_find_bar.h"
#include "platform/gtk/gtk_notifications.h"
#include "platform/gtk/gtk_permissions.h"
#include "platform/gtk/gtk_printing.h"
#include "platform/web_features.h"

namespace kelvo {

class GtkWebFeatures {
 public:
  // Main thread, before the view's first load. `icon` (may be empty) goes on notifications.
  GtkWebFeatures(WebKitWebView* view, GtkWindow* window, GtkOverlay* overlay,
                 std::shared_ptr<WebFeatures> features, Desktop& desktop,
                 GObjectRef<GdkPixbuf> icon);

  // See GtkCloseGuard::may_close.
  bool may_close() { return close_guard_.may_close(); }

 private:
  std::shared_ptr<WebFeatures> features_;
  std::shared_ptr<DesktopNotifications> notifications_;
  GtkDownloads downloads_;
  GtkPermissions permissions_;
  GtkFindBar find_bar_;
  GtkPrinting printing_;
  GtkBrowserKeys keys_;
  GtkContextMenu context_menu_;
  GtkCloseGuard close_guard_;
  GtkDialogTitleBar dialog_title_bar_;
};

}  // namespace kelvo
