// Stands in for Microsoft's WebView2 bootstrapper inside the installers under test. It appends its
// command line to the file KELVO_BOOTSTRAPPER_RECORD names and, when KELVO_BOOTSTRAPPER_INSTALLS
// is 1, records a runtime for the user as the real one would ("pv" under EdgeUpdate\Clients).

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/win32/wide_text.h"

namespace {

std::wstring environment(const wchar_t* name) {
  wchar_t value[1024] = L"";
  const DWORD length = GetEnvironmentVariableW(name, value, 1024);
  return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const std::wstring record = environment(L"KELVO_BOOTSTRAPPER_RECORD");
  if (!record.empty())
    std::ofstream(std::filesystem::path(record), std::ios::binary | std::ios::app)
        << kelvo::to_utf8(GetCommandLineW()) << "\n";
  if (environment(L"KELVO_BOOTSTRAPPER_INSTALLS") != L"1") return 1;
  const wchar_t version[] = L"131.0.2903.112";
  return RegSetKeyValueW(
             HKEY_CURRENT_USER,
             L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
             L"pv", REG_SZ, version, sizeof(version)) == ERROR_SUCCESS
             ? 0
             : 2;
}
