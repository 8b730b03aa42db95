/*
 * Forwards the application's lifecycle to the shared WindowStateStore and builds that store from
 * the application's configuration.
 */
#include "persist/window_state_service.h"

#include "app/application.h"
#include "platform/folders.h"

namespace kelvo {

WindowStateService::WindowStateService(std::shared_ptr<WindowStateStore> store)
    : store_(std::move(store)) {}

Result<void> WindowStateService::initialise(Application&) {
  // Must come before the first window_created, because load() replaces the whole table.
  store_->load();
  return success();
}

void WindowStateService::window_created(Application&, const std::shared_ptr<Window>& window) {
  store_->window_created(window);
}

void WindowStateService::event_loop_ended(Application&) {
  store_->save_at_exit();
}

std::shared_ptr<WindowStateStore> make_window_state_store(std::weak_ptr<Application> app) {
  // Holds the application weakly, so the store does not keep it alive; once it is gone, the folder
  // is an error and the lookup finds nothing.
  auto folder = [app]() -> Result<std::filesystem::path> {
    auto owner = app.lock();
    if (!owner) return Error("the application has ended");
    auto dir = config_dir(owner->config().identifier);
    if (!dir) return Error("no configuration folder for " + owner->config().identifier);
    return *dir;
  };
  auto lookup = [app](const std::string& label) -> std::shared_ptr<Window> {
    auto owner = app.lock();
    return owner ? owner->window(label) : nullptr;
  };
  return WindowStateStore::create(std::move(folder), kProgramPersistFlags, std::move(lookup));
}

}  // namespace kelvo
