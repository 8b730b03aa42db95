#pragma once
// A native window with one web view filling it. Sizes and positions are physical pixels.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvo {

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct MonitorInfo {
  std::string name;
  PhysicalPosition position;
  PhysicalSize size;
  PhysicalPosition work_area_position;  // without panels and docks
  PhysicalSize work_area_size;
  double scale_factor = 1.0;
};

enum class WindowEventKind { resized, moved, close_requested, destroyed };

struct WindowEvent {
  WindowEventKind kind;
  PhysicalSize size;          // inner size, for resized
  PhysicalPosition position;  // outer position, for moved
};

using WindowListener = std::function<void(const WindowEvent&)>;

class Window;
// Finds an open window by its label (which is also its web view's label); null when no open
// window has it. Any thread.
using WindowLookup = std::function<std::shared_ptr<Window>(const std::string& label)>;

class Window {
 public:
  virtual ~Window() = default;

  // The window's label, which is also its web view's label.
  virtual const std::string& label() const = 0;

  // Safe from any thread: off the main thread they post to the event loop and return at once;
  // failures (a closed window, a page without the called function) are ignored.
  virtual void navigate(const std::string& url) = 0;
  virtual void evaluate_script(const std::string& script) = 0;
  virtual void minimize() = 0;
  virtual void unminimize() = 0;
  virtual void maximize() = 0;
  virtual void unmaximize() = 0;
  virtual void toggle_maximize() = 0;
  virtual void set_fullscreen(bool fullscreen) = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void focus() = 0;
  virtual void close() = 0;
  virtual void set_decorations(bool decorated) = 0;
  virtual void set_inner_size(PhysicalSize size) = 0;
  virtual void set_outer_position(PhysicalPosition position) = 0;

  // Main thread only: these act on the pointer press being handled or read live state.
  virtual void start_dragging() = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_visible() const = 0;
  virtual bool is_fullscreen() const = 0;
  virtual bool is_decorated() const = 0;
  virtual bool is_closed() const = 0;
  virtual PhysicalSize inner_size() const = 0;
  virtual PhysicalSize outer_size() const = 0;
  virtual PhysicalPosition inner_position() const = 0;
  virtual PhysicalPosition outer_position() const = 0;
  virtual double scale_factor() const = 0;
  virtual std::optional<MonitorInfo> current_monitor() const = 0;
  virtual std::optional<MonitorInfo> primary_monitor() const = 0;
  virtual std::vector<MonitorInfo> available_monitors() const = 0;

  // Main thread only. Listeners are called on the main thread in the order they were added.
  virtual void add_listener(WindowListener listener) = 0;
};

}  // namespace kelvo
