/*
 * Lets application code run on the test's own thread and be inspected afterwards. FakePlatform
 * hands out its one loop and one desktop and keeps what it is given. Its windows and specs grow
 * together, so the same index in both belongs to the same window.
 */
#pragma once
// A platform without a display: the loop runs posted tasks until quit or until none are left,
// windows are recording fakes.

#include <deque>
#include <memory>
#include <thread>

#include "../window/fake_window.h"
#include "platform/platform.h"

namespace kelvo::test {

class FakeLoop : public EventLoop {
 public:
  void post(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  bool on_main_thread() const override { return std::this_thread::get_id() == main_; }
  int run(std::function<void()> on_ready) override {
    ++runs;
    // Called before the first task is taken, so tasks posted from here still run, unless quit was
    // called too.
    on_ready();
    while (!quit_) {
      std::function<void()> task;
      {
        // Held only while a task is taken out. Running the task under the lock would deadlock as
        // soon as it posted another.
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) break;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
    return status_;
  }
  void quit(int status) override {
    // The first quit decides the status; later ones are ignored.
    if (quit_) return;
    quit_ = true;
    status_ = status;
  }
  int runs = 0;
  bool quit_called() const { return quit_; }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  std::thread::id main_ = std::this_thread::get_id();
  bool quit_ = false;
  int status_ = -1;  // a run that ended without quit
};

class NullDesktop : public Desktop {
 public:
  void open_uri(const std::string& uri) override { opened.push_back(uri); }
  std::vector<std::string> opened;
};

class FakePlatform : public Platform {
 public:
  EventLoop& loop() override { return loop_; }
  Desktop& desktop() override { return desktop_; }
  Result<void> register_scheme(SchemeRegistration registration) override {
    schemes.push_back(std::move(registration));
    return success();
  }
  Result<std::shared_ptr<Window>> create_window(WindowSpec spec) override {
    if (fail_windows) return Error("the web view could not be created");
    // The label is read here, before spec is moved away below.
    auto window = std::make_shared<FakeWindow>(spec.label);
    windows.push_back(window);
    specs.push_back(std::move(spec));
    return std::shared_ptr<Window>(window);
  }

  FakeLoop loop_;
  NullDesktop desktop_;
  std::vector<SchemeRegistration> schemes;
  std::vector<std::shared_ptr<FakeWindow>> windows;
  std::vector<WindowSpec> specs;
  bool fail_windows = false;
};

}  // namespace kelvo::test
