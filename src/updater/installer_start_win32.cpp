#include "updater/installer_start_win32.h"

#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include "base/own_arguments.h"
#include "base/win32/error_text.h"
#include "base/win32/wide_text.h"
#include "folders/folders.h"
#include "updater/shell_execute_error.h"

namespace kelvo {

std::optional<std::string> system_root_from_environment() {
  const DWORD needed = GetEnvironmentVariableW(L"SYSTEMROOT", nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::wstring value(needed, L'\0');
  const DWORD written = GetEnvironmentVariableW(L"SYSTEMROOT", value.data(), needed);
  if (written >= needed) return std::nullopt;
  value.resize(written);
  return to_utf8(value);
}

std::string shell_execute_failure_text(std::intptr_t code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_ACCESS_DENIED:
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_BAD_FORMAT:
      if (auto text = windows_error_message(static_cast<DWORD>(code))) return *text;
      break;
    default:
      break;
  }
  return shell_execute_error_text(code);
}

Result<void> launch_installer(const InstallerCommand& command) {
  const std::wstring program = to_wide(command.program);
  const std::wstring parameters = to_wide(command.parameters);
  HINSTANCE started =
      ShellExecuteW(nullptr, L"open", program.c_str(), parameters.c_str(), nullptr, SW_SHOW);
  const auto code = reinterpret_cast<std::intptr_t>(started);
  if (code > 32) return success();
  return Error(shell_execute_failure_text(code));
}

Result<void> hand_over_to_installer(const InstallerCommand& command,
                                    const std::function<void()>& before_exit) {
  if (before_exit) before_exit();
  auto launched = launch_installer(command);
  if (!launched) return launched;
  ExitProcess(0);
}

Result<WindowsHandOff> current_windows_hand_off(std::string product_name,
                                                std::function<void()> before_exit) {
  auto arguments = own_arguments();
  if (!arguments.ok()) return arguments.error();
  WindowsHandOff hand_off;
  hand_off.product_name = std::move(product_name);
  hand_off.temp_parent = temp_dir();
  if (!arguments->empty()) hand_off.start_args.assign(arguments->begin() + 1, arguments->end());
  hand_off.system_root = system_root_from_environment();
  hand_off.start_installer = [before_exit =
                                  std::move(before_exit)](const InstallerCommand& command) {
    return hand_over_to_installer(command, before_exit);
  };
  return hand_off;
}

}  // namespace kelvo
