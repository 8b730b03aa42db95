#pragma once
// The page's context menu as the core says: each of WebKit's entries kept, removed, or replaced by
// a save through the downloads, which asks where with a file chooser.

#include <webkit2/webkit2.h>

#include "platform/gtk/g_object_ref.h"
#include "platform/gtk/gtk_downloads.h"
#include "platform/web_features.h"

namespace kelvo {

class GtkContextMenu {
 public:
  GtkContextMenu(WebKitWebView* view, GtkDownloads& downloads, const WebFeatures& features);
  ~GtkContextMenu();
  GtkContextMenu(const GtkContextMenu&) = delete;
  GtkContextMenu& operator=(const GtkContextMenu&) = delete;

 private:
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer self);
  static void on_save_as(GSimpleAction*, GVariant* uri, gpointer self);

  WebKitWebView* view_;
  GtkDownloads& downloads_;
  const WebFeatures& features_;
  GObjectRef<GSimpleAction> save_as_;
};

}  // namespace kelvo
