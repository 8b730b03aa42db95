#pragma once
// The window state store as a service of the application: loads at set-up, restores and tracks
// every window it creates, writes the file when the event loop has ended.

#include <memory>

#include "app/service.h"
#include "persist/window_state_store.h"

namespace kelvo {

class WindowStateService final : public Service {
 public:
  // The store is shared with whoever serves its page commands.
  explicit WindowStateService(std::shared_ptr<WindowStateStore> store);

  std::string_view name() const override { return "window state"; }
  Result<void> initialise(Application&) override;
  void window_created(Application&, const std::shared_ptr<Window>& window) override;
  void event_loop_ended(Application&) override;

 private:
  std::shared_ptr<WindowStateStore> store_;
};

// The program's store: ".window-state.json" in the configuration folder of the application's
// identifier, aspects 47, windows looked up in the application.
std::shared_ptr<WindowStateStore> make_window_state_store(std::weak_ptr<Application> app);

}  // namespace kelvo
