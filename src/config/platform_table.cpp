/*
 * Builds the one table of names and addresses that differ by platform. Two text forms come from
 * the engine, and filling their "{}" with a scheme or channel name gives the origins and the
 * channel function. The separators, updater target and file-name rules are instead fixed at
 * compile time by _WIN32.
 */
#include "config/platform_table.h"

#include "platform/engine_facts.h"

namespace kelvo {
namespace {

// Every "{}" in `form` becomes `name`.
std::string filled_in(std::string_view form, std::string_view name) {
  std::string result;
  for (std::size_t at = 0;;) {
    const std::size_t hole = form.find("{}", at);
    // With no hole left, `hole - at` exceeds what remains and substr cuts it to the tail.
    // "{}://localhost" with "app" appends "", "app", then "://localhost".
    result.append(form.substr(at, hole - at));
    if (hole == std::string_view::npos) return result;
    result.append(name);
    at = hole + 2;
  }
}

}  // namespace

PlatformTable platform_table_for(std::string_view origin_form,
                                 std::string_view message_channel_form) {
  PlatformTable table;
  table.local_scheme = "app";
  table.local_origin = filled_in(origin_form, table.local_scheme);
  table.ipc_scheme = "ipc";
  table.ipc_origin = filled_in(origin_form, table.ipc_scheme);
  // Pages form file addresses themselves, with the scheme's name in place of "{}".
  table.convert_file_src_form = std::string(origin_form) + "/";
  table.native_channel_name = "ipc";
  table.native_channel = filled_in(message_channel_form, table.native_channel_name);
#ifdef _WIN32
  table.path_separator = "\\";
  table.path_delimiter = ";";
  table.updater_target = "windows";
  table.file_names = FileNameRules::windows;
#else
  table.path_separator = "/";
  table.path_delimiter = ":";
  table.updater_target = "linux";
  table.file_names = FileNameRules::posix;
#endif
  return table;
}

const PlatformTable& platform_table() {
  // Initialised once even if threads race here; later calls return the same object.
  static const PlatformTable table = [] {
    const EngineFacts engine = engine_facts();
    return platform_table_for(engine.origin_form, engine.message_channel_form);
  }();
  return table;
}

}  // namespace kelvo
