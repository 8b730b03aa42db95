#pragma once
// The program's top-level window on Windows: frameless with the system's drop shadow, resizable
// from invisible strips along its edges, per-monitor DPI aware. Whatever fills its client area
// (the web view) plugs in as Win32WindowContent. Sizes and positions are physical pixels.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/event_loop.h"
#include "platform/platform.h"
#include "platform/win32/resize_strips.h"
#include "platform/win32/win32_window_icon.h"
#include "platform/win32/window_area.h"
#include "platform/window_events.h"

namespace kelvo {

// What fills the window's client area. Called on the main thread only.
class Win32WindowContent {
 public:
  virtual ~Win32WindowContent() = default;
  virtual void navigate(const std::string& url) = 0;
  virtual void evaluate_script(const std::string& script) = 0;
  // The client area in client coordinates, and whether it can be seen (not while minimised).
  virtual void place(const RECT& bounds, bool visible) = 0;
  // The window moved on the screen.
  virtual void window_moved() = 0;
  // The window received the keyboard focus; the content should take it.
  virtual void take_focus() = 0;
  // The user asked to close the window: true when it may close now. Otherwise the content asks
  // its page first and closes the window again (Window::close) once it may.
  virtual bool may_close() { return true; }
  // The window is being destroyed; the content lets go of it.
  virtual void close() = 0;
};

class Win32Window final : public Window, public std::enable_shared_from_this<Win32Window> {
 public:
  // Main thread. Uses the window settings of `spec` (label, title, sizes in logical pixels,
  // centring, decorations, resizable, visible, focus, maximised, full-screen, background, icon);
  // maximised and focus take effect only for a visible window. A window larger than its
  // monitor's work area is made to fit it, down to its minimum size.
  static Result<std::shared_ptr<Win32Window>> create(const WindowSpec& spec,
                                                     std::shared_ptr<EventLoop> loop);
  ~Win32Window() override;

  // Main thread. The content is placed at once and told of every later change.
  void attach_content(std::unique_ptr<Win32WindowContent> content);
  HWND handle() const { return window_; }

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

  // Moves the window with the pointer while the primary button that pressed is still down.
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

  // Main thread. The resize strip or client area under a screen point, as WM_NCHITTEST answers
  // it: client while maximised, full-screen, decorated or not resizable. For content that covers
  // the client area and takes the pointer before this window sees it.
  WindowArea area_at(POINT screen_point) const;
  // Main thread. Resizes from `area` with the pointer while the primary button is down.
  void start_resizing(WindowArea area);
  // Main thread. Puts the resize strips above the content again, once the content has put a
  // window of its own into the client area.
  void raise_resize_strips();

 private:
  Win32Window(const WindowSpec& spec, std::shared_ptr<EventLoop> loop);
  Result<void> build(const WindowSpec& spec);
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT on_nc_calc_size(WPARAM wparam, LPARAM lparam);
  void on_min_max_info(MINMAXINFO& info) const;
  void on_size_or_move();
  void on_destroy();

  // Runs op at once on the main thread, else posts it; a closed window ignores it.
  void on_main(std::function<void(Win32Window&)> op);
  // Always posts, so calls made inside the content's own callbacks do not re-enter it.
  void later(std::function<void(Win32Window&)> op);
  void place_content();
  // The strips along the edges, shown only while the window resizes from them.
  void place_resize_strips();
  bool resizes_from_edges() const;
  void apply_frame();
  void start_system_drag(LRESULT hit_code);
  void begin_system_drag(WPARAM hit_code);
  UINT dpi() const;
  LONG to_physical(double logical) const;

  std::string label_;
  std::shared_ptr<EventLoop> loop_;
  HWND window_ = nullptr;
  bool decorated_ = false;
  bool resizable_ = true;
  double min_width_ = 0, min_height_ = 0;
  std::optional<double> max_width_, max_height_;
  HBRUSH background_ = nullptr;
  IconHandle icon_;
  std::unique_ptr<Win32WindowContent> content_;
  std::unique_ptr<ResizeStrips> strips_;
  WindowEvents events_;
  // Style and placement to return to from full-screen.
  struct Windowed {
    LONG_PTR style;
    WINDOWPLACEMENT placement;
  };
  std::optional<Windowed> fullscreen_;
};

}  // namespace kelvo
