#pragma once
// Runs another program from an argument vector, never through a shell, and waits for its end.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace kelvo {

struct ProgramCall {
  std::filesystem::path program;               // absolute path of the program file
  std::vector<std::string> arguments;          // the arguments after the program's own name
  std::vector<std::string> extra_environment;  // "NAME=value", over this process's environment
};

struct ProgramExit {
  std::optional<int> exit_code;  // none when a signal ended the program
  int signal = 0;                // the signal that ended it
  std::string last_line;         // the last non-empty line it wrote (output and errors together)
};

// The program gets no standard input and none of this process's other descriptors. Fails only
// when it cannot be started.
Result<ProgramExit> run_program(const ProgramCall& call);

using ProgramRunner = std::function<Result<ProgramExit>(const ProgramCall&)>;

}  // namespace kelvo
