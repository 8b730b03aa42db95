#pragma once
// The running program: its file, and the arguments it was started with, program path first, as
// the system keeps them.

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace kelvo {

Result<std::vector<std::string>> own_arguments();

// The running program's file; the error is the system's message.
Result<std::filesystem::path> own_executable();

// Splits a NUL-separated argument block; a trailing NUL ends the last argument.
std::vector<std::string> split_argument_block(const std::string& block);

}  // namespace kelvo
