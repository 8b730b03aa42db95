#pragma once
// The `app` module: what the program says about itself.

#include <memory>

#include "bridge/command_module.h"
#include "config/shell_config.h"

namespace kelvo {

CommandModule app_module(std::shared_ptr<const ShellConfig> config);

}  // namespace kelvo
