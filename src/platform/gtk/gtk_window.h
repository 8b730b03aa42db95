#pragma once
// Window "main" and its kind: a frameless GtkWindow holding the web view under the resize strips.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/armed_move.h"
#include "platform/gtk/g_object_ref.h"
#include "platform/gtk/gtk_web_features.h"
#include "platform/gtk/gtk_web_view.h"
#include "platform/gtk/resize_edges.h"
#include "platform/platform.h"
#include "platform/window_events.h"

namespace kelvo {

class GtkShellWindow final : public Window, public std::enable_shared_from_this<GtkShellWindow> {
 public:
  // Main thread. Builds the window and its web view, shows it and starts loading spec.url.
  static std::shared_ptr<GtkShellWindow> create(WindowSpec spec,
                                                std::unique_ptr<GtkWebView> web_view,
                                                std::shared_ptr<EventLoop> loop, Desktop& desktop);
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
  bool is_closed() const override { return !window_; }
  PhysicalSize inner_size() const override;
  PhysicalSize outer_size() const override;
  PhysicalPosition inner_position() const override;
  PhysicalPosition outer_position() const override;
  double scale_factor() const override;
  std::optional<MonitorInfo> current_monitor() const override;
  std::optional<MonitorInfo> primary_monitor() const override;
  std::vector<MonitorInfo> available_monitors() const override;
  void add_listener(WindowListener listener) override;

 private:
  GtkShellWindow(WindowSpec spec, std::unique_ptr<GtkWebView> web_view,
                 std::shared_ptr<EventLoop> loop, Desktop& desktop);
  void build();
  void start();
  GtkWindow* gtk_window() const { return GTK_WINDOW(window_.get()); }
  // On the main thread at once, else posted; a closed window ignores it.
  void on_main(std::function<void(GtkShellWindow&)> op);
  // Always posted, so calls made inside WebKit's own signal handlers do not re-enter it.
  void later(std::function<void(GtkShellWindow&)> op);
  void update_resize_edges();
  GdkWindowState window_state() const;

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
  static gboolean on_pointer_motion(GtkWidget*, GdkEventMotion*, gpointer self);
  static gboolean on_button_release(GtkWidget*, GdkEventButton*, gpointer self);

  std::string label_;
  WindowSpec spec_;
  std::shared_ptr<EventLoop> loop_;
  GObjectRef<GtkWidget> window_;  // empty once destroyed
  Desktop& desktop_;
  std::unique_ptr<GtkWebView> web_view_;
  // After the view, so that it lets go of the view's signals before the view goes.
  std::unique_ptr<GtkWebFeatures> web_features_;
  std::unique_ptr<ResizeEdges> edges_;
  WindowEvents events_;
  // A move the page asked for, waiting for the pointer to travel far enough.
  ArmedMove pending_move_;
};

}  // namespace kelvo
