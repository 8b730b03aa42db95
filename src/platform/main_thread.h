#pragma once
// Where only the main thread may be, debug builds stop a call from any other thread at once
// instead of letting it race the window system.

#include <cassert>

#include "platform/event_loop.h"

namespace kelvo {

inline void assert_main_thread([[maybe_unused]] const EventLoop& loop) {
  assert(loop.on_main_thread() && "called off the main thread");
}

}  // namespace kelvo
