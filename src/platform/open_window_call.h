#pragma once
// How a backend's window carries out an operation asked for from any thread: on the main thread,
// and only while the window is still there and open.

#include <functional>
#include <memory>
#include <utility>

#include "platform/event_loop.h"

namespace kelvo {

// The operation as a task: it runs on the window if the window is still there and not closed.
template <typename Shell>
std::function<void()> for_open_window(std::weak_ptr<Shell> shell,
                                      std::function<void(Shell&)> operation) {
  return [shell = std::move(shell), operation = std::move(operation)] {
    auto open = shell.lock();
    if (open && !open->is_closed()) operation(*open);
  };
}

// At once on the main thread, else posted.
template <typename Shell>
void run_on_open_window(EventLoop& loop, std::weak_ptr<Shell> shell,
                        std::function<void(Shell&)> operation) {
  loop.run_on_main(for_open_window(std::move(shell), std::move(operation)));
}

// Always posted, also on the main thread: for calls that may come from inside the engine's own
// handlers and must not re-enter them.
template <typename Shell>
void post_to_open_window(EventLoop& loop, std::weak_ptr<Shell> shell,
                         std::function<void(Shell&)> operation) {
  loop.post(for_open_window(std::move(shell), std::move(operation)));
}

}  // namespace kelvo
