#pragma once
// Starting a downloaded installer through the Windows shell, after which this program ends so
// that the installer can replace it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "base/result.h"
#include "updater/windows_hand_off.h"
#include "updater/windows_installer_command.h"

namespace kelvo {

// SYSTEMROOT, where msiexec is found; none when the variable is not set.
std::optional<std::string> system_root_from_environment();

// The failure text for a ShellExecuteW value of 32 or less; for the values that are system error
// numbers, the system's own message.
std::string shell_execute_failure_text(std::intptr_t code);

// ShellExecuteW with "open", no folder and SW_SHOW; success for a value above 32.
Result<void> launch_installer(const InstallerCommand& command);

// Runs before_exit, launches the installer and, when it started, ends this process at once with
// status 0. Returns only on failure.
Result<void> hand_over_to_installer(const InstallerCommand& command,
                                    const std::function<void()>& before_exit);

// The hand-off of this process: the system's temporary folder, the arguments it was started
// with, SYSTEMROOT, and hand_over_to_installer with the application's before-exit clean-up.
Result<WindowsHandOff> current_windows_hand_off(std::string product_name,
                                                std::function<void()> before_exit);

}  // namespace kelvo
