#pragma once
// The updater's steps that read the update record in the local data folder: settling what the
// update before this start left behind, and refusing releases that failed once handed over.

#include <filesystem>
#include <functional>

#include "config/shell_config.h"
#include "startup/startup_sequence.h"

namespace kelvo {

// Adds the steps; without a local data folder there is no record, nothing to settle and nothing
// refused. `after_hand_over` runs, with the folder, once the first start-up after a hand-over to a
// release has completed (the hub's page loaded, or the error page shown).
void add_update_record_steps(
    UpdaterSteps& steps, const ShellConfig& config,
    std::function<void(const std::filesystem::path&)> after_hand_over = nullptr);

}  // namespace kelvo
