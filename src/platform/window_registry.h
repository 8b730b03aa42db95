#pragma once
// What every backend keeps about its windows: the schemes its engine serves, fixed once the
// engine has started, and the open windows by label, each until it is destroyed.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/scheme.h"
#include "platform/window.h"

namespace kelvo {

// A page's request for a window of its own (window.open, a link with a target) opens none: the
// program has its one window, and links meant for another go through the navigation policy of
// the page itself. Neither the engine's own window nor the desktop gets such a request.
constexpr bool page_may_open_window() {
  return false;
}

class WindowRegistry {
 public:
  WindowRegistry() = default;
  WindowRegistry(const WindowRegistry&) = delete;
  WindowRegistry& operator=(const WindowRegistry&) = delete;

  // Main thread. Fails once the engine has started.
  Result<void> add_scheme(SchemeRegistration registration);
  // Main thread, when the engine starts: no scheme is added after this.
  void fix_schemes() { schemes_fixed_ = true; }
  bool schemes_fixed() const { return schemes_fixed_; }
  const std::vector<SchemeRegistration>& schemes() const { return schemes_; }
  std::vector<std::string> scheme_names() const;

  // Main thread. The window is found by its label until its destroyed event; the registry must
  // outlive it.
  void add(std::shared_ptr<Window> window);
  // Any thread: the open window with that label, or null.
  std::shared_ptr<Window> find(const std::string& label) const;

 private:
  std::vector<SchemeRegistration> schemes_;
  bool schemes_fixed_ = false;
  mutable std::mutex windows_mutex_;
  std::vector<std::shared_ptr<Window>> open_windows_;
};

}  // namespace kelvo
