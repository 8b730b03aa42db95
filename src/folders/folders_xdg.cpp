#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "folders/folders.h"

namespace kelvo {
namespace {

namespace fs = std::filesystem;

// Relative values are invalid by the XDG rules and are ignored, like unset or empty ones.
std::optional<fs::path> absolute_variable(const FolderEnvironment& env, const char* name) {
  auto value = env.variable(name);
  if (!value || value->empty()) return std::nullopt;
  fs::path path(*value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

std::optional<fs::path> home(const FolderEnvironment& env) {
  if (auto path = absolute_variable(env, "HOME")) return path;
  if (!env.home_from_user_database) return std::nullopt;
  auto from_database = env.home_from_user_database();
  if (!from_database || from_database->empty()) return std::nullopt;
  fs::path path(*from_database);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

// The id becomes one folder name; anything that could leave the base folder is refused.
bool is_plain_folder_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::optional<fs::path> app_folder(std::string_view app_id, const FolderEnvironment& env,
                                   const char* variable, const char* home_relative) {
  if (!is_plain_folder_name(app_id)) return std::nullopt;
  if (auto base = absolute_variable(env, variable)) return *base / fs::path(app_id);
  auto home_path = home(env);
  if (!home_path) return std::nullopt;
  return *home_path / home_relative / fs::path(app_id);
}

std::optional<std::string> user_database_home() {
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir)
    return std::nullopt;
  return std::string(found->pw_dir);
}

}  // namespace

FolderEnvironment process_folder_environment() {
  return FolderEnvironment{[](const char* name) -> std::optional<std::string> {
                             const char* value = std::getenv(name);
                             if (!value) return std::nullopt;
                             return std::string(value);
                           },
                           user_database_home};
}

std::optional<fs::path> local_data_dir(std::string_view app_id, const FolderEnvironment& env) {
  return app_folder(app_id, env, "XDG_DATA_HOME", ".local/share");
}

std::optional<fs::path> config_dir(std::string_view app_id, const FolderEnvironment& env) {
  return app_folder(app_id, env, "XDG_CONFIG_HOME", ".config");
}

fs::path temp_dir(const FolderEnvironment& env) {
  if (auto tmp = absolute_variable(env, "TMPDIR")) return *tmp;
  return fs::path("/tmp");
}

std::optional<fs::path> local_data_dir(std::string_view app_id) {
  return local_data_dir(app_id, process_folder_environment());
}

std::optional<fs::path> config_dir(std::string_view app_id) {
  return config_dir(app_id, process_folder_environment());
}

fs::path temp_dir() {
  return temp_dir(process_folder_environment());
}

}  // namespace kelvo
