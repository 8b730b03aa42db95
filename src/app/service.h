#pragma once
// A piece the application is assembled from (single-instance guard, window state store,
// updater). Services are initialised in the order they were added.

#include <memory>
#include <string_view>

#include "base/result.h"
#include "platform/window.h"

namespace kelvo {

class Application;

class Service {
 public:
  virtual ~Service() = default;
  virtual std::string_view name() const = 0;

  // During the assembly, before any window exists; an error fails the start.
  virtual Result<void> initialise(Application&) { return success(); }
  // Main thread, right after a window has been built.
  virtual void window_created(Application&, const std::shared_ptr<Window>&) {}
  // Once, when the event loop has ended or before a restart.
  virtual void before_exit(Application&) {}
};

}  // namespace kelvo
