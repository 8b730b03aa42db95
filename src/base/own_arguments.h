#pragma once
// The arguments this process was started with, program path first, as the kernel keeps them.

#include <string>
#include <vector>

#include "base/result.h"

namespace kelvo {

Result<std::vector<std::string>> own_arguments();

// Splits a NUL-separated argument block; a trailing NUL ends the last argument.
std::vector<std::string> split_argument_block(const std::string& block);

}  // namespace kelvo
