#pragma once
// A backend window's listeners and the events it sends them. Resized and moved go out only for a
// geometry that changed since the last one the window reported.

#include <optional>
#include <vector>

#include "platform/event_loop.h"
#include "platform/window.h"

namespace kelvo {

class WindowEvents {
 public:
  // The loop must outlive this.
  explicit WindowEvents(const EventLoop& loop) : loop_(loop) {}

  // Main thread.
  void add_listener(WindowListener listener);
  // Main thread. Calls the listeners present now, in the order they were added; one that adds a
  // listener does not see the new one called for this event.
  void emit(const WindowEvent& event) const;
  // The listeners go without hearing another event: their window object is being destroyed.
  void drop_listeners() { listeners_.clear(); }

  // Which events the window's geometry after the system moved or sized it makes: resized when
  // the inner size changed, moved when the outer position did, both carrying the whole geometry.
  // The backend emits them, resized first.
  struct GeometryEvents {
    std::optional<WindowEvent> resized;
    std::optional<WindowEvent> moved;
  };
  GeometryEvents geometry_changed(PhysicalSize size, PhysicalPosition position);
  // The geometry the window starts from, taken without an event.
  void start_geometry(PhysicalSize size, PhysicalPosition position);

 private:
  const EventLoop& loop_;
  std::vector<WindowListener> listeners_;
  PhysicalSize last_size_;
  PhysicalPosition last_position_;
};

}  // namespace kelvo
