#pragma once
// A module of commands that pages call as "plugin:<module>|<command>".

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "bridge/invoke_call.h"
#include "platform/window.h"

namespace kelvo {

// What a command gets: the call, its arguments and the calling window (null when closed).
struct CommandContext {
  const InvokeCall& call;
  std::string command;  // the part after the bar
  std::shared_ptr<Window> window;
  std::function<std::shared_ptr<Window>(const std::string& label)> find_window;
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

}  // namespace kelvo
