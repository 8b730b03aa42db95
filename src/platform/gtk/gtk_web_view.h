#pragma once
// The web view of a window: a WebKitWebView built from the window's description, whose
// navigations, page loads, failures and script messages go to the core's delegate, and whose
// navigation decisions it carries out.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/gtk/g_object_ref.h"
#include "platform/platform.h"

namespace kelvo {

class GtkWebView {
 public:
  // Main thread. custom_schemes: the schemes registered on the context.
  GtkWebView(const WindowSpec& spec, WebKitWebContext* context, WebViewDelegate& delegate,
             Desktop& desktop, std::vector<std::string> custom_schemes);
  ~GtkWebView();
  GtkWebView(const GtkWebView&) = delete;
  GtkWebView& operator=(const GtkWebView&) = delete;

  GtkWidget* widget() const { return GTK_WIDGET(view_.get()); }

  // Main thread.
  void load(const std::string& url);
  void evaluate_script(const std::string& script);

 private:
  // Asks the delegate about a top-level address and carries out its answer; true when the
  // navigation goes on.
  bool proceeds(std::string_view url);

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*,
                                 gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                        gpointer self);
  static gboolean on_user_message(WebKitWebView*, WebKitUserMessage*, gpointer self);
  static void on_zoom_changed(GObject*, GParamSpec*, gpointer self);

  WebViewDelegate& delegate_;
  Desktop& desktop_;
  std::vector<std::string> custom_schemes_;
  GObjectRef<WebKitUserContentManager> content_;
  GObjectRef<WebKitWebView> view_;
  bool has_native_channel_ = false;
  bool load_failed_ = false;  // the current main-frame load failed or was refused
};

}  // namespace kelvo
