/*
 * Implements Window in memory for tests. An operation is first written to the call list; then it
 * changes the public fields, and for geometry this goes through later() to resize_to() or
 * move_to(), which emit events to the listeners. Tests may also call those two directly to play
 * the user. The mutex guards the call list alone, so fields, listeners and waiting changes belong
 * to one thread.
 */
#pragma once
// The unit tests' window: it records every operation asked of it, keeps a live geometry that
// the operations change, and reports its own changes as events, the way a window shell does.
// With `deliver_late`, what the operations change (state and events) waits for deliver(), as a
// window system that answers requests later.

#include <functional>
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
  void minimize() override {
    record("minimize");
    minimized = true;
  }
  void unminimize() override {
    record("unminimize");
    minimized = false;
  }
  // The flag is set before the geometry changes, so listeners already see is_maximized() as true.
  // They get two events: a move to 0,0 still carrying the old size, then the resize to 1920x1080.
  void maximize() override {
    record("maximize");
    later([this] {
      maximized = true;
      move_to({0, 0});
      resize_to({1920, 1080});
    });
  }
  // Clears the flag at once, even with deliver_late, and sends no event. The size and position
  // stay as maximize() left them; a test that needs the old geometry must set it.
  void unmaximize() override {
    record("unmaximize");
    maximized = false;
  }
  void toggle_maximize() override { record("toggle_maximize"); }
  void set_fullscreen(bool on) override {
    record(on ? "fullscreen on" : "fullscreen off");
    fullscreen = on;
  }
  void show() override {
    record("show");
    visible = true;
  }
  void hide() override {
    record("hide");
    visible = false;
  }
  void focus() override { record("focus"); }
  // The flag is set before the event, so a listener that asks is_closed() gets true. deliver_late
  // does not hold this event back.
  void close() override {
    record("close");
    closed = true;
    emit({WindowEventKind::destroyed, {}, {}});
  }
  void set_decorations(bool on) override {
    record(on ? "decorations on" : "decorations off");
    decorated = on;
  }
  void set_inner_size(PhysicalSize s) override {
    record("size " + std::to_string(s.width) + "x" + std::to_string(s.height));
    later([this, s] { resize_to(s); });
  }
  void set_outer_position(PhysicalPosition p) override {
    record("move " + std::to_string(p.x) + "," + std::to_string(p.y));
    later([this, p] { move_to(p); });
  }
  void start_dragging() override { record("start_dragging"); }
  bool is_maximized() const override { return maximized; }
  bool is_minimized() const override { return minimized; }
  bool is_visible() const override { return visible; }
  bool is_fullscreen() const override { return fullscreen; }
  bool is_decorated() const override { return decorated; }
  bool is_closed() const override { return closed; }
  PhysicalSize inner_size() const override { return size; }
  // The fake has no frame: inner and outer geometry are the same, even when decorated is true.
  PhysicalSize outer_size() const override { return size; }
  PhysicalPosition inner_position() const override { return position; }
  PhysicalPosition outer_position() const override { return position; }
  double scale_factor() const override { return 1.0; }
  std::optional<MonitorInfo> current_monitor() const override { return std::nullopt; }
  std::optional<MonitorInfo> primary_monitor() const override { return std::nullopt; }
  std::vector<MonitorInfo> available_monitors() const override { return monitors; }
  void add_listener(WindowListener listener) override { listeners.push_back(std::move(listener)); }

  // What the user or the window manager does.
  void resize_to(PhysicalSize s) {
    size = s;
    emit({WindowEventKind::resized, s, position});
  }
  void move_to(PhysicalPosition p) {
    position = p;
    emit({WindowEventKind::moved, size, p});
  }
  // Goes through a copy, so a listener may add another while it is being called without upsetting
  // the loop; the new one hears the next event.
  void emit(const WindowEvent& event) {
    auto current = listeners;
    for (auto& listener : current) listener(event);
  }

  // Runs the change now, or, with deliver_late, when deliver() is called.
  void later(std::function<void()> change) {
    if (deliver_late)
      waiting_.push_back(std::move(change));
    else
      change();
  }
  // The queue is emptied before the changes run. What a listener asks for meanwhile is queued
  // afresh and waits for the next deliver().
  void deliver() {
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& change : waiting) change();
  }

  // The operations asked of the window so far, in order; any thread.
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void clear_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

  PhysicalSize size{1500, 950};
  PhysicalPosition position{210, 65};
  bool maximized = false, minimized = false, visible = true, fullscreen = false;
  bool decorated = false, closed = false;
  std::vector<MonitorInfo> monitors{MonitorInfo{"one", {0, 0}, {1920, 1080}, {}, {}, 1.0}};
  std::vector<WindowListener> listeners;
  bool deliver_late = false;

 private:
  // The lock is released on return, before the operation emits anything. A listener can thus call
  // further operations, which would otherwise lock the same non-recursive mutex twice.
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }

  std::string label_;
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<std::function<void()>> waiting_;
};

}  // namespace kelvo::test
