#pragma once
// A platform without a display: the loop runs posted tasks until quit or until none are left,
// windows are recording fakes, and the single-instance claim is what the test says.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "fake_window.h"
#include "platform/platform.h"

namespace kelvo::test {

class FakeLoop : public EventLoop {
 public:
  void post(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  bool on_main_thread() const override { return std::this_thread::get_id() == main_; }
  // Runs on_ready, then the posted tasks; when none are left, `when_idle` (if any) once, then the
  // tasks it caused.
  int run(std::function<void()> on_ready) override {
    ++runs;
    on_ready();
    drain();
    if (!quit_ && when_idle) {
      when_idle();
      drain();
    }
    return status_;
  }
  void quit(int status) override {
    if (quit_) return;
    quit_ = true;
    status_ = status;
  }
  int runs = 0;
  std::function<void()> when_idle;
  bool quit_called() const { return quit_; }

 private:
  void drain() {
    while (!quit_) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  std::thread::id main_ = std::this_thread::get_id();
  bool quit_ = false;
  int status_ = -1;  // a run that ended without quit
};

class RecordingDesktop : public Desktop {
 public:
  void open_externally(const std::string& url) override { opened.push_back(url); }
  std::vector<std::string> opened;
};

// Counts its releases; the guard may let go more than once, the claim acts once.
class FakeClaim : public InstanceClaim {
 public:
  explicit FakeClaim(std::function<void()> on_release) : on_release_(std::move(on_release)) {}
  void release() override {
    if (!released_) on_release_();
    released_ = true;
  }

 private:
  std::function<void()> on_release_;
  bool released_ = false;
};

class FakePlatform : public Platform {
 public:
  EventLoop& loop() override { return loop_; }
  Desktop& desktop() override { return desktop_; }
  InstanceClaimResult claim_single_instance(const std::string& app_id, InstanceClaimMode mode,
                                            SecondStartReceiver receiver) override {
    event(std::string(mode == InstanceClaimMode::TakeOver ? "take over " : "claim ") + app_id);
    if (claim) return claim(app_id, std::move(receiver));
    return {};
  }
  Result<void> register_scheme(SchemeRegistration registration) override {
    event("scheme " + registration.scheme);
    schemes.push_back(std::move(registration));
    return success();
  }
  Result<std::shared_ptr<Window>> create_window(WindowSpec spec,
                                                WebViewDelegate& delegate) override {
    if (fail_windows) return Error("the web view could not be created");
    event("window " + spec.label);
    auto window = std::make_shared<FakeWindow>(spec.label);
    windows.push_back(window);
    specs.push_back(std::move(spec));
    delegates.push_back(&delegate);
    return std::shared_ptr<Window>(window);
  }
  std::shared_ptr<Window> window(const std::string& label) const override {
    for (const auto& window : windows)
      if (window->label() == label && !window->closed) return window;
    return nullptr;
  }

  // What happened, in order: "claim <id>", "scheme <name>", "window <label>", and what the test
  // adds. Also written to `trace` when it is set.
  void event(const std::string& what) {
    events.push_back(what);
    if (trace) *trace << what << std::endl;
  }

  FakeLoop loop_;
  RecordingDesktop desktop_;
  std::function<InstanceClaimResult(const std::string&, SecondStartReceiver)> claim;
  std::vector<SchemeRegistration> schemes;
  std::vector<std::shared_ptr<FakeWindow>> windows;
  std::vector<WindowSpec> specs;
  std::vector<WebViewDelegate*> delegates;
  std::vector<std::string> events;
  std::ostream* trace = nullptr;
  bool fail_windows = false;
};

}  // namespace kelvo::test
