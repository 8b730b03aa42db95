#pragma once
// The Linux hand-off: the downloaded release is the new program. It replaces the running
// program's file and is started in this process's place with the same arguments.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace kelvo {

struct SelfReplaceSteps {
  std::filesystem::path executable;    // the running program's file
  std::vector<std::string> arguments;  // as started, own path first
  // The before-exit clean-up; it must release what the new program needs (the single-instance
  // guard), since the new program runs in this very process.
  std::function<void()> before_exit;
  // Starts the program in this process's place; returns only when that failed.
  std::function<Result<void>(const std::filesystem::path&, const std::vector<std::string>&)> exec;
};

// The running process: its executable file, its arguments and execv.
Result<SelfReplaceSteps> current_process_steps(std::function<void()> before_exit);

// Writes new_program beside the executable (a new file, synced, with the old file's mode),
// renames it over the executable, runs the clean-up and starts it. On any failure the old
// program is left (or put back) in place, nothing written stays behind, and an error returns.
// Returns success only when an injected exec step returns.
Result<void> replace_and_restart(std::span<const std::uint8_t> new_program,
                                 const SelfReplaceSteps& steps);

}  // namespace kelvo
