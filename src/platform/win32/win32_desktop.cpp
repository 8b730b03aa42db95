#include "platform/win32/win32_desktop.h"

#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>
#include <shlobj.h>

#include "base/win32/wide_text.h"

namespace kelvo {

static_assert(sizeof(SHELLEXECUTEINFOW) == 112, "SHELLEXECUTEINFOW of 64-bit Windows");

namespace {

std::filesystem::path known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::filesystem::path folder;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path))) folder = path;
  CoTaskMemFree(path);
  return folder;
}

}  // namespace

DesktopFolders desktop_folders() {
  return {known_folder(FOLDERID_Profile), known_folder(FOLDERID_Downloads),
          known_folder(FOLDERID_Documents)};
}

void open_externally(const std::string& url) {
  const std::wstring file = to_wide(url);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  // With no flags set, no process handle comes back that would have to be closed.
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
