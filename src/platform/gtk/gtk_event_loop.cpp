/*
 * Runs tasks from any thread on the GTK main thread. `post` queues a task under the mutex and
 * makes sure one idle source is waiting; that source takes the whole queue and runs it in order.
 * Once `closed` is set, later posts are dropped.
 */
#include "platform/gtk/gtk_event_loop.h"

#include <gtk/gtk.h>

namespace kelvo {
namespace {

gboolean drain_queue(gpointer data) {
  auto& queue = *static_cast<std::shared_ptr<GtkEventLoop::Queue>*>(data);
  std::deque<std::function<void()>> batch;
  {
    // The lock covers only the swap, so a running task can call `post` without a deadlock.
    std::lock_guard lock(queue->mutex);
    batch.swap(queue->tasks);
    queue->drain_scheduled = false;
  }
  // Tasks posted while this batch runs get a new idle source and so run after it.
  for (auto& task : batch) {
    if (task) task();
  }
  return G_SOURCE_REMOVE;
}

void release_queue(gpointer data) {
  delete static_cast<std::shared_ptr<GtkEventLoop::Queue>*>(data);
}

}  // namespace

GtkEventLoop::GtkEventLoop()
    : queue_(std::make_shared<Queue>()), main_thread_(std::this_thread::get_id()) {}

GtkEventLoop::~GtkEventLoop() {
  std::lock_guard lock(queue_->mutex);
  queue_->closed = true;
  queue_->tasks.clear();
}

void GtkEventLoop::schedule_drain_locked() {
  if (queue_->drain_scheduled) return;
  queue_->drain_scheduled = true;
  // The source owns its own share of the queue, which `release_queue` deletes when the source
  // goes.
  g_idle_add_full(G_PRIORITY_DEFAULT, drain_queue, new std::shared_ptr<Queue>(queue_),
                  release_queue);
}

void GtkEventLoop::post(std::function<void()> task) {
  std::lock_guard lock(queue_->mutex);
  if (queue_->closed) return;
  queue_->tasks.push_back(std::move(task));
  schedule_drain_locked();
}

bool GtkEventLoop::on_main_thread() const {
  return std::this_thread::get_id() == main_thread_;
}

int GtkEventLoop::run(std::function<void()> on_ready) {
  {
    std::lock_guard lock(queue_->mutex);
    // In front, so that it runs before tasks posted ahead of `run`.
    queue_->tasks.push_front(std::move(on_ready));
    schedule_drain_locked();
  }
  running_ = true;
  gtk_main();
  running_ = false;
  {
    std::lock_guard lock(queue_->mutex);
    queue_->closed = true;
    queue_->tasks.clear();
  }
  return exit_status_.load();
}

void GtkEventLoop::quit(int exit_status) {
  exit_status_ = exit_status;
  run_on_main([] {
    // `gtk_main_quit` is valid only inside a running main loop.
    if (gtk_main_level() > 0) gtk_main_quit();
  });
}

}  // namespace kelvo
