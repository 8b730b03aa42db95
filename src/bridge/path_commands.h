#pragma once
// The `path` module: lexical POSIX path operations for the program's own pages. Relative paths
// resolve against the process's working directory.

#include <functional>
#include <string>

#include "bridge/command_module.h"

namespace kelvo {

CommandModule path_module(std::function<std::string()> working_directory);

}  // namespace kelvo
