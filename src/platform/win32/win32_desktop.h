#pragma once
// Hands addresses to the program Windows has registered for their scheme.

#include <string>

#include "platform/desktop.h"
#include "platform/web_features.h"

namespace kelvo {

// ShellExecuteExW with the scheme's default verb; never waits for the opened program, and the
// outcome is ignored (nothing registered, or a failure, shows nothing).
void open_externally(const std::string& url);

// The user's folders as Windows names them to programs; a folder it cannot name stays empty.
DesktopFolders desktop_folders();

class Win32Desktop final : public Desktop {
 public:
  void open_externally(const std::string& url) override { kelvo::open_externally(url); }
};

}  // namespace kelvo
