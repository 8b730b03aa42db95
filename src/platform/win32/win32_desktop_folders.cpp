#include "platform/win32/win32_desktop_folders.h"

#include <windows.h>
// after windows.h, which they need
#include <knownfolders.h>
#include <shlobj.h>

namespace kelvo {
namespace {

std::filesystem::path known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::filesystem::path found;
  // KF_FLAG_DONT_VERIFY: a folder the user removed is still the one Windows names.
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path != nullptr)
    found = path;
  CoTaskMemFree(path);
  return found;
}

}  // namespace

DesktopFolders desktop_folders() {
  return {known_folder(FOLDERID_Profile), known_folder(FOLDERID_Downloads),
          known_folder(FOLDERID_Documents)};
}

}  // namespace kelvo
