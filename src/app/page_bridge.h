#pragma once
// The page bridge in the application: the ipc scheme, and the bridge script and native channel
// in every window.

#include <memory>
#include <ostream>

#include "app/application.h"

namespace kelvo {

// During the assembly. Fails when the permission table cannot be built; `errors` receives the
// lines of calls with a wrong invoke key.
Result<void> add_page_bridge(Application& app, std::shared_ptr<const ShellConfig> config,
                             std::ostream& errors);

}  // namespace kelvo
