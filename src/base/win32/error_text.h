#pragma once
// The system's own message for a Windows error number, in the user's language.

#include <optional>
#include <string>

namespace kelvo {

// None when the system has no text for the number.
std::optional<std::string> windows_error_message(unsigned long code);

// The system's message, or "Windows error <code>" when it has none.
std::string windows_error_text(unsigned long code);

}  // namespace kelvo
