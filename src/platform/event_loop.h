#pragma once
// The main thread's event loop: the one way for other threads to reach windows and web views.

#include <functional>

namespace kelvo {

class EventLoop {
 public:
  virtual ~EventLoop() = default;

  // Safe from any thread and never waits. Tasks run on the main thread in the order they were
  // posted; tasks posted after the loop has ended are dropped.
  virtual void post(std::function<void()> task) = 0;
  virtual bool on_main_thread() const = 0;

  // The way onto the main thread from anywhere: the task runs at once when called there, else it
  // is posted. Code called from inside the engine's own handlers posts instead, so that it does
  // not re-enter the engine.
  void run_on_main(std::function<void()> task) {
    if (on_main_thread()) {
      task();
    } else {
      post(std::move(task));
    }
  }

  // Runs on the main thread until quit(); on_ready runs once, as the loop's first task.
  // Returns the exit status handed to quit().
  virtual int run(std::function<void()> on_ready) = 0;
  // Any thread.
  virtual void quit(int exit_status) = 0;
};

}  // namespace kelvo
