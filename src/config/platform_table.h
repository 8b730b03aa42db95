#pragma once
// The constants that differ between the Windows and the Linux program, in one table, so the core
// code is the same on both systems.

#include <string_view>

namespace kelvo {

struct PlatformTable {
  std::string_view local_scheme;      // the scheme that serves our own pages
  std::string_view local_origin;      // where the loading page lives
  std::string_view error_page_url;    // the local error page
  std::string_view ipc_scheme;        // the bridge endpoint's scheme
  std::string_view ipc_origin;        // the bridge endpoint's origin
  std::string_view convert_file_src_form;  // "http://{}.localhost/" or "{}://localhost/"
  std::string_view path_separator;
  std::string_view path_delimiter;
  std::string_view updater_target;    // "windows" or "linux"
};

#ifdef _WIN32
inline constexpr PlatformTable kPlatform{
    "app", "http://app.localhost", "http://app.localhost/?fehler", "ipc", "http://ipc.localhost",
    "http://{}.localhost/", "\\", ";", "windows"};
#else
inline constexpr PlatformTable kPlatform{
    "app", "app://localhost", "app://localhost/?fehler", "ipc", "ipc://localhost",
    "{}://localhost/", "/", ":", "linux"};
#endif

}  // namespace kelvo
