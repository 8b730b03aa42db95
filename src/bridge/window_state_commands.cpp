/*
 * Exposes the window state store as three commands: one reads its file name, the others save or
 * restore state. Arguments are checked in full before the store is touched, and each failure
 * becomes an error answer. The closures share ownership of the store, so it lives as long as the
 * module does.
 */
#include "bridge/command_module.h"

namespace kelvo {
namespace {

using nlohmann::json;

Result<PersistFlags> flags_argument(const CommandContext& context) {
  const auto* args = std::get_if<json>(&context.call.body);
  if (!args || !args->is_object() || !args->contains("flags"))
    return Error(missing_key_text(context.command, "flags"));
  // On a const json, [] requires the key to exist, which the contains check above ensures.
  const json& flags = (*args)["flags"];
  // The type test must come first because get throws on a non-number. An unsigned value above the
  // signed 64-bit range wraps to a negative one and is refused: 18446744073709551615 reads as -1.
  if (!flags.is_number_integer() || flags.get<std::int64_t>() < 0 ||
      flags.get<std::int64_t>() > 0xFFFFFFFF)
    return Error(invalid_args_text("flags", context.command,
                                   invalid_type_text(flags, "an unsigned 32-bit number")));
  auto parsed = PersistFlags::from_bits(static_cast<std::uint32_t>(flags.get<std::int64_t>()));
  if (!parsed.ok())
    return Error(invalid_args_text("flags", context.command, parsed.error().text()));
  return parsed;
}

InvokeAnswer answer_of(const Result<void>& done) {
  return done.ok() ? InvokeAnswer::success(json(nullptr))
                   : InvokeAnswer::failure(done.error().text());
}

}  // namespace

CommandModule window_state_module(std::shared_ptr<WindowStateStore> store) {
  CommandModule module;
  module["filename"] = [store](const CommandContext&, InvokeResponder respond) {
    respond(InvokeAnswer::success(json(store->filename())));
  };
  module["save_window_state"] = [store](const CommandContext& context, InvokeResponder respond) {
    auto flags = flags_argument(context);
    if (!flags.ok()) return respond(InvokeAnswer::failure(flags.error().text()));
    respond(answer_of(store->save(*flags)));
  };
  module["restore_state"] = [store](const CommandContext& context, InvokeResponder respond) {
    const auto* args = std::get_if<json>(&context.call.body);
    // The label is checked before the flags, so a call lacking both is told about the label.
    if (!args || !args->is_object() || !args->contains("label"))
      return respond(InvokeAnswer::failure(missing_key_text(context.command, "label")));
    if (!(*args)["label"].is_string())
      return respond(InvokeAnswer::failure(invalid_args_text(
          "label", context.command, invalid_type_text((*args)["label"], "a string"))));
    auto flags = flags_argument(context);
    if (!flags.ok()) return respond(InvokeAnswer::failure(flags.error().text()));
    respond(answer_of(store->restore((*args)["label"].get<std::string>(), *flags)));
  };
  return module;
}

}  // namespace kelvo
