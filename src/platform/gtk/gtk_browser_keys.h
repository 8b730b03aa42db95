#pragma once
// The keys and mouse buttons of a browser, for what the page leaves alone: Ctrl+F finds (F3 and
// Ctrl+G go on, with Shift back), F5 and Ctrl+R reload (with Shift, bypassing the cache),
// Alt+Left and Alt+Right and the mouse's back and forward buttons go through the history, Ctrl+P
// prints, Escape closes the find bar. Zoom keys stay the engine's (the window holds the zoom).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/gtk_find_bar.h"
#include "platform/gtk/gtk_printing.h"

namespace kelvo {

class GtkBrowserKeys {
 public:
  GtkBrowserKeys(WebKitWebView* view, GtkFindBar& find_bar, GtkPrinting& printing);
  ~GtkBrowserKeys();
  GtkBrowserKeys(const GtkBrowserKeys&) = delete;
  GtkBrowserKeys& operator=(const GtkBrowserKeys&) = delete;

 private:
  static gboolean on_key(GtkWidget*, GdkEventKey*, gpointer self);
  static gboolean on_button(GtkWidget*, GdkEventButton*, gpointer self);

  WebKitWebView* view_;
  GtkFindBar& find_bar_;
  GtkPrinting& printing_;
};

}  // namespace kelvo
