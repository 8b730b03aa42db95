#pragma once
// Per-user folders of the program. Linux follows the XDG base directory rules below
// (folders_xdg.cpp); Windows answers the same three with its known folders (folders_win32.cpp).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo {

// $XDG_DATA_HOME/<id>, else ~/.local/share/<id>. Empty when no absolute base is known or the id
// is not a plain folder name.
std::optional<std::filesystem::path> local_data_dir(std::string_view app_id);
// $XDG_CONFIG_HOME/<id>, else ~/.config/<id>.
std::optional<std::filesystem::path> config_dir(std::string_view app_id);
// $TMPDIR when it is absolute, else /tmp.
std::filesystem::path temp_dir();

// The same rules over an injected environment, so tests need not change the process's own.
// `home` stands for the user's home when $HOME is unset (the password database on a real system).
struct FolderEnvironment {
  std::function<std::optional<std::string>(const char* name)> variable;
  std::function<std::optional<std::string>()> home_from_user_database;
};
FolderEnvironment process_folder_environment();

std::optional<std::filesystem::path> local_data_dir(std::string_view app_id,
                                                    const FolderEnvironment& env);
std::optional<std::filesystem::path> config_dir(std::string_view app_id,
                                                const FolderEnvironment& env);
std::filesystem::path temp_dir(const FolderEnvironment& env);

}  // namespace kelvo
