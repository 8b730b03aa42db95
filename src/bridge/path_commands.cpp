/*
 * Builds the table of path commands. Each handler reads its arguments from the call's JSON body,
 * answers with a failure text if one is missing or of the wrong type, and otherwise hands the
 * strings to posix_path and answers with the result. No handler keeps state between calls.
 */
#include "base/result.h"
#include "bridge/command_module.h"
#include "bridge/posix_path.h"

namespace kelvo {
namespace {

using nlohmann::json;

// Null means the body is raw bytes, is not an object or lacks the key; a key holding JSON null
// still gives a pointer. The pointer leads into the call's body and is valid only while that
// lives.
const json* argument(const CommandContext& context, std::string_view key) {
  const auto* args = std::get_if<json>(&context.call.body);
  if (!args || !args->is_object()) return nullptr;
  auto found = args->find(key);
  return found == args->end() ? nullptr : &*found;
}

Result<std::string> string_argument(const CommandContext& context, std::string_view key) {
  const json* value = argument(context, key);
  if (!value) return Error(missing_key_text(context.command, key));
  if (!value->is_string())
    return Error(invalid_args_text(key, context.command, invalid_type_text(*value, "a string")));
  return value->get<std::string>();
}

// One wrong element fails the whole list: ["a", 3] for `join` gives "invalid args `paths` for
// command `join`: invalid type: integer `3`, expected a string". An empty array is accepted.
Result<std::vector<std::string>> strings_argument(const CommandContext& context,
                                                  std::string_view key) {
  const json* value = argument(context, key);
  if (!value) return Error(missing_key_text(context.command, key));
  if (!value->is_array())
    return Error(invalid_args_text(key, context.command, invalid_type_text(*value, "a sequence")));
  std::vector<std::string> parts;
  for (const auto& part : *value) {
    if (!part.is_string())
      return Error(invalid_args_text(key, context.command, invalid_type_text(part, "a string")));
    parts.push_back(part.get<std::string>());
  }
  return parts;
}

// A command of one string argument `path`.
Command on_path(std::function<json(const std::string&)> operation) {
  // The operation is moved into the returned command, which outlives this function.
  return
      [operation = std::move(operation)](const CommandContext& context, InvokeResponder respond) {
        auto path = string_argument(context, "path");
        if (!path.ok()) return respond(InvokeAnswer::failure(path.error().text()));
        respond(InvokeAnswer::success(operation(*path)));
      };
}

}  // namespace

CommandModule path_module(std::function<std::string()> working_directory) {
  CommandModule module;
  // The operations return a bool or a string, and each converts to the json that on_path expects.
  module["is_absolute"] = on_path([](const std::string& p) { return posix_path::is_absolute(p); });
  module["normalize"] = on_path([](const std::string& p) { return posix_path::normalize(p); });
  module["dirname"] = on_path([](const std::string& p) { return posix_path::dirname(p); });
  module["extname"] = on_path([](const std::string& p) { return posix_path::extname(p); });
  module["basename"] = [](const CommandContext& context, InvokeResponder respond) {
    auto path = string_argument(context, "path");
    if (!path.ok()) return respond(InvokeAnswer::failure(path.error().text()));
    // Stays empty without `ext`, and basename then strips nothing.
    std::string suffix;
    // `ext` may be left out or null.
    if (const json* ext = argument(context, "ext"); ext && !ext->is_null()) {
      if (!ext->is_string())
        return respond(InvokeAnswer::failure(
            invalid_args_text("ext", context.command, invalid_type_text(*ext, "a string"))));
      suffix = ext->get<std::string>();
    }
    respond(InvokeAnswer::success(json(posix_path::basename(*path, suffix))));
  };
  // An empty list joins to ".", because normalize turns empty text into that.
  module["join"] = [](const CommandContext& context, InvokeResponder respond) {
    auto parts = strings_argument(context, "paths");
    if (!parts.ok()) return respond(InvokeAnswer::failure(parts.error().text()));
    respond(InvokeAnswer::success(json(posix_path::join(*parts))));
  };
  // Captured by copy, since the command outlives the parameter. The function runs again for every
  // call with valid arguments, even when an absolute part makes its result unneeded.
  module["resolve"] = [working_directory](const CommandContext& context, InvokeResponder respond) {
    auto parts = strings_argument(context, "paths");
    if (!parts.ok()) return respond(InvokeAnswer::failure(parts.error().text()));
    respond(InvokeAnswer::success(json(posix_path::resolve(*parts, working_directory()))));
  };
  return module;
}

}  // namespace kelvo
