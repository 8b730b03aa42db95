#pragma once
// Closing the window as the core's CloseGuard decides: the page is asked with
// webkit_web_view_try_close, its beforeunload question is asked in the core's words, and the
// answer time is the core's.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "platform/web_features.h"

namespace kelvo {

class GtkCloseGuard {
 public:
  // Main thread.
  GtkCloseGuard(WebKitWebView* view, GtkWindow* window, WebFeatures& features);
  ~GtkCloseGuard();
  GtkCloseGuard(const GtkCloseGuard&) = delete;
  GtkCloseGuard& operator=(const GtkCloseGuard&) = delete;

  // The user asked to close the window: true when it may close now. Otherwise the page has been
  // asked, and the window is closed again (gtk_window_close) once the page agrees or the answer
  // time is over.
  bool may_close();

 private:
  static void on_page_agrees(WebKitWebView*, gpointer self);
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog*, gpointer self);
  static gboolean on_answer_time_over(gpointer self);
  void follow(CloseGuard::Then then);
  void stop_timer();

  WebKitWebView* view_;
  GtkWindow* window_;
  std::unique_ptr<CloseGuard> guard_;
  guint timer_ = 0;
  // Callbacks that come later hold it weakly: it expires with this object.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kelvo
