#pragma once
// The program's updater: built as the configuration describes it (its "updater" settings, the
// program's version, this platform's target and processor, the build's bundle type and
// development trust), and the hand-off of a release to its installer.

#include <chrono>
#include <functional>
#include <memory>

#include "base/result.h"
#include "config/shell_config.h"
#include "startup/startup_sequence.h"
#include "updater/update_check.h"

namespace kelvo {

Result<UpdaterOptions> updater_options_from_config(const ShellConfig& config,
                                                   std::chrono::milliseconds request_time_limit);

Result<Updater> updater_from_config(const ShellConfig& config,
                                    std::chrono::milliseconds request_time_limit);

// The real updater for each run. `before_exit` is the program's clean-up before it is started
// anew in its place (it lets go of the single-instance claim).
UpdaterFactory program_updater(std::shared_ptr<const ShellConfig> config,
                               std::function<void()> before_exit);

}  // namespace kelvo
