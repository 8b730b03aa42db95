#pragma once
// The find bar: a search field with previous and next over the page's top right corner, below the
// title bar. Matches are searched as one types, by the core's rules and with its keys.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/web_features.h"

namespace kelvo {

class GtkFindBar {
 public:
  // Main thread. The bar lives in `overlay` and is hidden until open() is called; it sits below
  // the page's title bar.
  GtkFindBar(WebKitWebView* view, GtkOverlay* overlay, const WebFeatures& features);
  ~GtkFindBar();
  GtkFindBar(const GtkFindBar&) = delete;
  GtkFindBar& operator=(const GtkFindBar&) = delete;

  // Shows the bar with its field focused and its text selected.
  void open();
  // Hides it, clears the highlights and gives the keyboard back to the page.
  void close();
  bool is_open() const;
  void next();
  void previous();

 private:
  static void on_changed(GtkSearchEntry*, gpointer self);
  static void on_activate(GtkEntry*, gpointer self);
  static void on_stop(GtkSearchEntry*, gpointer self);
  static gboolean on_key(GtkWidget*, GdkEventKey*, gpointer self);
  static void on_found(WebKitFindController*, guint, gpointer self);
  static void on_not_found(WebKitFindController*, gpointer self);

  WebKitWebView* view_;
  const WebFeatures& features_;
  WebKitFindController* finder_;
  GtkWidget* bar_;
  GtkWidget* entry_;
  GtkWidget* not_found_;
};

}  // namespace kelvo
