#include "platform/win32/win32_desktop.h"

#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include "base/win32/wide_text.h"

namespace kelvo {

static_assert(sizeof(SHELLEXECUTEINFOW) == 112, "SHELLEXECUTEINFOW of 64-bit Windows");

void open_externally(const std::string& url) {
  const std::wstring file = to_wide(url);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = 0;
  info.hwnd = nullptr;
  info.lpVerb = nullptr;
  info.lpFile = file.c_str();
  info.lpParameters = nullptr;
  info.lpDirectory = nullptr;
  info.nShow = SW_SHOWNORMAL;
  ShellExecuteExW(&info);
}

}  // namespace kelvo
