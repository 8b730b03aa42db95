// The running program on Windows: its module file and its command line as CommandLineToArgvW
// reads it, the way every Windows program's arguments are split.

#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include "base/own_arguments.h"
#include "base/win32/error_text.h"
#include "base/win32/wide_text.h"

namespace kelvo {

Result<std::vector<std::string>> own_arguments() {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv == nullptr)
    return Error("could not read the command line: " + windows_error_text(GetLastError()));
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(to_utf8(argv[i]));
  LocalFree(argv);
  return arguments;
}

Result<std::filesystem::path> own_executable() {
  // Long paths exceed MAX_PATH; the buffer grows until the name fits.
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return Error(windows_error_text(GetLastError()));
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    if (buffer.size() >= 32768) return Error(windows_error_text(ERROR_INSUFFICIENT_BUFFER));
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace kelvo
