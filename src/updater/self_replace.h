#pragma once
// The Linux hand-off: the downloaded release is the new program. It is written beside the running
// program's file, in a hidden folder under the program's name, and started from there on trial,
// as a child of this process.
// Once it gives its sign it takes the file's place and this process ends; otherwise it is removed
// and the previous program, which never left its place, starts again in this process's place. So
// an interruption (power loss, a kill, a logout) never leaves an untried program where the
// program starts from; the next start finishes or undoes what the record says.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "updater/new_program_trial.h"
#include "updater/update_record.h"

namespace kelvo {

struct SelfReplaceSteps {
  std::filesystem::path executable;    // the running program's file
  std::vector<std::string> arguments;  // as started, own path first
  std::filesystem::path data_folder;   // the update record and the new program's sign
  // The before-exit clean-up before the previous program starts again in this process's place;
  // it releases what that start needs (the single-instance guard). The new program on trial
  // takes the guard over by itself.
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

// The hidden folder beside the executable that holds the new program under the executable's own
// name: "." + file name + this + a suffix.
inline constexpr std::string_view kNewProgramInfix = ".update-";

// Notes the replacement and the release (as being installed) in the update record, writes
// new_program beside the executable with its mode and tries it from there.
// - It gives its sign: it is moved over the executable in one step and this process ends.
// - It cannot start, ends first or stays silent: it is removed, the release is refused in the
//   record with its failure left there for the next start to report, the clean-up runs and the
//   previous program starts again in this process's place.
// Returns only with the error of a hand-off that did not get that far (the old program stays in
// place, nothing written stays behind), or when an injected step returns.
Result<void> replace_and_restart(std::span<const std::uint8_t> new_program,
                                 const ReleaseId& release, const SelfReplaceSteps& steps);

// What a start does about a replacement whose trial was interrupted (power loss, a kill, a
// logout): nothing while the trying process still runs or when none is noted; finish it when the
// new program gave its sign; undo it otherwise, since the new program never proved itself.
enum class ReplacementRepair { Nothing, Finish, Undo };
ReplacementRepair decide_replacement_repair(const UpdateRecord& record, bool trying_process_runs,
                                            bool sign_given);

inline constexpr std::string_view kInterruptedTrialText =
    "the update was interrupted before the new program had completed its start-up";

// Carries the decision out for the record in steps.data_folder. Undo: the new program is removed
// and the release refused, with its failure left for this start to report. Finish: the new program
// takes the executable's place and starts in this process's place (steps.exec), unless it had
// already been moved. Returns only when nothing is to be started, or with the error of a repair
// that failed.
Result<void> repair_interrupted_replacement(const SelfReplaceSteps& steps);

}  // namespace kelvo
