#pragma once
// The `window` module: the title bar's commands and the getters the window can answer.

#include <memory>

#include "bridge/command_module.h"
#include "config/shell_config.h"

namespace kelvo {

CommandModule window_module(std::shared_ptr<const ShellConfig> config);

}  // namespace kelvo
