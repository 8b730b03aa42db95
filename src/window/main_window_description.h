#pragma once
// The description of window "main": the configuration's window entry plus what the shell sets
// in code (user agent, injected title bar script).

#include "base/result.h"
#include "config/shell_config.h"
#include "platform/platform.h"

namespace kelvo {

inline constexpr std::string_view kMainWindowLabel = "main";

// Fails with "Fenster main in …" when the configuration holds no window entry. The handlers
// are left empty for the caller to install.
Result<WindowSpec> main_window_spec(const ShellConfig& config);

// The entry's first page as an address of the local origin ("index.html" -> <origin>/index.html).
std::string local_page_url(std::string_view page);

}  // namespace kelvo
