/*
 * Runs posted tasks on the GTK main thread. post() fills the shared queue, whose callback
 * schedules an idle source to drain it, and run() puts its ready task first and then blocks until
 * quit() ends gtk_main.
 */
#include "platform/gtk/gtk_event_loop.h"

#include <gtk/gtk.h>

namespace kelvo {
namespace {

gboolean drain_queue(gpointer data) {
  (*static_cast<std::shared_ptr<TaskQueue>*>(data))->drain();
  return G_SOURCE_REMOVE;
}

void release_queue(gpointer data) {
  delete static_cast<std::shared_ptr<TaskQueue>*>(data);
}

}  // namespace

GtkEventLoop::GtkEventLoop()
    : queue_(std::make_shared<TaskQueue>([this] { return schedule_drain(); })),
      main_thread_(std::this_thread::get_id()) {}

GtkEventLoop::~GtkEventLoop() {
  queue_->close();
}

// One idle source per drain: tasks posted while a batch runs get a new one and run after it.
bool GtkEventLoop::schedule_drain() {
  // The source owns a shared_ptr of its own, which release_queue deletes when the source goes.
  g_idle_add_full(G_PRIORITY_DEFAULT, drain_queue, new std::shared_ptr<TaskQueue>(queue_),
                  release_queue);
  return true;
}

void GtkEventLoop::post(std::function<void()> task) {
  queue_->post(std::move(task));
}

bool GtkEventLoop::on_main_thread() const {
  return std::this_thread::get_id() == main_thread_;
}

int GtkEventLoop::run(std::function<void()> on_ready) {
  queue_->post_first(std::move(on_ready));
  gtk_main();
  queue_->close();
  return exit_status_.load();
}

void GtkEventLoop::quit(int exit_status) {
  exit_status_ = exit_status;
  run_on_main([] {
    // Runs as a task on the main thread; gtk_main_quit needs a running loop.
    if (gtk_main_level() > 0) gtk_main_quit();
  });
}

}  // namespace kelvo
