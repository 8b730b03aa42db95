#pragma once
// The queue behind every backend's event loop: tasks posted from any thread run on the main
// thread in the order they were posted. The backend's loop only supplies the wake-up (an idle
// source, a window message) that makes it call drain() on the main thread.

#include <deque>
#include <functional>
#include <mutex>

namespace kelvo {

class TaskQueue {
 public:
  // Asks the backend's loop to call drain() on the main thread soon. Called from any thread, with
  // the queue's lock held, whenever a task arrives and no drain is due yet. Returns whether the
  // request went out; when it did not, the next task asks again.
  using Wake = std::function<bool()>;

  explicit TaskQueue(Wake wake);
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  // Any thread. Dropped once the queue is closed.
  void post(std::function<void()> task);
  // Any thread. Ahead of every task queued now: the loop's ready hook, which runs first.
  void post_first(std::function<void()> task);
  // Main thread. Runs the tasks queued now, in order; tasks they post wait for the next drain,
  // so that a task that posts itself again does not starve the loop's own events.
  void drain();
  // Any thread. Drops the queued tasks and every later one: the loop has ended.
  void close();

 private:
  void wake_locked();

  Wake wake_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool drain_due_ = false;
  bool closed_ = false;
};

}  // namespace kelvo
