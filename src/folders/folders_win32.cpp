// The program's per-user folders on Windows: the known folders for local and roaming
// application data, and the system's temporary folder.

#include <windows.h>
// after windows.h, which they need
#include <knownfolders.h>
#include <shlobj.h>

#include "base/win32/wide_text.h"
#include "folders/folders.h"

namespace kelvo {
namespace {

bool plain_folder_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\:*?\"<>|") == std::string_view::npos;
}

std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
  std::optional<std::filesystem::path> folder;
  if (SUCCEEDED(result) && path != nullptr && path[0] != L'\0') folder.emplace(path);
  CoTaskMemFree(path);  // also after a failure, as the documentation asks
  return folder;
}

std::optional<std::filesystem::path> app_folder(REFKNOWNFOLDERID id, std::string_view app_id) {
  if (!plain_folder_name(app_id)) return std::nullopt;
  auto base = known_folder(id);
  if (!base) return std::nullopt;
  return *base / std::filesystem::path(to_wide(app_id));
}

}  // namespace

std::optional<std::filesystem::path> local_data_dir(std::string_view app_id) {
  return app_folder(FOLDERID_LocalAppData, app_id);
}

std::optional<std::filesystem::path> config_dir(std::string_view app_id) {
  return app_folder(FOLDERID_RoamingAppData, app_id);
}

std::filesystem::path temp_dir() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH) return std::filesystem::path(L"C:\\Windows\\Temp");
  return std::filesystem::path(std::wstring(buffer, length));
}

}  // namespace kelvo
