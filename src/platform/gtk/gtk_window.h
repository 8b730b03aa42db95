#pragma once
// Window "main" and its kind: a GtkWindow holding one WebKitWebView under the resize strips.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/resize_edges.h"
#include "platform/platform.h"

namespace kelvo {

class GtkShellWindow final : public Window, public std::enable_shared_from_this<GtkShellWindow> {
 public:
  // Main thread. Builds the widgets; call start() once the shared pointer exists.
  // custom_schemes: the schemes registered on the context.
  static std::shared_ptr<GtkShellWindow> create(WindowSpec spec, WebKitWebContext* context,
                                                std::shared_ptr<EventLoop> loop,
                                                std::vector<std::string> custom_schemes);
  ~GtkShellWindow() override;

  const std::string& label() const override { return label_; }
  void navigate(const std::string& url) override;
  void evaluate_script(const std::string& script) override;
  void minimize() override;
  void unminimize() override;
  void maximize() override;
  void unmaximize() override;
  void toggle_maximize() override;
  void set_fullscreen(bool fullscreen) override;
  void show() override;
  void hide() override;
  void focus() override;
  void close() override;
  void set_decorations(bool decorated) override;
  void set_inner_size(PhysicalSize size) override;
  void set_outer_position(PhysicalPosition position) override;

  void start_dragging() override;
  bool is_maximized() const override;
  bool is_minimized() const override;
  bool is_visible() const override;
  bool is_fullscreen() const override;
  bool is_decorated() const override;
  bool is_closed() const override { return window_ == nullptr; }
  PhysicalSize inner_size() const override;
  PhysicalSize outer_size() const override;
  PhysicalPosition inner_position() const override;
  PhysicalPosition outer_position() const override;
  double scale_factor() const override;
  std::optional<MonitorInfo> current_monitor() const override;
  std::optional<MonitorInfo> primary_monitor() const override;
  std::vector<MonitorInfo> available_monitors() const override;
  void add_listener(WindowListener listener) override;

  WebKitWebView* web_view() const { return view_; }

 private:
  GtkShellWindow(WindowSpec spec, std::shared_ptr<EventLoop> loop,
                 std::vector<std::string> custom_schemes);
  void build(WebKitWebContext* context);
  void start();
  void connect_web_view_signals();
  // Runs op at once on the main thread, else posts it; a closed window ignores it.
  void on_main(std::function<void(GtkShellWindow&)> op);
  // Always posts, so calls made inside WebKit's own signal handlers do not re-enter it.
  void later(std::function<void(GtkShellWindow&)> op);
  void emit(const WindowEvent& event);
  void update_resize_edges();
  GdkWindowState window_state() const;

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*,
                                 gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static gboolean on_user_message(WebKitWebView*, WebKitUserMessage*, gpointer self);
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);
  static void on_zoom_changed(GObject*, GParamSpec*, gpointer self);
  static gboolean on_pointer_motion(GtkWidget*, GdkEventMotion*, gpointer self);
  static gboolean on_button_release(GtkWidget*, GdkEventButton*, gpointer self);

  std::string label_;
  WindowSpec spec_;
  std::shared_ptr<EventLoop> loop_;
  std::vector<std::string> custom_schemes_;
  GtkWidget* window_ = nullptr;  // owned by GTK; null once destroyed
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<ResizeEdges> edges_;
  std::vector<WindowListener> listeners_;
  bool load_failed_ = false;  // the current main-frame load failed or was refused
  PhysicalSize last_size_;
  PhysicalPosition last_position_;
  // A move the page asked for, waiting for the pointer to travel far enough: grabbing at the
  // press would keep the release and the next press (a double click) from the page.
  struct PendingMove {
    int root_x = 0;
    int root_y = 0;
  };
  std::optional<PendingMove> pending_move_;
};

}  // namespace kelvo
