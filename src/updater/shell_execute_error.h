#pragma once
// The error text for a failed ShellExecuteW, from the value it returned (32 or less).

#include <cstdint>
#include <string>

namespace kelvo {

std::string shell_execute_error_text(std::intptr_t code);

}  // namespace kelvo
