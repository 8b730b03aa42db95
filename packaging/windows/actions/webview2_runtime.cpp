/*
 * Looks for a recorded version under a machine-wide and a per-user registry key, and can run a
 * bootstrapper and then look again. An install is judged by that second look, not by the
 * bootstrapper's exit code.
 */
#include "webview2_runtime.h"

#include <string_view>

namespace kelvo::installer {
namespace {

constexpr wchar_t kMachineKey[] =
    L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\"
    L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t kUserKey[] =
    L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

bool version_recorded(HKEY root, const wchar_t* key) {
  wchar_t version[64] = L"";
  // Room for 62 characters and the terminator; a longer value makes RegGetValueW fail and so
  // counts as not recorded.
  DWORD size = sizeof(version) - sizeof(wchar_t);
  if (RegGetValueW(root, key, L"pv", RRF_RT_REG_SZ, nullptr, version, &size) != ERROR_SUCCESS)
    return false;
  const std::wstring_view text(version);
  return !text.empty() && text != L"0.0.0.0";
}

}  // namespace

bool webview2_runtime_installed() {
  return version_recorded(HKEY_LOCAL_MACHINE, kMachineKey) ||
         version_recorded(HKEY_CURRENT_USER, kUserKey);
}

bool install_webview2_runtime(const std::wstring& bootstrapper, DWORD timeout_ms) {
  // Not elevated, the bootstrapper installs for the current user.
  std::wstring command = L"\"" + bootstrapper + L"\" /silent /install";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, so it gets a mutable buffer.
  if (!CreateProcessW(bootstrapper.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process))
    return false;
  CloseHandle(process.hThread);
  // After a timeout the bootstrapper keeps running, and the answer is whatever is recorded by
  // then.
  WaitForSingleObject(process.hProcess, timeout_ms);
  CloseHandle(process.hProcess);
  return webview2_runtime_installed();
}

}  // namespace kelvo::installer
