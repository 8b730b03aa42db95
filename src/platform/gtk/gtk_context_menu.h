#pragma once
// The page's context menu without the entries that cannot work in this window (anything "in a new
// window") and with its save entries going through the downloads, asking where with a file
// chooser. Editing, copying and the history's entries stay.

#include <webkit2/webkit2.h>

#include "platform/gtk/g_object_ref.h"
#include "platform/gtk/gtk_downloads.h"
#include "platform/web_features.h"

namespace kelvo {

class GtkContextMenu {
 public:
  GtkContextMenu(WebKitWebView* view, GtkDownloads& downloads, const FeatureLabels& labels);
  ~GtkContextMenu();
  GtkContextMenu(const GtkContextMenu&) = delete;
  GtkContextMenu& operator=(const GtkContextMenu&) = delete;

 private:
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer self);
  static void on_save_as(GSimpleAction*, GVariant* uri, gpointer self);

  WebKitWebView* view_;
  GtkDownloads& downloads_;
  const FeatureLabels& labels_;
  GObjectRef<GSimpleAction> save_as_;
};

}  // namespace kelvo
