#pragma once
// The browser keys and mouse buttons, for what the page leaves alone: each key is translated into
// a chord the core turns into an action (find, reload, history, print), which is carried out here.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/gtk_find_bar.h"
#include "platform/gtk/gtk_printing.h"
#include "platform/web_features.h"

namespace kelvo {

class GtkBrowserKeys {
 public:
  GtkBrowserKeys(WebKitWebView* view, GtkFindBar& find_bar, GtkPrinting& printing,
                 const WebFeatures& features);
  ~GtkBrowserKeys();
  GtkBrowserKeys(const GtkBrowserKeys&) = delete;
  GtkBrowserKeys& operator=(const GtkBrowserKeys&) = delete;

 private:
  static gboolean on_key(GtkWidget*, GdkEventKey*, gpointer self);
  static gboolean on_button(GtkWidget*, GdkEventButton*, gpointer self);
  void carry_out(BrowserAction action);

  WebKitWebView* view_;
  GtkFindBar& find_bar_;
  GtkPrinting& printing_;
  const WebFeatures& features_;
};

}  // namespace kelvo
