#pragma once
// The constants that differ between the Windows and the Linux program, in one table, so the core
// code is the same on both systems.

#include <string_view>

namespace kelvo {

// Which file names the system's file system and shell take.
enum class FileNameRules {
  posix,    // any bytes but "/" and NUL
  windows,  // no <>:"/\|?*, no device names such as CON or COM1, no trailing dot or space
};

struct PlatformTable {
  std::string_view local_scheme;           // the scheme that serves our own pages
  std::string_view local_origin;           // where the loading page lives
  std::string_view ipc_scheme;             // the bridge endpoint's scheme
  std::string_view ipc_origin;             // the bridge endpoint's origin
  std::string_view convert_file_src_form;  // "http://{}.localhost/" or "{}://localhost/"
  std::string_view path_separator;
  std::string_view path_delimiter;
  std::string_view updater_target;       // "windows" or "linux"
  std::string_view native_channel;       // the function pages post native-channel messages with
  std::string_view native_channel_name;  // the name WebKit registers that channel under
  FileNameRules file_names;              // what a download may be called
};

#ifdef _WIN32
inline constexpr PlatformTable kPlatform{"app",
                                         "http://app.localhost",
                                         "ipc",
                                         "http://ipc.localhost",
                                         "http://{}.localhost/",
                                         "\\",
                                         ";",
                                         "windows",
                                         "window.chrome.webview.postMessage",
                                         "ipc",
                                         FileNameRules::windows};
#else
inline constexpr PlatformTable kPlatform{"app",
                                         "app://localhost",
                                         "ipc",
                                         "ipc://localhost",
                                         "{}://localhost/",
                                         "/",
                                         ":",
                                         "linux",
                                         "window.webkit.messageHandlers.ipc.postMessage",
                                         "ipc",
                                         FileNameRules::posix};
#endif

}  // namespace kelvo
