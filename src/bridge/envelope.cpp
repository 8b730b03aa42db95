/*
 * Turns the text of a native-channel message into an InvokeCall, or into an Error naming the first
 * thing wrong with it. The text is parsed first, then the required fields are checked one after
 * another, and the optional payload and headers are read last.
 */
#include "bridge/envelope.h"

namespace kelvo {
namespace {

Result<std::uint32_t> callback_id(const nlohmann::json& envelope, const char* field) {
  auto it = envelope.find(field);
  if (it == envelope.end()) return Error(std::string("missing field `") + field + "`");
  // The cast below would cut off high bits, so the range is checked first: 4294967295 passes and
  // 4294967296 is refused. Negative numbers and fractions such as 1.0 fail the type test.
  if (!it->is_number_unsigned() || it->get<std::uint64_t>() > 0xFFFFFFFFu)
    return Error(std::string("invalid field `") + field + "`: expected an unsigned 32-bit number");
  return static_cast<std::uint32_t>(it->get<std::uint64_t>());
}

Result<std::string> text_field(const nlohmann::json& envelope, const char* field) {
  auto it = envelope.find(field);
  if (it == envelope.end()) return Error(std::string("missing field `") + field + "`");
  if (!it->is_string())
    return Error(std::string("invalid field `") + field + "`: expected a string");
  return it->get<std::string>();
}

}  // namespace

Result<InvokeCall> parse_envelope(std::string_view text, const std::string& page_url,
                                  const std::string& webview_label) {
  nlohmann::json envelope;
  try {
    envelope = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& error) {
    return Error(error.what());
  }
  if (!envelope.is_object()) return Error("invalid envelope: expected an object");

  InvokeCall call;
  auto command = text_field(envelope, "cmd");
  if (!command.ok()) return command.error();
  call.command = std::move(*command);
  auto callback = callback_id(envelope, "callback");
  if (!callback.ok()) return callback.error();
  call.callback = *callback;
  auto error = callback_id(envelope, "error");
  if (!error.ok()) return error.error();
  call.error = *error;
  auto key = text_field(envelope, "__SHELL_INVOKE_KEY__");
  if (!key.ok()) return key.error();
  call.invoke_key = std::move(*key);

  // Only a missing payload becomes an empty object; an explicit null stays null.
  auto payload = envelope.find("payload");
  // JSON.stringify leaves an undefined payload out.
  call.body = payload == envelope.end() ? nlohmann::json::object() : *payload;
  // Headers are optional: a wrong shape or a value that is not a string is passed over without an
  // error.
  if (auto options = envelope.find("options"); options != envelope.end() && options->is_object())
    if (auto headers = options->find("headers"); headers != options->end() && headers->is_object())
      for (const auto& [name, value] : headers->items())
        if (value.is_string()) call.headers.emplace_back(name, value.get<std::string>());

  // Taken from the parameters, so nothing in the JSON can set them.
  call.caller_url = page_url;
  call.webview_label = webview_label;
  return call;
}

}  // namespace kelvo
