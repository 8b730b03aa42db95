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
  // Main thread, when the event loop has ended normally (not before a restart), before
  // before_exit.
  virtual void event_loop_ended(Application&) {}
  // Once, when the event loop has ended or before a restart; may run on any thread.
  virtual void before_exit(Application&) {}
};

}  // namespace kelvo
