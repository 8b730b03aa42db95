/*
 * Turns each action on a window into one line of text, so a test can compare what was asked, and
 * in which order, through a copy of the list. State queries give fixed answers, apart from the
 * label and the closed flag: after minimize(), is_minimized() is still false. Closing is the one
 * action that does more than leave a line, as it also tells the listeners. The mutex covers the
 * list of calls alone, so listeners are added and the window closed on one thread.
 */
#pragma once
// A window that records what the core asked of it.

#include <mutex>
#include <string>
#include <vector>

#include "platform/window.h"

namespace kelvo::test {

class FakeWindow : public Window {
 public:
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}

  const std::string& label() const override { return label_; }
  void navigate(const std::string& url) override { record("navigate " + url); }
  void evaluate_script(const std::string& script) override { record("eval " + script); }
  void minimize() override { record("minimize"); }
  void unminimize() override { record("unminimize"); }
  void maximize() override { record("maximize"); }
  void unmaximize() override { record("unmaximize"); }
  void toggle_maximize() override { record("toggle_maximize"); }
  void set_fullscreen(bool on) override { record(on ? "fullscreen on" : "fullscreen off"); }
  void show() override { record("show"); }
  void hide() override { record("hide"); }
  void focus() override { record("focus"); }
  // The line and the flag come before the listeners, so a listener that asks is_closed() gets
  // true. The listeners run on the caller's thread with the mutex free; one that calls back into
  // record() or calls() does not block itself.
  void close() override {
    record("close");
    closed_ = true;
    for (auto& listener : listeners_) listener({WindowEventKind::destroyed, {}, {}});
  }
  void set_decorations(bool on) override { record(on ? "decorations on" : "decorations off"); }
  // The size is not part of the line, so a test sees that the call came but not with which value.
  void set_inner_size(PhysicalSize) override { record("set_inner_size"); }
  void set_outer_position(PhysicalPosition) override { record("set_outer_position"); }
  void start_dragging() override { record("start_dragging"); }
  bool is_maximized() const override { return false; }
  bool is_minimized() const override { return false; }
  bool is_visible() const override { return true; }
  bool is_fullscreen() const override { return false; }
  bool is_decorated() const override { return false; }
  bool is_closed() const override { return closed_; }
  PhysicalSize inner_size() const override { return {}; }
  PhysicalSize outer_size() const override { return {}; }
  PhysicalPosition inner_position() const override { return {}; }
  PhysicalPosition outer_position() const override { return {}; }
  double scale_factor() const override { return 1.0; }
  std::optional<MonitorInfo> current_monitor() const override { return std::nullopt; }
  std::optional<MonitorInfo> primary_monitor() const override { return std::nullopt; }
  std::vector<MonitorInfo> available_monitors() const override { return {}; }
  void add_listener(WindowListener listener) override { listeners_.push_back(std::move(listener)); }

  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }

  std::string label_;
  // Mutable so that calls(), which is const, can lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<WindowListener> listeners_;
  bool closed_ = false;
};

}  // namespace kelvo::test
