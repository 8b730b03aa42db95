#include "platform/window_events.h"

#include <utility>

#include "platform/main_thread.h"

namespace kelvo {

void WindowEvents::add_listener(WindowListener listener) {
  assert_main_thread(loop_);
  listeners_.push_back(std::move(listener));
}

void WindowEvents::emit(const WindowEvent& event) const {
  assert_main_thread(loop_);
  const auto listeners = listeners_;
  for (const auto& listener : listeners) listener(event);
}

WindowEvents::GeometryEvents WindowEvents::geometry_changed(PhysicalSize size,
                                                            PhysicalPosition position) {
  GeometryEvents events;
  if (!(size == last_size_)) {
    last_size_ = size;
    events.resized = WindowEvent{WindowEventKind::resized, size, position};
  }
  if (!(position == last_position_)) {
    last_position_ = position;
    events.moved = WindowEvent{WindowEventKind::moved, size, position};
  }
  return events;
}

void WindowEvents::start_geometry(PhysicalSize size, PhysicalPosition position) {
  last_size_ = size;
  last_position_ = position;
}

}  // namespace kelvo
