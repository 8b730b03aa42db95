/*
 * Joins a bridge to the application through a scheme and a window preparer, so it has to be called
 * before run() registers the schemes and before the first window is built.
 */
#include "app/page_bridge.h"

#include "bridge/bridge.h"

namespace kelvo {

Result<void> add_page_bridge(Application& app, std::shared_ptr<const ShellConfig> config,
                             std::ostream& errors, std::shared_ptr<WindowStateStore> window_state) {
  // Weak, because the application owns the bridge through the preparer below; a shared pointer
  // would keep both alive for good.
  std::weak_ptr<Application> weak = app.weak_from_this();
  auto bridge = Bridge::create(
      std::move(config), app.invoke_key(),
      [weak](const std::string& label) -> std::shared_ptr<Window> {
        auto owner = weak.lock();
        return owner ? owner->window(label) : nullptr;
      },
      errors);
  if (!bridge.ok()) return bridge.error();
  if (window_state) (*bridge)->set_window_state_store(std::move(window_state));
  app.add_scheme((*bridge)->ipc_scheme());
  // The application keeps the bridge alive through this.
  app.add_window_preparer([bridge = *bridge](WindowSpec& spec) { bridge->attach(spec); });
  return success();
}

}  // namespace kelvo
