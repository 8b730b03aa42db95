#pragma once
// The real start-up steps: the main window, the updater and its hand-off, the hub probe, the log
// file and plain thread sleeps.

#include <functional>
#include <memory>

#include "config/shell_config.h"
#include "platform/window.h"
#include "startup/startup_sequence.h"

namespace kelvo {

// before_exit is the application's clean-up before the program is started anew in its place.
StartupSteps production_startup_steps(std::shared_ptr<const ShellConfig> config,
                                      std::shared_ptr<Window> window,
                                      std::function<void()> before_exit);

}  // namespace kelvo
