#pragma once
// The GTK main loop behind EventLoop. Posted tasks go through one FIFO queue drained by an idle
// source, so order holds across threads.

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/event_loop.h"

namespace kelvo {

class GtkEventLoop final : public EventLoop {
 public:
  GtkEventLoop();
  ~GtkEventLoop() override;

  void post(std::function<void()> task) override;
  bool on_main_thread() const override;
  int run(std::function<void()> on_ready) override;
  void quit(int exit_status) override;

  // Shared with idle sources that may outlive a run.
  struct Queue {
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    bool drain_scheduled = false;
    bool closed = false;
  };

 private:
  void schedule_drain_locked();

  std::shared_ptr<Queue> queue_;
  std::thread::id main_thread_;
  std::atomic<int> exit_status_{0};
  std::atomic<bool> running_{false};
};

}  // namespace kelvo
