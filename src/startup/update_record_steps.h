#pragma once
// The start-up sequence's side of the update record in the local data folder: settling the
// update before this start, and leaving refused releases alone.

#include <string_view>

#include "config/shell_config.h"
#include "startup/startup_sequence.h"

namespace kelvo {

// Fills settle_previous_update and release_refused. Without a local data folder there is no
// record: nothing to settle and nothing refused.
void add_update_record_steps(StartupSteps& steps, const ShellConfig& config);

}  // namespace kelvo
