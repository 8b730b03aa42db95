#include "bridge/command_module.h"

namespace kelvo {
namespace {

Command answer_with(nlohmann::json value) {
  return [value = std::move(value)](const CommandContext&, InvokeResponder respond) {
    respond(InvokeAnswer::success(value));
  };
}

}  // namespace

CommandModule app_module(std::shared_ptr<const ShellConfig> config) {
  CommandModule module;
  module["name"] = answer_with(config->product_name);
  module["version"] = answer_with(config->version_text);
  module["identifier"] = answer_with(config->identifier);
  // This program is its own window shell, so the shell's version is the program's.
  module["shell_version"] = answer_with(config->version_text);
  module["bundle_type"] = answer_with(
      config->bundle_type.empty() ? nlohmann::json(nullptr) : nlohmann::json(config->bundle_type));
  module["supports_multiple_windows"] = answer_with(true);
  return module;
}

}  // namespace kelvo
