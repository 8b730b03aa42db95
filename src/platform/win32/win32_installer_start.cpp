#include "platform/win32/win32_installer_start.h"

#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include "platform/win32/wide_text.h"
#include "updater/shell_execute_error.h"

namespace kelvo {
namespace {

std::optional<std::string> system_message(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) return std::nullopt;
  std::wstring text(buffer, length);
  LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
    text.pop_back();
  if (text.empty()) return std::nullopt;
  return to_utf8(text);
}

}  // namespace

std::optional<std::string> system_root_from_environment() {
  // The size asked for first counts the terminating null, the length written does not: C:\Windows
  // gives 11, then 10. A second result of 11 or more means that the value grew between the calls.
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
      if (auto text = system_message(static_cast<DWORD>(code))) return *text;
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
  // The returned HINSTANCE is only a number to compare: 42 is a success, 2 is
  // ERROR_FILE_NOT_FOUND.
  const auto code = reinterpret_cast<std::intptr_t>(started);
  if (code > 32) return success();
  return Error(shell_execute_failure_text(code));
}

Result<void> hand_over_to_installer(const InstallerCommand& command,
                                    const std::function<void()>& before_exit) {
  // The clean-up comes first because ExitProcess never returns and runs no destructors of local
  // objects. After a failed launch the process therefore goes on with its clean-up already done.
  if (before_exit) before_exit();
  auto launched = launch_installer(command);
  if (!launched) return launched;
  ExitProcess(0);
}

}  // namespace kelvo
