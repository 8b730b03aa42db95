#pragma once
// Modules of commands that pages call as "plugin:<module>|<command>", and the program's four.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "bridge/invoke_call.h"
#include "config/shell_config.h"
#include "persist/window_state_store.h"
#include "platform/window.h"

namespace kelvo {

// What a command gets: the call, its arguments and the calling window (null when closed).
struct CommandContext {
  const InvokeCall& call;
  std::string command;  // the part after the bar
  std::shared_ptr<Window> window;
  const WindowLookup& find_window;
};

using Command = std::function<void(const CommandContext&, InvokeResponder)>;
using CommandModule = std::map<std::string, Command, std::less<>>;

// Argument helpers with the texts pages see.
std::string missing_key_text(std::string_view command, std::string_view key);
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason);
// "invalid type: sequence, expected a string": names what arrived, so a page can tell how its
// value travelled.
std::string invalid_type_text(const nlohmann::json& value, std::string_view expected);

// `window`: the title bar's commands and the getters the window can answer.
CommandModule window_module(std::shared_ptr<const ShellConfig> config);
// `app`: what the program says about itself.
CommandModule app_module(std::shared_ptr<const ShellConfig> config);
// `window-state`: the window state store's three page commands.
CommandModule window_state_module(std::shared_ptr<WindowStateStore> store);
// `path`: lexical POSIX path operations for the program's own pages. Relative paths resolve
// against `working_directory()`.
CommandModule path_module(std::function<std::string()> working_directory);

}  // namespace kelvo
