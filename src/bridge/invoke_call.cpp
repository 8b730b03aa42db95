/*
 * Carries a native-channel call in and its answer out. parse_envelope makes the InvokeCall, whose
 * two callback ids answer_script later writes into the script that settles the call in the page.
 * Small results are written into that script; large ones go into the ChannelCache, and the script
 * calls back with the id to collect them. answer_response serves the endpoint instead and needs
 * neither callback ids nor cache.
 */
#include "bridge/invoke_call.h"

#include "base/json_string.h"
#include "base/secure_random.h"
#include "bridge/message_bounds.h"
#include "bridge/request_checks.h"

namespace kelvo {
namespace {

// Accepts whole numbers from 0 to 4294967295; the range is tested on the 64-bit value because the
// cast would wrap 4294967296 to 0.
Result<std::uint32_t> callback_id(const nlohmann::json& envelope, const char* field) {
  auto it = envelope.find(field);
  if (it == envelope.end()) return Error(std::string("missing field `") + field + "`");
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

// The argument is pasted in as script source, so it must already be a complete expression: id 7
// and the JSON text "hi" with its quotes give runCallback(7, "hi").
std::string run_callback(std::uint32_t id, const std::string& argument) {
  return "window.__SHELL_INTERNALS__.runCallback(" + std::to_string(id) + ", " + argument + ")";
}

// Bytes 1 and 255 become new Uint8Array([1,255]).buffer. A byte can take four characters with its
// comma, which is why only short buffers are sent this way.
std::string byte_buffer(const Bytes& bytes) {
  std::string list = "new Uint8Array([";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) list += ',';
    list += std::to_string(bytes[i]);
  }
  return list + "]).buffer";
}

}  // namespace

std::string json_text(const nlohmann::json& value) {
  // An indent of -1 keeps the text on one line, as the scripts built from it need.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<InvokeCall> parse_envelope(std::string_view text, const std::string& sender_url,
                                  const std::string& webview_label) {
  // Must come before the parse, since it bounds the nesting that later recursive work on the
  // values meets.
  if (auto bounded = check_json_message(text); !bounded.ok()) return bounded.error();
  nlohmann::json envelope;
  // The parser reports bad text by throwing; the exception is turned into an Error here.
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

  // The payload can be moved out because only "options", a separate member, is read from the
  // envelope afterwards.
  auto payload = envelope.find("payload");
  // JSON.stringify leaves an undefined payload out.
  call.body = payload == envelope.end() ? nlohmann::json::object() : std::move(*payload);
  if (auto options = envelope.find("options"); options != envelope.end() && options->is_object())
    if (auto headers = options->find("headers"); headers != options->end() && headers->is_object())
      for (const auto& [name, value] : headers->items())
        if (value.is_string()) call.headers.emplace_back(name, value.get<std::string>());

  call.caller_url = sender_url;
  call.webview_label = webview_label;
  return call;
}

SchemeResponse answer_response(const InvokeAnswer& answer) {
  SchemeResponse response;
  // A failed command also gets 200; the page tells the two apart by the Shell-Response header.
  response.status = 200;
  response.headers.emplace_back("Shell-Response", answer.ok ? "ok" : "error");
  if (const auto* bytes = std::get_if<Bytes>(&answer.value)) {
    response.headers.emplace_back("Content-Type", "application/octet-stream");
    response.body = *bytes;
  } else {
    response.headers.emplace_back("Content-Type", "application/json");
    std::string text = json_text(std::get<nlohmann::json>(answer.value));
    response.body.assign(text.begin(), text.end());
  }
  add_cross_origin_headers(response);
  return response;
}

std::string answer_script(const InvokeCall& call, InvokeAnswer answer, ChannelCache& cache) {
  // Relies on errors being JSON: std::get would throw if a failure held bytes.
  if (!answer.ok)
    return run_callback(call.error, json_text(std::get<nlohmann::json>(answer.value)));

  // Strings, numbers, booleans and null are sent inline whatever their length; the size limit
  // applies to objects and arrays.
  const auto* json = std::get_if<nlohmann::json>(&answer.value);
  if (json && !json->is_object() && !json->is_array())
    return run_callback(call.callback, json_text(*json));

  if (json) {
    std::string text = json_text(*json);
    // The limit itself is already too large: 8191 bytes of text go inline, 8192 go to the cache.
    if (text.size() < kChannelJsonLimit) return run_callback(call.callback, text);
  } else {
    const Bytes& bytes = std::get<Bytes>(answer.value);
    if (bytes.size() < kChannelBytesLimit) return run_callback(call.callback, byte_buffer(bytes));
  }

  // `json` points into answer.value, so the move has to come after its last use.
  std::uint32_t channel = cache.put(std::move(answer.value));
  // If the second call fails, the error is only logged to the console and the page's callback is
  // not run.
  return "window.__SHELL_INTERNALS__.invoke('plugin:__SHELL_CHANNEL__|fetch', null, "
         "{ headers: { 'Shell-Channel-Id': '" +
         std::to_string(channel) +
         "' } }).then((response) => window.__SHELL_INTERNALS__.runCallback(" +
         std::to_string(call.callback) + ", response)).catch(console.error)";
}

std::string bad_envelope_script(const std::string& parse_error) {
  return "console.error(" + encode_json_string(parse_error) + ")";
}

std::uint32_t ChannelCache::put(InvokeValue value) {
  std::lock_guard lock(mutex_);
  std::uint32_t id = 0;
  do {
    id = secure_random_u32();
  } while (values_.count(id) != 0);
  values_.emplace(id, std::move(value));
  return id;
}

// The value is moved out before erase destroys its node; a second take of the same id finds
// nothing.
std::optional<InvokeValue> ChannelCache::take(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  auto it = values_.find(id);
  if (it == values_.end()) return std::nullopt;
  InvokeValue value = std::move(it->second);
  values_.erase(it);
  return value;
}

std::size_t ChannelCache::size() const {
  std::lock_guard lock(mutex_);
  return values_.size();
}

}  // namespace kelvo
