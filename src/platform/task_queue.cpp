/*
 * Hands tasks from posting threads to drain() through a deque under a mutex; drain_due_ holds back
 * further wake-ups while one is pending.
 */
#include "platform/task_queue.h"

#include <utility>

namespace kelvo {

TaskQueue::TaskQueue(Wake wake) : wake_(std::move(wake)) {}

void TaskQueue::wake_locked() {
  if (drain_due_) return;
  drain_due_ = wake_();
}

void TaskQueue::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  tasks_.push_back(std::move(task));
  wake_locked();
}

void TaskQueue::post_first(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  tasks_.push_front(std::move(task));
  wake_locked();
}

void TaskQueue::drain() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(tasks_);
    // Cleared under the same lock as the swap, so a task posted while the batch runs asks for a
    // new drain.
    drain_due_ = false;
  }
  for (auto& task : batch) {
    if (task) task();
  }
}

void TaskQueue::close() {
  // The tasks are destroyed outside the lock: what they hold may post on its way out.
  std::deque<std::function<void()>> dropped;
  // Declared after dropped, so it unlocks before the tasks are destroyed.
  std::lock_guard lock(mutex_);
  closed_ = true;
  dropped.swap(tasks_);
}

}  // namespace kelvo
