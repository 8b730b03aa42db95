// Stands in for an installer, msiexec or a browser: records the arguments it was started with,
// one per line as CommandLineToArgvW reads them (its own path first), into the file named by
// KELVO_RECORD_FILE. With KELVO_STAND_IN_SLEEP_MS it first waits that long, as a slow program.

#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/win32/wide_text.h"

namespace {

std::wstring variable(const wchar_t* name) {
  wchar_t buffer[4096];
  const DWORD length = GetEnvironmentVariableW(name, buffer, 4096);
  return length == 0 || length >= 4096 ? std::wstring() : std::wstring(buffer, length);
}

}  // namespace

int main() {
  const std::wstring record = variable(L"KELVO_RECORD_FILE");
  if (record.empty()) return 2;
  if (const auto sleep = variable(L"KELVO_STAND_IN_SLEEP_MS"); !sleep.empty())
    Sleep(static_cast<DWORD>(std::stoul(sleep)));

  std::string lines;
  int count = 0;
  if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) lines += kelvo::to_utf8(argv[i]) + "\n";
    LocalFree(argv);
  }
  // Written aside and renamed, so a reader never sees half a record.
  const std::filesystem::path partial = record + L".partial";
  std::ofstream(partial, std::ios::binary) << lines;
  return MoveFileExW(partial.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 3;
}
