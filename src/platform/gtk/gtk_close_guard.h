#pragma once
// Closing the window asks the page first (webkit_web_view_try_close), so that a beforeunload guard
// can keep unsaved changes; the guard's question is the core's. A page that does not answer in
// time does not keep the window open.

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
  void close_now();
  void stop_timer();

  WebKitWebView* view_;
  GtkWindow* window_;
  WebFeatures& features_;
  bool agreed_ = false;
  bool asking_ = false;
  bool question_open_ = false;
  guint timer_ = 0;
  // Callbacks that come later hold it weakly: it expires with this object.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kelvo
