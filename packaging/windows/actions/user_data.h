#pragma once
// The user's own data of the program, which an uninstall keeps unless the user asks for its
// removal: %APPDATA%\<app id> (window geometry) and %LOCALAPPDATA%\<app id> (log, update record,
// permission answers, the web view's profile).

#include <string>

namespace kelvo::installer {

// Removes both folders with everything in them. A link inside (a junction or symbolic link) is
// removed itself, never what it points to. False when something could not be removed.
bool remove_user_data(const std::wstring& app_id);

}  // namespace kelvo::installer
