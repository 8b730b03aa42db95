#pragma once
// The trial of a new program after an update: it is started beside the running one, which waits
// for its sign (a file in the local data folder, written once its start-up has completed: the
// hub's page loaded, or the error page shown). A program that cannot start, ends before its sign,
// or stays silent past the limit has failed; showing the loading page is not enough.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace kelvo {

inline constexpr std::string_view kStartedSignFileName = "kelvo-hub-update-started";
// Room for the whole start-up even when the hub answers late (six probes of at most 6 s, then
// 20 s of waiting for its page: 56 s) on a slow machine; a program that has not completed its
// start-up in this time does not work.
inline constexpr std::chrono::milliseconds kNewProgramSignLimit{90'000};

// In the new program's environment: it is on trial, started by the program it replaces, and takes
// the single-instance claim over from it (so a start during the trial reaches the new program).
inline constexpr std::string_view kOnTrialVariable = "KELVO_HUB_ON_TRIAL";

// Whether this process was started on trial. The mark leaves the environment, so that programs
// this one starts do not inherit it. Main thread, before other threads run.
bool take_on_trial_mark();

// The new program's side: its process id, in the folder the running program watches.
Result<void> give_started_sign(const std::filesystem::path& folder, pid_t own_pid);
std::optional<pid_t> read_started_sign(const std::filesystem::path& folder);
void remove_started_sign(const std::filesystem::path& folder);

// Starts `program` with `arguments` (own path first), this process's environment with the trial
// mark and only its standard descriptors, as a child of this process; waits until the child gives
// its sign (success), ends, or `limit` passes, when it is killed. The error says which, for the
// log.
Result<void> try_new_program(const std::filesystem::path& program,
                             const std::vector<std::string>& arguments,
                             const std::filesystem::path& sign_folder,
                             std::chrono::milliseconds limit);

// Marks this process as watching a new program, from construction to destruction.
class NewProgramTrial {
 public:
  NewProgramTrial();
  ~NewProgramTrial();
  NewProgramTrial(const NewProgramTrial&) = delete;
  NewProgramTrial& operator=(const NewProgramTrial&) = delete;
};

// Blocks while a trial runs. The program's end waits here: closing the window must not end the
// process that would put the previous program back. Either way a trial ends the process itself
// (the new program took over, or the previous one is started again in its place), so this returns
// only when the trial returned.
void wait_while_new_program_on_trial();

}  // namespace kelvo
