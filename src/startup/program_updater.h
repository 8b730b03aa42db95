#pragma once
// The program's updater for each run: built from the configuration (updater_from_config.h), with
// the Linux hand-off of a release, which replaces the running program.

#include <chrono>
#include <functional>
#include <memory>

#include "base/result.h"
#include "config/shell_config.h"
#include "startup/startup_sequence.h"
#include "startup/updater_from_config.h"

namespace kelvo {

// The real updater for each run. `before_exit` is the program's clean-up before it is started
// anew in its place (it lets go of the single-instance claim).
UpdaterFactory program_updater(std::shared_ptr<const ShellConfig> config,
                               std::function<void()> before_exit);

}  // namespace kelvo
