#pragma once
// The program's updater as the configuration describes it: its "updater" settings, the program's
// version, this platform's target and processor, the build's bundle type and development trust.

#include <chrono>
#include <functional>
#include <memory>

#include "base/result.h"
#include "config/shell_config.h"
#include "startup/startup_sequence.h"
#include "updater/update_check.h"

namespace kelvo {

// `connections`: the run's connection cache, which the manifest requests join.
Result<UpdaterOptions> updater_options_from_config(
    const ShellConfig& config, std::chrono::milliseconds request_time_limit,
    std::shared_ptr<ConnectionShare> connections = nullptr);

Result<Updater> updater_from_config(const ShellConfig& config,
                                    std::chrono::milliseconds request_time_limit,
                                    std::shared_ptr<ConnectionShare> connections = nullptr);

// The update step's check, built anew with each run's request time limit and connection cache.
CreateUpdater update_check_from_config(std::shared_ptr<const ShellConfig> config);

}  // namespace kelvo
