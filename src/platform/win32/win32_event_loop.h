#pragma once
// The main thread's message loop behind EventLoop. Tasks posted from any thread go through the
// shared TaskQueue, which a hidden message window drains, so they also run while a modal loop (a
// window being moved or sized, a dialog) has the thread.

#include <windows.h>

#include <atomic>
#include <functional>

#include "platform/event_loop.h"
#include "platform/task_queue.h"

namespace kelvo {

class Win32EventLoop final : public EventLoop {
 public:
  // On the thread that is to be the main thread.
  Win32EventLoop();
  ~Win32EventLoop() override;
  Win32EventLoop(const Win32EventLoop&) = delete;
  Win32EventLoop& operator=(const Win32EventLoop&) = delete;

  void post(std::function<void()> task) override;
  bool on_main_thread() const override;
  int run(std::function<void()> on_ready) override;
  void quit(int exit_status) override;

 private:
  TaskQueue queue_;
  HWND window_ = nullptr;  // the message window that drains the queue
  DWORD main_thread_;
  std::atomic<int> exit_status_{0};
};

}  // namespace kelvo
