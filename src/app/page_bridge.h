#pragma once
// The page bridge in the application: the ipc scheme, and the bridge script and native channel
// in every window.

#include <memory>
#include <ostream>

#include "app/application.h"
#include "persist/window_state_store.h"

namespace kelvo {

// During the assembly. Fails when the permission table cannot be built; `errors` receives the
// lines of calls with a wrong invoke key.
// With a window state store, its page commands are served too.
Result<void> add_page_bridge(Application& app, std::shared_ptr<const ShellConfig> config,
                             std::ostream& errors,
                             std::shared_ptr<WindowStateStore> window_state = nullptr);

}  // namespace kelvo
