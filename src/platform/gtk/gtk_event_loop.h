#pragma once
// The GTK main loop behind EventLoop. Posted tasks go through the shared TaskQueue, drained by
// an idle source, so order holds across threads.

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "platform/event_loop.h"
#include "platform/task_queue.h"

namespace kelvo {

class GtkEventLoop final : public EventLoop {
 public:
  GtkEventLoop();
  ~GtkEventLoop() override;

  void post(std::function<void()> task) override;
  bool on_main_thread() const override;
  int run(std::function<void()> on_ready) override;
  void quit(int exit_status) override;

 private:
  bool schedule_drain();

  // Shared with idle sources that may outlive the loop.
  std::shared_ptr<TaskQueue> queue_;
  std::thread::id main_thread_;
  std::atomic<int> exit_status_{0};
};

}  // namespace kelvo
