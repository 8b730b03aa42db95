#pragma once
// Printing the page (Ctrl+P, or the page's window.print()) through GTK's print dialog, whose
// "Print to File" offers the core's name and folder for the page, rather than no name in the
// program's working folder.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>

#include "platform/web_features.h"

namespace kelvo {

class GtkPrinting {
 public:
  GtkPrinting(WebKitWebView* view, GtkWindow* window, const WebFeatures& features);
  ~GtkPrinting();
  GtkPrinting(const GtkPrinting&) = delete;
  GtkPrinting& operator=(const GtkPrinting&) = delete;

  // Main thread: opens the print dialog for the page.
  void print();

 private:
  static gboolean on_print(WebKitWebView*, WebKitPrintOperation*, gpointer self);
  void run(WebKitPrintOperation* operation);

  WebKitWebView* view_;
  GtkWindow* window_;
  const WebFeatures& features_;
};

}  // namespace kelvo
