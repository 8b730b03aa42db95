#pragma once
// The `window-state` module: the window state store's three page commands.

#include <memory>

#include "bridge/command_module.h"
#include "persist/window_state_store.h"

namespace kelvo {

CommandModule window_state_module(std::shared_ptr<WindowStateStore> store);

}  // namespace kelvo
