#pragma once
// The constants that differ between the Windows and the Linux program, in one table, so the core
// code is the same on both systems. The addresses and the native channel's function follow the
// linked engine (platform/engine_facts.h); the path and file-name rules and the updater's target
// follow the system.

#include <string>
#include <string_view>

namespace kelvo {

// Which file names the system's file system and shell take.
enum class FileNameRules {
  posix,    // any bytes but "/" and NUL
  windows,  // no <>:"/\|?*, no device names such as CON or COM1, no trailing dot or space
};

struct PlatformTable {
  std::string local_scheme;           // the scheme that serves our own pages
  std::string local_origin;           // where the loading page lives
  std::string ipc_scheme;             // the bridge endpoint's scheme
  std::string ipc_origin;             // the bridge endpoint's origin
  std::string convert_file_src_form;  // "http://{}.localhost/" or "{}://localhost/"
  std::string_view path_separator;
  std::string_view path_delimiter;
  std::string_view updater_target;  // "windows" or "linux"
  std::string native_channel;       // the function pages post native-channel messages with
  std::string native_channel_name;  // the name the engine registers that channel under
  FileNameRules file_names;         // what a download may be called
};

// Built once, on first use, from the engine's facts and the system's.
const PlatformTable& platform_table();

// The table for the given engine facts, so that each engine's forms can be checked on any system.
PlatformTable platform_table_for(std::string_view origin_form,
                                 std::string_view message_channel_form);

}  // namespace kelvo
