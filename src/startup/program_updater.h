#pragma once
// The program's updater for each run: built from the configuration (updater_from_config.h), with
// the Linux hand-off of a release, which replaces the running program.

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

#include "base/result.h"
#include "config/shell_config.h"
#include "startup/startup_sequence.h"
#include "startup/updater_from_config.h"

namespace kelvo {

// The real updater for each run. `before_exit` is the program's clean-up before it is started
// anew in its place (it lets go of the single-instance claim). A program on trial (started by
// the program it replaces, from a hidden name beside the program file) does not look for another
// release before it has proved itself; its next start does.
UpdaterFactory program_updater(std::shared_ptr<const ShellConfig> config,
                               std::function<void()> before_exit, bool on_trial);

// Repairs a self-replacement whose trial was interrupted (updater/self_replace.h), before the
// window shell exists; may start the previous program in this process's place. Not for a program
// on trial, whose own trial is the one noted. A failure is written to `errors`.
void repair_interrupted_update(const ShellConfig& config, std::FILE* errors);

}  // namespace kelvo
