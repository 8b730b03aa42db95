#pragma once
// The description of window "main": the configuration's window entry, plus what the shell sets
// in code over it: the user agent and the injected title bar script.

#include <string>
#include <string_view>

#include "base/result.h"
#include "base/semver.h"
#include "config/shell_config.h"
#include "platform/platform.h"

namespace kelvo {

// Injected at document start into the top frame of every page of the main window: it draws the
// 32-pixel title bar two seconds after the page's load event, and replaces the engine's own error
// pages by the local error page.
extern const std::string TITLE_BAR_SCRIPT;

// The user agent of the web view and of the hub probe: a fixed Edge-on-Windows text with
// "KelvoHub/<version>" appended. It never follows the real engine's version, so the hub sees the
// same agent on every machine.
std::string shell_user_agent(const SemVer& version);

// The entry's first page as an address of the local origin ("index.html" -> <origin>/index.html).
std::string local_page_url(std::string_view page);

// Fails with "Fenster main in …" when the configuration holds no window entry. The bridge's
// script, the native channel and the top-level origins are the owner's to add.
Result<WindowSpec> main_window_description(const ShellConfig& config);

}  // namespace kelvo
