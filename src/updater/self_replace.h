#pragma once
// The Linux hand-off: the downloaded release is the new program. It replaces the running
// program's file, with the previous program kept beside it, and is started on trial as a child of
// this process. Once it gives its sign it has taken over and this process ends; otherwise the
// previous program is put back and started again in this process's place.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "updater/new_program_trial.h"
#include "updater/update_record.h"

namespace kelvo {

struct SelfReplaceSteps {
  std::filesystem::path executable;    // the running program's file
  std::vector<std::string> arguments;  // as started, own path first
  std::filesystem::path data_folder;   // the update record and the new program's sign
  // The before-exit clean-up; it must release what the new program needs (the single-instance
  // guard), since the new program starts while this one still runs.
  std::function<void()> before_exit;
  std::chrono::milliseconds sign_limit = kNewProgramSignLimit;
  // Starts a program in this process's place; returns only when that failed.
  std::function<Result<void>(const std::filesystem::path&, const std::vector<std::string>&)> exec;
  // Ends this process once the new program has taken over.
  std::function<void()> end_process;
};

// The running process: its executable file, its arguments, execv and exit.
Result<SelfReplaceSteps> current_process_steps(std::filesystem::path data_folder,
                                               std::function<void()> before_exit);

// Puts new_program in place of the executable (a new file with the old one's mode, renamed over
// it) with the previous program kept beside it, notes the release in the update record as being
// installed, runs the clean-up and tries the new program.
// - It gives its sign: the previous program is removed and this process ends.
// - It cannot start, ends first or stays silent: the previous program is put back, the release is
//   refused in the record with its failure left there for the next start to report, and the
//   previous program starts again in this process's place.
// Returns only with the error of a hand-off that did not get that far (the old program stays in
// place, nothing written stays behind), or when an injected step returns.
Result<void> replace_and_restart(std::span<const std::uint8_t> new_program,
                                 const ReleaseId& release, const SelfReplaceSteps& steps);

}  // namespace kelvo
