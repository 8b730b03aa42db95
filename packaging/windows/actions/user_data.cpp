#include "user_data.h"

#include <windows.h>
// after windows.h, which it needs
#include <shlobj.h>

namespace kelvo::installer {
namespace {

std::wstring known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::wstring folder;
  if (SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path) == S_OK) folder = path;
  CoTaskMemFree(path);
  return folder;
}

// Whatever `path` is; a folder with its contents, a link only as the link.
bool remove_entry(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  if (attributes & FILE_ATTRIBUTE_READONLY)
    SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  const bool folder = attributes & FILE_ATTRIBUTE_DIRECTORY;
  if (!folder) return DeleteFileW(path.c_str());
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return RemoveDirectoryW(path.c_str());

  bool complete = true;
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      if (!remove_entry(path + L"\\" + name)) complete = false;
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  return RemoveDirectoryW(path.c_str()) && complete;
}

}  // namespace

bool remove_user_data(const std::wstring& app_id) {
  // Never a folder above the user's data: an empty or dotted name would name the parent.
  if (app_id.empty() || app_id.find_first_of(L"\\/:") != std::wstring::npos ||
      app_id.find_first_not_of(L'.') == std::wstring::npos)
    return false;
  bool complete = true;
  for (const KNOWNFOLDERID* id : {&FOLDERID_RoamingAppData, &FOLDERID_LocalAppData}) {
    const std::wstring parent = known_folder(*id);
    if (parent.empty() || !remove_entry(parent + L"\\" + app_id)) complete = false;
  }
  return complete;
}

}  // namespace kelvo::installer
